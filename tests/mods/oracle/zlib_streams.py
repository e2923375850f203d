#!/usr/bin/env python3
"""Writes raw DEFLATE streams made by zlib (wbits -15) over seeded data into OUTDIR:
<kind>.raw holds the data, <kind>-<level>-<strategy>.deflate one stream of it."""
import os
import random
import sys
import zlib

STRATEGIES = {
    "default": zlib.Z_DEFAULT_STRATEGY,
    "filtered": zlib.Z_FILTERED,
    "huffman": zlib.Z_HUFFMAN_ONLY,
    "rle": zlib.Z_RLE,
    "fixed": zlib.Z_FIXED,
}


def corpus():
    rng = random.Random(0x7A11)
    words = [bytes(rng.choice(b"etaoinshrdlucmfw") for _ in range(rng.randint(1, 9))) for _ in range(300)]
    text = bytearray()
    while len(text) < 60000:
        text += rng.choice(words) + rng.choice([b" ", b" ", b" ", b", ", b".\n"])
    runs = bytearray()
    while len(runs) < 80000:
        runs += bytes([rng.randrange(256)]) * rng.randint(1, 700)
    block = rng.randbytes(32768)
    window = block + rng.randbytes(1000) + block[:20000] + block + rng.randbytes(5000)
    return {
        "random": rng.randbytes(70000),
        "text": bytes(text),
        "runs": bytes(runs),
        "empty": b"",
        "one": b"Z",
        "window": window,
    }


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for kind, data in corpus().items():
        with open(os.path.join(out, kind + ".raw"), "wb") as f:
            f.write(data)
        for level in range(10):
            for name, strategy in STRATEGIES.items():
                c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
                stream = c.compress(data) + c.flush()
                with open(os.path.join(out, "%s-%d-%s.deflate" % (kind, level, name)), "wb") as f:
                    f.write(stream)
        # Flushes mid-stream leave empty stored blocks and a byte-aligned restart.
        c = zlib.compressobj(6, zlib.DEFLATED, -15, 9, zlib.Z_DEFAULT_STRATEGY)
        half = len(data) // 2
        stream = c.compress(data[:half]) + c.flush(zlib.Z_SYNC_FLUSH) + c.flush(zlib.Z_FULL_FLUSH)
        stream += c.compress(data[half:]) + c.flush()
        with open(os.path.join(out, "%s-6-flushed.deflate" % kind), "wb") as f:
            f.write(stream)


if __name__ == "__main__":
    main()
