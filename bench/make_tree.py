#!/usr/bin/env python3
"""Generates a benchmark tree for the scan and run jobs.

At scale 1: about 20,000 files and 500 MB in nested folders, mixing UTF-8, UTF-8 with a BOM,
GBK, ASCII and CR LF files and about 2% DOCX documents, with the keyword in about 30% of them.
Sizes are mostly small with some large files. The same seed gives the same tree.

With --docx-share 1 every file is a DOCX document (a DOCX-heavy tree: --scale 0.02 gives 400
documents); --keyword-share sets the share of files holding the keyword.

Usage: make_tree.py OUTPUT_FOLDER [--scale 1.0] [--seed 5] [--keyword 旧公司名称]
                    [--docx-share 0.02] [--keyword-share 0.35]
"""

import argparse
import io
import os
import random
import sys
import zipfile

WORDS_ZH = [
    "项目", "进度", "报告", "客户", "合同", "会议", "纪要", "财务", "预算", "审批", "流程",
    "部门", "员工", "培训", "计划", "市场", "销售", "产品", "质量", "检查", "系统", "维护",
    "数据", "分析", "结果", "说明", "文档", "版本", "更新", "配置", "服务器", "网络", "安全",
    "供应商", "采购", "订单", "发票", "地址", "电话", "联系人", "负责人", "日期", "备注",
    "北京", "上海", "深圳", "广州", "杭州", "成都", "，", "。", "；", "：", "、",
]
WORDS_EN = [
    "project", "status", "report", "customer", "contract", "meeting", "notes", "finance",
    "budget", "approval", "process", "department", "training", "plan", "market", "sales",
    "product", "quality", "system", "server", "network", "config", "version", "update",
    "value", "name", "id", "=", ":", "-", "2024", "42", "true", "false", "null", "http://example.com",
]

# Kind of a text file, with its share among the text files.
KINDS = [
    ("utf8", 0.30),
    ("utf8_bom", 0.15),
    ("gbk", 0.25),
    ("ascii", 0.15),
    ("utf8_crlf", 0.08),
    ("gbk_crlf", 0.07),
]
TEXT_EXTS = [".txt", ".md", ".py", ".json", ".log", ".csv", ".xml", ".html", ".ini", ".yaml"]

DOCX_SHARE = 0.02
# Among files that can hold the Chinese keyword (not the ASCII ones): about 30% of all files.
KEYWORD_SHARE = 0.35
FILES_AT_SCALE_1 = 20000


def make_pool(rng, words, lines, mixed):
    """A long text of `lines` lines built from `words` (with some English when `mixed`)."""
    out = []
    for _ in range(lines):
        count = rng.randint(4, 24)
        parts = []
        for _ in range(count):
            if mixed and rng.random() < 0.2:
                parts.append(rng.choice(WORDS_EN) + " ")
            else:
                parts.append(rng.choice(words))
        out.append("".join(parts))
    return "\n".join(out) + "\n"


def pick_size(rng):
    """A file size in bytes: mostly small, some medium, a few large."""
    roll = rng.random()
    if roll < 0.88:
        return rng.randint(512, 16 * 1024)
    if roll < 0.995:
        return rng.randint(16 * 1024, 200 * 1024)
    return rng.randint(1024 * 1024, 4 * 1024 * 1024)


def take_text(rng, pool, chars):
    """About `chars` characters of whole lines from `pool`, starting at a random line."""
    while len(pool) < chars + 1:
        pool = pool + pool
    start = pool.find("\n", rng.randrange(0, len(pool) - chars)) + 1
    end = pool.rfind("\n", start, start + chars) + 1
    if end <= start:
        end = pool.find("\n", start) + 1
    return pool[start:end]


def insert_keyword(rng, text, keyword):
    """`text` with `keyword` put at 1 to 8 random line starts."""
    lines = text.split("\n")
    for _ in range(rng.randint(1, 8)):
        at = rng.randrange(len(lines))
        lines[at] = keyword + lines[at]
    return "\n".join(lines)


