#!/usr/bin/env python3
"""Writes src/engine/charset_models_data.cpp: the character statistics with which the encoding
guard weighs one reading of a file's head against another.

- Simplified and traditional Chinese: the cost (in half bits, -2*log2 p) of each hanzi, from
  the word frequencies of jieba's dictionary (Debian package python3-jieba) and, for the
  traditional side, the same words turned into traditional characters by OpenCC (Debian
  packages opencc and libopencc-data, configuration s2tw.json).
- Latin, Cyrillic and Greek letters: the cost of each letter given the one before it, letters
  folded to lower case, from the stems of the hunspell dictionaries (Debian packages
  hunspell-fr, hunspell-de-de, hunspell-es, hunspell-it, hunspell-pt-pt, hunspell-pl,
  hunspell-cs, hunspell-hu, hunspell-tr, hunspell-da, hunspell-sv, hunspell-no, hunspell-ru,
  hunspell-uk, hunspell-bg, hunspell-el).

Only these packages are read; the generated file is committed, so builds never need them.
Run from the repository root: python3 scripts/make_charset_models.py
"""

import collections
import math
import os
import shutil
import subprocess
import sys

JIEBA_DICT = "/usr/lib/python3/dist-packages/jieba/dict.txt"
HUNSPELL = "/usr/share/hunspell"
OUTPUT = "src/engine/charset_models_data.cpp"

# Hanzi kept per model, most frequent first; rarer ones cost HANZI_FLOOR.
HANZI_KEPT = 6000
# The cost of a hanzi outside the kept ones, in half bits.
HANZI_FLOOR = 40
# Bigram costs are stored as one letter each: 'A' + cost for 0..25, 'a' + cost - 26 for
# 26..51 (half bits), so a table is one printable string.
MAX_LEVEL = 51

SCRIPTS = {
    "LATIN": (["fr_FR", "de_DE", "es_ES", "it_IT", "pt_PT", "pl_PL", "cs_CZ", "hu_HU", "tr_TR",
               "da_DK", "sv_SE", "nb_NO"],
              lambda c: c.isalpha() and (c.isascii() or 0xC0 <= ord(c) <= 0x24F)),
    "CYRILLIC": (["ru_RU", "uk_UA", "bg_BG"], lambda c: c.isalpha() and 0x400 <= ord(c) <= 0x4FF),
    "GREEK": (["el_GR"], lambda c: c.isalpha() and 0x370 <= ord(c) <= 0x3FF),
}


def half_bits(p):
    return -2.0 * math.log2(p)


def fold(c):
    low = c.lower()
    return low if len(low) == 1 else c


def hunspell_words(name):
    aff = os.path.join(HUNSPELL, name + ".aff")
    dic = os.path.join(HUNSPELL, name + ".dic")
    encoding = "utf-8"
    with open(aff, "rb") as f:
        for line in f:
            if line.startswith(b"SET "):
                encoding = line.split()[1].decode().replace("ISO8859", "iso8859").lower()
                break
    with open(dic, "rb") as f:
        lines = f.read().decode(encoding, errors="replace").splitlines()[1:]
    for line in lines:
        word = line.split("/", 1)[0].split("\t", 1)[0].strip()
        if word:
            yield word


def letter_model(script):
    names, in_script = SCRIPTS[script]
    pairs = collections.Counter()
    letters = collections.Counter()
    for name in names:
        path = os.path.join(HUNSPELL, name + ".dic")
        if not os.path.exists(path):
            sys.exit("missing %s: install the hunspell package named at the top" % path)
        words = list(hunspell_words(name))
        weight = 1.0 / len(words)  # every language weighs the same, whatever its word count
        for word in words:
            chars = [fold(c) for c in word]
            if not all(in_script(c) for c in chars):
                continue
            previous = ""
            for c in chars + [""]:
                pairs[(previous, c)] += weight
                if c:
                    letters[c] += weight
                previous = c
    # The alphabet: letters making up all but a sliver of the text; the rest fall to "other".
    total = sum(letters.values())
    alphabet = [c for c, n in letters.most_common() if n / total >= 2e-5]
    alphabet.sort()
    classes = [""] + alphabet  # class 0: not a letter of this alphabet
    index = {c: i for i, c in enumerate(classes)}
    size = len(classes)
    counts = [[0.0] * size for _ in range(size)]
    for (a, b), n in pairs.items():
        if a in index and b in index:
            counts[index[a]][index[b]] += n
    table = []
    for row in counts:
        row_total = sum(row)
        smoothing = row_total * 1e-4 + 1e-9
        for n in row:
            p = (n + smoothing) / (row_total + smoothing * size)
            table.append(min(MAX_LEVEL, int(round(half_bits(p)))))
    return alphabet, table


