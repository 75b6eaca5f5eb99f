"""Prints the headers and footers of a DOCX document as python-docx reads them.

Usage: docx_sections.py DOCUMENT

One line per header or footer that a section defines itself (not linked to the previous
section's): "<section index> <header|first|even|footer|first_footer|even_footer> <text>", the
text being the part's paragraphs joined by "|". Exit status 77 when python-docx is missing.
"""
import sys

try:
    import docx
except ImportError:
    sys.exit(77)


def main():
    document = docx.Document(sys.argv[1])
    for index, section in enumerate(document.sections):
        for kind, part in (
            ("header", section.header),
            ("first", section.first_page_header),
            ("even", section.even_page_header),
            ("footer", section.footer),
            ("first_footer", section.first_page_footer),
            ("even_footer", section.even_page_footer),
        ):
            if part.is_linked_to_previous:
                continue
            text = "|".join(p.text for p in part.paragraphs)
            sys.stdout.write("%d %s %s\n" % (index, kind, text))


if __name__ == "__main__":
    main()
