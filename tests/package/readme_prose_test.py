#!/usr/bin/env python3
"""The README stays a short guide: its prose (everything outside code blocks, tables and HTML
comments, headings and list items included) has at most MAX_WORDS words, and no paragraph more
than MAX_PARAGRAPH. A list item is a paragraph of its own; a link counts by its text.

Usage: readme_prose_test.py README MAX_WORDS MAX_PARAGRAPH
"""
import re
import sys


def paragraphs(text):
    text = re.sub(r"<!--.*?-->", "", text, flags=re.S)
    found, current, fenced = [], [], False
    for line in text.splitlines():
        stripped = line.strip()
        if stripped.startswith("```"):
            fenced = not fenced
            continue
        starts_new = (not stripped or stripped.startswith("|") or stripped.startswith("#")
                      or re.match(r"([-*+]|\d+\.)\s", stripped))
        if fenced or starts_new:
            if current:
                found.append(" ".join(current))
            current = []
        if fenced or not stripped or stripped.startswith("|"):
            continue
        current.append(stripped)
        if stripped.startswith("#"):
            found.append(" ".join(current))
            current = []
    if current:
        found.append(" ".join(current))
    return found


def words(paragraph):
    # A link or a picture counts by its text, not its address.
    paragraph = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", paragraph)
    return [w for w in paragraph.split() if re.search(r"\w", w)]


def main():
    path, max_words, max_paragraph = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with open(path, encoding="utf-8") as f:
        found = paragraphs(f.read())
    total = sum(len(words(p)) for p in found)
    longest = max(found, key=lambda p: len(words(p)), default="")
    status = 0
    if total > max_words:
        print(f"FAIL: {path} has {total} words of prose, more than {max_words}")
        status = 1
    for p in found:
        if len(words(p)) > max_paragraph:
            print(f"FAIL: a paragraph of {len(words(p))} words (at most {max_paragraph}): "
                  f"{p[:70]}...")
            status = 1
    print(f"{path}: {total} words of prose in {len(found)} paragraphs, the longest "
          f"{len(words(longest))} words")
    return status


if __name__ == "__main__":
    sys.exit(main())