def encode(text, kind):
    if kind.endswith("_crlf"):
        text = text.replace("\n", "\r\n")
    if kind.startswith("gbk"):
        return text.encode("gbk")
    if kind == "utf8_bom":
        return b"\xef\xbb\xbf" + text.encode("utf-8")
    return text.encode("utf-8")


def docx_bytes(paragraphs):
    """A minimal valid DOCX package holding `paragraphs` as body paragraphs."""
    def esc(s):
        return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")

    body = "".join(f"<w:p><w:r><w:t xml:space=\"preserve\">{esc(p)}</w:t></w:r></w:p>"
                   for p in paragraphs)
    document = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
                f"<w:body>{body}<w:sectPr/></w:body></w:document>")
    content_types = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/word/document.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
            'relationships/officeDocument" Target="word/document.xml"/></Relationships>')
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as package:
        # A fixed date keeps the bytes the same from run to run.
        for name, data in (("[Content_Types].xml", content_types), ("_rels/.rels", rels),
                           ("word/document.xml", document)):
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            package.writestr(info, data)
    return buffer.getvalue()


def folder_for(rng, index):
    """A nested folder path (one to four levels) for file number `index`."""
    depth = 1 + index % 4
    parts = [f"部门{rng.randrange(8)}" if i == 0 else f"d{rng.randrange(6)}" for i in range(depth)]
    return os.path.join(*parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--seed", type=int, default=5)
    parser.add_argument("--keyword", default="旧公司名称")
    parser.add_argument("--docx-share", type=float, default=DOCX_SHARE)
    parser.add_argument("--keyword-share", type=float, default=KEYWORD_SHARE)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    if any(ch in "".join(WORDS_ZH) for ch in args.keyword[:1]):
        sys.exit("the keyword's first character occurs in the filler words")
    pool_zh = make_pool(rng, WORDS_ZH, 40000, mixed=True)
    pool_en = make_pool(rng, WORDS_EN, 40000, mixed=False)

    files = max(1, int(FILES_AT_SCALE_1 * args.scale))
    totals = {"files": 0, "bytes": 0, "with_keyword": 0, "docx": 0, "largest": 0}
    kinds_count = {}
    for index in range(files):
        folder = os.path.join(args.output, folder_for(rng, index))
        os.makedirs(folder, exist_ok=True)
        has_keyword = rng.random() < args.keyword_share
        if rng.random() < args.docx_share:
            text = take_text(rng, pool_zh, rng.randint(500, 20000))
            if has_keyword:
                text = insert_keyword(rng, text, args.keyword)
            data = docx_bytes([line for line in text.split("\n") if line])
            name = f"文档{index}.docx"
            kind = "docx"
        else:
            roll, kind = rng.random(), KINDS[-1][0]
            for candidate, share in KINDS:
                if roll < share:
                    kind = candidate
                    break
                roll -= share
            if kind == "ascii":
                has_keyword = False  # the keyword is Chinese, so an ASCII file cannot hold it
            size = pick_size(rng)
            per_char = 1 if kind == "ascii" else (2 if kind.startswith("gbk") else 3)
            text = take_text(rng, pool_en if kind == "ascii" else pool_zh, size // per_char)
            if has_keyword:
                text = insert_keyword(rng, text, args.keyword)
            data = encode(text, kind)
            name = f"file{index}{TEXT_EXTS[index % len(TEXT_EXTS)]}"
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
        kinds_count[kind] = kinds_count.get(kind, 0) + 1
        totals["files"] += 1
        totals["bytes"] += len(data)
        totals["with_keyword"] += 1 if has_keyword else 0
        totals["docx"] += 1 if kind == "docx" else 0
        totals["largest"] = max(totals["largest"], len(data))

    print(f"files {totals['files']}  bytes {totals['bytes']} ({totals['bytes'] / 1e6:.1f} MB)  "
          f"with keyword {totals['with_keyword']}  docx {totals['docx']}  "
          f"largest {totals['largest']} bytes")
    print("kinds: " + ", ".join(f"{k} {v}" for k, v in sorted(kinds_count.items())))


if __name__ == "__main__":
    main()
