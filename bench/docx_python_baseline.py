"""python-docx baseline for bench_docx: the same documents, the same two jobs, timed per document.

Usage: docx_python_baseline.py SOURCE_DIR OUTPUT_DIR KEYWORD REPLACEMENT ROUNDS

Prints two lines, "open_count_ms <mean>" and "replace_save_ms <mean>", milliseconds per document.
The replace is what users' scripts do: paragraph by paragraph and cell by cell, p.text = ...
"""
import os
import shutil
import sys
import time

import docx


def count_hits(document, keyword):
    hits = sum(p.text.count(keyword) for p in document.paragraphs)
    for table in document.tables:
        for row in table.rows:
            for cell in row.cells:
                hits += cell.text.count(keyword)
    return hits


def replace_all(document, keyword, replacement):
    hits = 0
    for p in document.paragraphs:
        if keyword in p.text:
            hits += p.text.count(keyword)
            p.text = p.text.replace(keyword, replacement)
    for table in document.tables:
        for row in table.rows:
            for cell in row.cells:
                if keyword in cell.text:
                    hits += cell.text.count(keyword)
                    cell.text = cell.text.replace(keyword, replacement)
    return hits


def main():
    source, output, keyword, replacement, rounds = sys.argv[1:6]
    rounds = int(rounds)
    names = sorted(n for n in os.listdir(source) if n.endswith(".docx"))
    os.makedirs(output, exist_ok=True)

    count_time = 0.0
    for _ in range(rounds):
        for name in names:
            start = time.perf_counter()
            count_hits(docx.Document(os.path.join(source, name)), keyword)
            count_time += time.perf_counter() - start

    replace_time = 0.0
    for _ in range(rounds):
        for name in names:
            start = time.perf_counter()
            target = os.path.join(output, name)
            shutil.copy2(os.path.join(source, name), target)
            shutil.copy2(os.path.join(source, name), target + ".bak")
            document = docx.Document(target)
            if replace_all(document, keyword, replacement) > 0:
                document.save(target)
            replace_time += time.perf_counter() - start

    runs = rounds * len(names)
    print("open_count_ms %.4f" % (count_time * 1000 / runs))
    print("replace_save_ms %.4f" % (replace_time * 1000 / runs))


if __name__ == "__main__":
    main()
