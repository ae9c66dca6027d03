#!/usr/bin/env python3
"""Tightens a linked PE image in place, for the stub's two-section layout.

1. The export directory's size.  ld sets it to the size of the whole output
   section named .edata, which in the stub also holds the code.  A loader
   takes an export whose address lies inside the export directory for a
   forwarder string (GetProcAddress then fails), so the size is set to what
   the directory really holds: its header, its three tables and its names.
2. The trailing zeros of the last section.  ld writes the zeros of .bss when
   it shares a section with initialised data.  The loader fills a section's
   virtual size beyond its raw data with zeros, so the same image loads from
   a file whose last section keeps its raw data only up to the last non-zero
   byte, rounded up to the file alignment."""
import struct
import sys


class Image:
    def __init__(self, path):
        self.path = path
        self.data = bytearray(open(path, 'rb').read())
        pe = struct.unpack_from('<I', self.data, 0x3C)[0]
        if self.data[pe:pe + 4] != b'PE\0\0':
            sys.exit(f'trim_pe: {path}: not a PE image')
        self.sections = struct.unpack_from('<H', self.data, pe + 6)[0]
        optional_size = struct.unpack_from('<H', self.data, pe + 20)[0]
        self.optional = pe + 24
        self.table = self.optional + optional_size

    def section(self, i):
        """(entry offset, virtual address, raw size, raw offset) of section i."""
        entry = self.table + 40 * i
        va, raw_size, raw_offset = struct.unpack_from('<III', self.data, entry + 12)
        return entry, va, raw_size, raw_offset

    def offset_of(self, rva):
        for i in range(self.sections):
            _, va, raw_size, raw_offset = self.section(i)
            if va <= rva < va + raw_size:
                return raw_offset + rva - va
        sys.exit(f'trim_pe: {self.path}: address 0x{rva:x} is in no section')

    def u32(self, rva):
        return struct.unpack_from('<I', self.data, self.offset_of(rva))[0]

    def string_end(self, rva):
        start = self.offset_of(rva)
        return rva + self.data.index(0, start) - start + 1

    def fit_export_directory(self):
        directory = self.optional + 96  # the first data directory: exports
        rva, size = struct.unpack_from('<II', self.data, directory)
        if not rva:
            return
        functions, names = self.u32(rva + 20), self.u32(rva + 24)
        function_table, name_table, ordinal_table = (self.u32(rva + 28), self.u32(rva + 32),
                                                     self.u32(rva + 36))
        ends = [rva + 40, function_table + 4 * functions, name_table + 4 * names,
                ordinal_table + 2 * names, self.string_end(self.u32(rva + 12))]
        ends += [self.string_end(self.u32(name_table + 4 * i)) for i in range(names)]
        struct.pack_into('<I', self.data, directory + 4, min(size, max(ends) - rva))

    def trim_last_section(self):
        file_alignment = struct.unpack_from('<I', self.data, self.optional + 36)[0]
        last = max(range(self.sections), key=lambda i: self.section(i)[3])
        entry, _, raw_size, raw_offset = self.section(last)
        if raw_offset + raw_size != len(self.data):
            sys.exit(f'trim_pe: {self.path}: data follows the last section; not trimmed')
        end = raw_offset + raw_size
        while end > raw_offset and self.data[end - 1] == 0:
            end -= 1
        new_size = -(-(end - raw_offset) // file_alignment) * file_alignment
        struct.pack_into('<I', self.data, entry + 16, new_size)
        del self.data[raw_offset + new_size:]

    def save(self):
        open(self.path, 'wb').write(self.data)


if __name__ == '__main__':
    if len(sys.argv) != 2 or sys.argv[1] in ('-h', '--help'):
        print('usage: trim_pe.py IMAGE.exe')
        sys.exit(0 if len(sys.argv) == 2 else 2)
    image = Image(sys.argv[1])
    image.fit_export_directory()
    image.trim_last_section()
    image.save()
