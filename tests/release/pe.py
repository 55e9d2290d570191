"""What signing changes in a PE file, read and computed as Windows does: the .text
section, the checksum field and the checksum itself."""

import struct


def text_section(data):
    """Where the .text section's bytes lie in a PE file: (offset, size)."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional
    for i in range(sections):
        entry = table + 40 * i
        if data[entry:entry + 8].rstrip(b"\0") == b".text":
            size, offset = struct.unpack_from("<II", data, entry + 16)
            return offset, size
    raise RuntimeError("no .text section")


def checksum_offset(data):
    return struct.unpack_from("<I", data, 0x3C)[0] + 24 + 64


def checksum_field(data):
    return struct.unpack_from("<I", data, checksum_offset(data))[0]


def pe_checksum(data):
    """The PE checksum as Windows computes it: 16-bit words summed with carries folded,
    the checksum field counted as zero, plus the file's length."""
    length = len(data)
    data = bytearray(data)
    struct.pack_into("<I", data, checksum_offset(data), 0)
    if length % 2:
        data += b"\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return ((total & 0xFFFF) + (total >> 16)) + length