def level_char(level):
    return chr(ord("A") + level) if level < 26 else chr(ord("a") + level - 26)


def hanzi_costs(frequencies):
    total = sum(frequencies.values())
    ranked = [c for c, _ in frequencies.most_common(HANZI_KEPT)]
    return {c: min(HANZI_FLOOR - 1, int(round(half_bits(frequencies[c] / total)))) for c in ranked}


def is_hanzi(c):
    return 0x4E00 <= ord(c) <= 0x9FFF or 0x3400 <= ord(c) <= 0x4DBF


def chinese_models():
    words = []
    with open(JIEBA_DICT, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2:
                words.append((parts[0], int(parts[1])))
    converted = subprocess.run(["opencc", "-c", "s2tw.json"], input="\n".join(w for w, _ in words),
                               capture_output=True, text=True, check=True).stdout.split("\n")
    if len(converted) != len(words):
        sys.exit("opencc changed the number of lines")
    simplified = collections.Counter()
    traditional = collections.Counter()
    for (word, n), trad in zip(words, converted):
        for c in word:
            if is_hanzi(c):
                simplified[c] += n
        for c in trad:
            if is_hanzi(c):
                traditional[c] += n
    return hanzi_costs(simplified), hanzi_costs(traditional)


def cpp_string(text, indent="    "):
    """A C++ string literal of UTF-8 `text`, split into lines of about 90 bytes."""
    lines = []
    current = ""
    for c in text:
        if len((current + c).encode("utf-8")) > 88:
            lines.append(current)
            current = ""
        current += "\\\\" if c == "\\" else ("\\\"" if c == "\"" else c)
    if current or not lines:
        lines.append(current)
    return "\n".join(indent + '"' + line + '"' for line in lines)


def by_cost(costs):
    groups = collections.defaultdict(list)
    for c, cost in costs.items():
        groups[cost].append(c)
    out = []
    for cost in range(HANZI_FLOOR):
        out.append("".join(sorted(groups.get(cost, []))))
    return out


def main():
    simplified, traditional = chinese_models()
    out = []
    out.append("// Generated by scripts/make_charset_models.py from jieba's dictionary, OpenCC and the")
    out.append("// hunspell dictionaries; do not edit by hand.")
    out.append('#include "engine/charset_models.h"')
    out.append("")
    out.append("namespace tessivo::charset_models {")
    out.append("")
    out.append("static_assert(HANZI_FLOOR_COST == %d, \"regenerate with the header's floor\");"
               % HANZI_FLOOR)
    for name, costs in (("SIMPLIFIED", simplified), ("TRADITIONAL", traditional)):
        out.append("")
        out.append("// Hanzi by their cost in %s Chinese: entry k holds those costing k half bits."
                   % name.lower())
        out.append("extern const std::array<std::string_view, HANZI_FLOOR_COST> %s_BY_COST = {" % name)
        for group in by_cost(costs):
            out.append(cpp_string(group) + ",")
        out.append("};")
    for script in SCRIPTS:
        alphabet, table = letter_model(script)
        out.append("")
        out.append("// %s letters (lower case) and the cost of each after each, in half bits, one"
                   % script.capitalize())
        out.append("// letter per cost ('A' + cost, 'a' + cost - 26); row and column 0 stand for")
        out.append("// anything that is no letter of the alphabet.")
        out.append("extern const LetterModel %s = {" % script)
        out.append(cpp_string("".join(alphabet)) + ",")
        out.append(cpp_string("".join(level_char(level) for level in table)) + ",")
        out.append("};")
    out.append("")
    out.append("}  // namespace tessivo::charset_models")
    with open(OUTPUT, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    # Laid out as .clang-format says, as the format check asks of every source.
    formatter = shutil.which("clang-format-14") or shutil.which("clang-format")
    if formatter:
        subprocess.run([formatter, "-i", OUTPUT], check=True)


if __name__ == "__main__":
    main()
