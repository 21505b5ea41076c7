#!/usr/bin/env python3
"""Writes the stored (uncompressed) RAR 4, RAR 5 and LHA archives of this
directory from the real tqwNet nodediffs: no packer of Debian's main archive
writes RAR, and this LHA needs none. Run once from the source tree's top:
    python3 tests/data/archives/make.py
libarchive and unar read what it writes (tests/unpack_test.cpp)."""
import os
import struct
import zlib

here = os.path.dirname(os.path.abspath(__file__))
real = os.path.join(here, "..", "real", "othernets", "tqwnet_2025-11-21_to_2026-01-02")
dostime = (6 << 11) | (0 << 5) | 0  # 06:00:00
dosdate = ((2025 - 1980) << 9) | (12 << 5) | 5  # 5 December 2025
stamp = dosdate << 16 | dostime
note = b"The tqwNet nodediff of the week, as it was published.\r\n"


def nodediff(name):
    with open(os.path.join(real, name), "rb") as f:
        return f.read()


def crc32(data):
    return zlib.crc32(data) & 0xFFFFFFFF


# ---- RAR 4: marker, archive header, file headers with stored data, end ----
def rar4block(kind, flags, body, tail=b""):
    size = 7 + len(body)
    head = struct.pack("<BHH", kind, flags, size) + body
    return struct.pack("<H", crc32(head) & 0xFFFF) + head + tail


def rar4file(name, data):
    body = struct.pack("<IIBIIBBHI", len(data), len(data), 0, crc32(data), stamp, 20, 0x30, len(name), 0x20)
    return rar4block(0x74, 0x8000, body + name, data)


def rar4(members):
    out = b"Rar!\x1a\x07\x00" + rar4block(0x73, 0, struct.pack("<HI", 0, 0))
    for name, data in members:
        out += rar4file(name, data)
    return out + rar4block(0x7B, 0x4000, b"")


# ---- RAR 5: signature, main header, file headers with stored data, end ----
def vint(n):
    out = b""
    while True:
        b = n & 0x7F
        n >>= 7
        out += bytes([b | (0x80 if n else 0)])
        if not n:
            return out


def rar5block(kind, flags, fields, data=b""):
    body = vint(kind) + vint(flags) + (vint(len(data)) if flags & 2 else b"") + fields
    head = vint(len(body)) + body
    return struct.pack("<I", crc32(head)) + head + data


def rar5file(name, data):
    # file flags: CRC32 present; attributes 0x20; store, version 0; Windows
    fields = vint(0x4) + vint(len(data)) + vint(0x20) + struct.pack("<I", crc32(data))
    fields += vint(0) + vint(0) + vint(len(name)) + name
    return rar5block(2, 0x2, fields, data)


def rar5(members):
    out = b"Rar!\x1a\x07\x01\x00" + rar5block(1, 0, vint(0))
    for name, data in members:
        out += rar5file(name, data)
    return out + rar5block(5, 0, vint(0))


# ---- LHA: level 0 headers, method -lh0- (stored), then a zero byte ----
def crc16arc(data):
    reg = 0
    for byte in data:
        reg ^= byte
        for _ in range(8):
            reg = (reg >> 1) ^ 0xA001 if reg & 1 else reg >> 1
    return reg


def lhafile(name, data):
    rest = b"-lh0-" + struct.pack("<IIIBBB", len(data), len(data), stamp, 0x20, 0, len(name)) + name
    rest += struct.pack("<H", crc16arc(data))
    return bytes([len(rest), sum(rest) & 0xFF]) + rest + data


def lha(members):
    return b"".join(lhafile(n, d) for n, d in members) + b"\0"


def write(name, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)


write("rar4.rar", rar4([(b"README.TXT", note), (b"NODEDIFF.332", nodediff("tqwnet.d32"))]))
write("rar5.rar", rar5([(b"README.TXT", note), (b"tqwnet/nodediff.339", nodediff("tqwnet.d39"))]))
write("lh0.lzh", lha([(b"README.TXT", note), (b"NODEDIFF.346", nodediff("tqwnet.d46"))]))
