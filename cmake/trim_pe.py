#!/usr/bin/env python3
"""Cuts the trailing zero bytes of a PE image's last section out of the file.

ld writes the zeros of .bss when it shares a section with initialised data.
The loader fills a section's virtual size beyond its raw data with zeros, so
the same image loads from a file whose last section keeps only its raw data
up to the last non-zero byte, rounded up to the file alignment."""
import struct
import sys


def trim(path):
    data = bytearray(open(path, 'rb').read())
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    if data[pe:pe + 4] != b'PE\0\0':
        sys.exit(f'trim_pe: {path}: not a PE image')
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    file_alignment = struct.unpack_from('<I', data, optional + 36)[0]
    table = optional + optional_size
    last = max(range(sections), key=lambda i: struct.unpack_from('<I', data, table + 40 * i + 20)[0])
    entry = table + 40 * last
    raw_size, raw_offset = struct.unpack_from('<II', data, entry + 16)
    if raw_offset + raw_size != len(data):
        sys.exit(f'trim_pe: {path}: data follows the last section; not trimmed')
    end = raw_offset + raw_size
    while end > raw_offset and data[end - 1] == 0:
        end -= 1
    new_size = -(-(end - raw_offset) // file_alignment) * file_alignment
    struct.pack_into('<I', data, entry + 16, new_size)
    del data[raw_offset + new_size:]
    open(path, 'wb').write(data)


if __name__ == '__main__':
    if len(sys.argv) != 2 or sys.argv[1] in ('-h', '--help'):
        print('usage: trim_pe.py IMAGE.exe')
        sys.exit(0 if len(sys.argv) == 2 else 2)
    trim(sys.argv[1])
