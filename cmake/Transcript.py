#!/usr/bin/env python3
"""A page's transcript of a run against the lines of a real run.

    Transcript.py PAGE.md NAME OUTPUT...

The code block of PAGE.md tagged file=NAME (as DocBlocks.py reads them) is a transcript: each of its
"=== " titles opens a section, and the sections are compared in turn with the OUTPUT files. A line
"..." stands for any number of lines. What differs from run to run is put aside on both sides:
times of day, job ids, the folder of a Windows path, and how often a line repeats in a row.
"""
import difflib
import functools
import pathlib
import re
import sys

from DocBlocks import files_of

ELIDED = "..."
NORMALISE = [
    # A time never signaled (all zeros) stays as it is: it says that a job did not run.
    (re.compile(r"\b(?!0000-00-00 00:00:00)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\b"), "<time>"),
    (re.compile(r"\bid -?\d+ +"), "id <id> "),
    # A drive's path up to its last backslash; the listing's escaped texts ("C:\\windows") are kept.
    (re.compile(r"\b[A-Za-z]:\\(?!\\)[^\s\"]*\\"), r"<folder>\\"),
]


def normalised(lines):
    result = []
    for line in lines:
        line = line.rstrip()
        for pattern, replacement in NORMALISE:
            line = pattern.sub(replacement, line)
        if not result or result[-1] != line:
            result.append(line)
    while result and not result[-1]:
        result.pop()
    return result


def sections_of(transcript, page):
    sections = []
    for line in transcript.splitlines():
        if line.startswith("=== "):
            sections.append([])
        elif not sections:
            sys.exit(f"{page}: the transcript does not begin with a \"=== \" title")
        else:
            sections[-1].append(line)
    return sections


def matches(expected, actual):
    @functools.cache
    def at(i, j):
        if i == len(expected):
            return j == len(actual)
        if expected[i] == ELIDED:
            return at(i + 1, j) or (j < len(actual) and at(i, j + 1))
        return j < len(actual) and expected[i] == actual[j] and at(i + 1, j + 1)

    return at(0, 0)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    page, name, outputs = pathlib.Path(sys.argv[1]), sys.argv[2], [pathlib.Path(p) for p in sys.argv[3:]]
    blocks = files_of(page)
    if name not in blocks:
        sys.exit(f"{page}: no code block is tagged file={name}")
    sections = sections_of(blocks[name], page)
    if len(sections) != len(outputs):
        sys.exit(f"{page}: the transcript has {len(sections)} sections, the run {len(outputs)}")
    different = False
    for number, (section, output) in enumerate(zip(sections, outputs), 1):
        expected = normalised(section)
        actual = normalised(output.read_text(encoding="utf-8", errors="replace").splitlines())
        if not matches(expected, actual):
            different = True
            print(f"{page}, section {number} of the transcript, and the run's {output} differ "
                  f"(as compared, \"{ELIDED}\" standing for any lines); keep the page as the programs are:")
            sys.stdout.writelines(difflib.unified_diff([line + "\n" for line in expected],
                                                       [line + "\n" for line in actual], str(page), str(output)))
    sys.exit(1 if different else 0)


if __name__ == "__main__":
    main()
