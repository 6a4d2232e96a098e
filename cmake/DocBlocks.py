#!/usr/bin/env python3
"""Code blocks of a Markdown page that are tagged with a file name, as in

    ```c file=StampClient.c

Blocks of one file name are joined in page order into that file.

    DocBlocks.py extract PAGE.md DIR     writes each file into DIR
    DocBlocks.py compare PAGE.md DIR     fails unless DIR holds each file with the same text
"""
import difflib
import pathlib
import re
import sys

FENCE = re.compile(r"^```\S*\s+file=(\S+)\s*$")


def files_of(page):
    files, name = {}, None
    for number, line in enumerate(page.read_text(encoding="utf-8").splitlines(keepends=True), 1):
        if name is None:
            match = FENCE.match(line)
            if match:
                name = match.group(1)
                files.setdefault(name, [])
        elif line.rstrip() == "```":
            name = None
        else:
            files[name].append(line)
    if name is not None:
        sys.exit(f"{page}: the block of {name} is not closed")
    if not files:
        sys.exit(f"{page}: no code block is tagged with a file name")
    return {name: "".join(lines) for name, lines in files.items()}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("extract", "compare"):
        sys.exit(__doc__)
    command, page, folder = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    different = False
    for name, text in files_of(page).items():
        target = folder / name
        if command == "extract":
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_text(text, encoding="utf-8")
            continue
        old = target.read_text(encoding="utf-8") if target.exists() else None
        if old != text:
            different = True
            print(f"{page} and {target} differ; keep them the same:")
            sys.stdout.writelines(difflib.unified_diff((old or "").splitlines(keepends=True),
                                                       text.splitlines(keepends=True), str(target), str(page)))
    sys.exit(1 if different else 0)


if __name__ == "__main__":
    main()
