#!/usr/bin/env python3
"""Writes sealed ".xxx" files (format version 1, see the README) for the
fuzz_sealed seed corpus, made here from libsodium's primitives alone with
ctypes, so they also check the program's writer against a second one.

Usage: sealed-seeds.py OUTPUT_FOLDER [JPEG...]
Every file is sealed with the password "Secret123", the cheapest Argon2id
parameters (1 pass, 8 KiB) and 1 KiB chunks; salt and stream header are
fixed, as the program's test seam fixes them.
"""
import ctypes
import ctypes.util
import hashlib
import os
import struct
import sys

sodium = ctypes.CDLL(ctypes.util.find_library("sodium") or "libsodium.so.23")
assert sodium.sodium_init() >= 0

PASSWORD = b"Secret123"
OPS, MEM_KIB, CHUNK = 1, 8, 1024
SALT = bytes(range(1, 17))
STREAM_HEADER = bytes(0xA0 + i for i in range(24))
TAG_MESSAGE, TAG_FINAL = 0, 3


def seal(plain, salt=SALT, stream_header=STREAM_HEADER, chunk=CHUNK):
    header = bytearray(b"TSYSEAL\x1a" + bytes([1, 2, 0, 0]))
    header += struct.pack("<III", OPS, MEM_KIB, chunk) + salt + stream_header
    derived = ctypes.create_string_buffer(64)
    assert sodium.crypto_pwhash(derived, ctypes.c_ulonglong(64), PASSWORD,
                                ctypes.c_ulonglong(len(PASSWORD)), salt,
                                ctypes.c_ulonglong(OPS), ctypes.c_size_t(MEM_KIB * 1024),
                                ctypes.c_int(2)) == 0
    stream_key, check_key = derived.raw[:32], derived.raw[32:]
    header += hashlib.blake2b(bytes(header), digest_size=16, key=check_key).digest()
    state = ctypes.create_string_buffer(sodium.crypto_secretstream_xchacha20poly1305_statebytes())
    # The pushing state of a given stream header is its pulling state.
    assert sodium.crypto_secretstream_xchacha20poly1305_init_pull(state, stream_header,
                                                                  stream_key) == 0
    out = bytearray(header)
    pieces = [plain[at:at + chunk] for at in range(0, len(plain), chunk)]
    for i, piece in enumerate(pieces):
        sealed = ctypes.create_string_buffer(len(piece) + 17)
        ad = bytes(header) if i == 0 else None
        sodium.crypto_secretstream_xchacha20poly1305_push(
            state, sealed, None, piece, ctypes.c_ulonglong(len(piece)), ad,
            ctypes.c_ulonglong(len(ad) if ad else 0),
            ctypes.c_ubyte(TAG_FINAL if i == len(pieces) - 1 else TAG_MESSAGE))
        out += sealed.raw
    return bytes(out)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    pictures = [open(p, "rb").read() for p in sys.argv[2:]]
    samples = {"small.xxx": bytes(range(256)) * 3, "exact-chunks.xxx": bytes(2048)}
    for i, picture in enumerate(pictures[:3]):
        samples["picture-%d.xxx" % i] = picture
    for name, plain in samples.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(seal(plain))
    # Damaged ones: a changed chunk byte, a missing last chunk.
    good = seal(bytes(range(256)) * 9)
    with open(os.path.join(out, "damaged.xxx"), "wb") as f:
        f.write(good[:200] + bytes([good[200] ^ 1]) + good[201:])
    with open(os.path.join(out, "truncated.xxx"), "wb") as f:
        f.write(good[:80 + 2 * (CHUNK + 17)])


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--known-answer":
        # The program's known-answer test: the same bytes, in SHA-256.
        plain = bytes(((i * 31 + 7 + (i >> 8)) & 0xFF) for i in range(2500))
        print(hashlib.sha256(seal(plain)).hexdigest())
    else:
        main()
