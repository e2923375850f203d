#!/usr/bin/env python3
"""Builds a ZIP with zipfile: make_zip.py OUT [--deflate] [--comment N] ENTRY...
ENTRY is NAME=TEXT for a file, NAME ending in '/' for a folder, NAME@FILE for a file's bytes,
or NAME#N for N seeded bytes. Names are stored exactly as given."""
import random
import sys
import zipfile


def main():
    args = sys.argv[1:]
    out = args.pop(0)
    method = zipfile.ZIP_STORED
    comment = b""
    entries = []
    while args:
        arg = args.pop(0)
        if arg == "--deflate":
            method = zipfile.ZIP_DEFLATED
        elif arg == "--comment":
            comment = bytes(random.Random(5).randrange(256) for _ in range(int(args.pop(0))))
        else:
            entries.append(arg)
    with zipfile.ZipFile(out, "w", compression=method) as z:
        for entry in entries:
            if "=" in entry:
                name, text = entry.split("=", 1)
                data = text.encode().replace(b"\\n", b"\n")
            elif "@" in entry:
                name, path = entry.split("@", 1)
                data = open(path, "rb").read()
            elif "#" in entry:
                name, count = entry.rsplit("#", 1)
                rng = random.Random(int(count))
                words = [bytes(rng.choice(b"abcdefgh") for _ in range(rng.randint(2, 8))) for _ in range(64)]
                buf = bytearray()
                while len(buf) < int(count):
                    buf += rng.choice(words) + rng.randbytes(rng.randint(0, 3))
                data = bytes(buf[: int(count)])
            else:
                name, data = entry, b""
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED if name.endswith("/") else method
            z.writestr(info, data)
        z.comment = comment


if __name__ == "__main__":
    main()
