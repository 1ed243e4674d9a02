#!/usr/bin/env python3
"""Builds the shipped text files of dist/ from their UTF-8 sources in dist/src/.

The programs read and write these files as Windows code page 932 with CR LF
line ends, byte-compatible with files written on Windows. The sources are kept
as UTF-8 with LF so that they can be edited and reviewed as plain text; this
script turns them into the bytes that ship. Both the sources and the results
are committed, so a build never needs Python.

    python3 scripts/make-dist.py          # rewrite dist/KV.INI etc.
    python3 scripts/make-dist.py --check  # fail when a shipped file is stale
"""

import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SRC = ROOT / "dist" / "src"
OUT = ROOT / "dist"

# Characters that Linux input methods produce where Windows has a twin; the
# programs encode them as the twin too (common/textcodec.h).
TWINS = str.maketrans({
    "\u301c": "\uff5e",  # WAVE DASH -> FULLWIDTH TILDE
    "\u2016": "\u2225",  # DOUBLE VERTICAL LINE -> PARALLEL TO
    "\u2212": "\uff0d",  # MINUS SIGN -> FULLWIDTH HYPHEN-MINUS
    "\u00a2": "\uffe0",  # CENT SIGN
    "\u00a3": "\uffe1",  # POUND SIGN
    "\u00ac": "\uffe2",  # NOT SIGN
})

# name: (trailing empty line?) — the memo panel writes its files with one
# empty line at the end, so help.TXT ships that way and an unchanged save
# leaves it byte for byte as it is. The others end with a single line end,
# as their writers keep them.
FILES = {
    "KV.INI": False,
    "syuku.dat": False,
    "help.TXT": True,
    "LIST.DAT": False,
}


def build(name, trailing_empty_line):
    text = (SRC / name).read_text(encoding="utf-8")
    lines = text.replace("\r\n", "\n").replace("\r", "\n").split("\n")
    while lines and lines[-1] == "":
        lines.pop()
    for number, line in enumerate(lines, 1):
        if line != line.rstrip(" \t"):
            raise SystemExit(f"{name}:{number}: trailing blanks")
        if "\t" in line:
            raise SystemExit(f"{name}:{number}: tab character")
    if trailing_empty_line:
        lines.append("")
    out = bytearray()
    for number, line in enumerate(lines, 1):
        try:
            out += line.translate(TWINS).encode("cp932")
        except UnicodeEncodeError as e:
            bad = line[e.start:e.end]
            raise SystemExit(f"{name}:{number}: {bad!r} (U+{ord(bad[0]):04X}) has no code in CP932")
        out += b"\r\n"
    # A round trip must give back the same text: nothing may be lost.
    assert bytes(out).decode("cp932") == "\r\n".join(l.translate(TWINS) for l in lines) + "\r\n"
    return bytes(out)


def main():
    check = "--check" in sys.argv[1:]
    stale = []
    for name, trailing in FILES.items():
        data = build(name, trailing)
        target = OUT / name
        if check:
            if not target.exists() or target.read_bytes() != data:
                stale.append(name)
        else:
            if not target.exists() or target.read_bytes() != data:
                target.write_bytes(data)
                print(f"wrote dist/{name} ({len(data)} bytes)")
    if stale:
        raise SystemExit("stale, run scripts/make-dist.py: " + ", ".join(stale))


if __name__ == "__main__":
    main()
