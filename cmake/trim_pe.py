#!/usr/bin/env python3
"""Tightens a linked PE image in place, for the stub's two-section layout
(cmake/stub.ld), and gives it a correct checksum.

0. The export directory's place: ld fills its entry only for an output
   section named .edata; in the stub it opens the section of the code.

1. The export directory's size.  ld sets it to the size of the whole output
   section named .edata, which in the stub also holds the code.  A loader
   takes an export whose address lies inside the export directory for a
   forwarder string (GetProcAddress then fails), so the size is set to what
   the directory really holds: its header, its three tables and its names.
2. The resource directory.  ld points it at the start of the section named
   .rsrc, where the writable data comes first; it is moved to the resource
   tree that follows the data, and sized to the end of the section, so that
   the resources are the last thing in the image.
3. The code section is not writable, nor is a section that holds only the
   resources.  ld marks a section so when an input that lands in it is;
   the import address table in the code section is unprotected by the
   loader while it fills it.
4. The checksum, over the whole file as it now stands (the image's own
   checksum field counts as 0).  ld's is stale once steps 1-3 have changed
   the file."""
import struct
import sys

IMAGE_SCN_MEM_WRITE = 0x80000000
IMAGE_SCN_MEM_EXECUTE = 0x20000000
RESOURCE_DIRECTORY = 2


def pe_checksum(data, checksum_offset):
    """The PE checksum: 16-bit one's-complement-style sum of the file's
    words with the carries folded in, plus the file's length."""
    padded = bytes(data) + (b'\0' if len(data) % 2 else b'')
    words = list(struct.unpack('<%dH' % (len(padded) // 2), padded))
    words[checksum_offset // 2] = words[checksum_offset // 2 + 1] = 0
    total = 0
    for w in words:
        total += w
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


class Image:
    def __init__(self, path):
        self.path = path
        self.data = bytearray(open(path, 'rb').read())
        pe = struct.unpack_from('<I', self.data, 0x3C)[0]
        if self.data[pe:pe + 4] != b'PE\0\0':
            self.fail('not a PE image')
        self.sections = struct.unpack_from('<H', self.data, pe + 6)[0]
        optional_size = struct.unpack_from('<H', self.data, pe + 20)[0]
        self.optional = pe + 24
        self.table = self.optional + optional_size

    def fail(self, why):
        sys.exit(f'trim_pe: {self.path}: {why}')

    def directory(self, index):
        return self.optional + 96 + 8 * index

    def section(self, i):
        """(entry offset, virtual address, virtual size, raw size, raw offset) of section i."""
        entry = self.table + 40 * i
        vsize, va, raw_size, raw_offset = struct.unpack_from('<IIII', self.data, entry + 8)
        return entry, va, vsize, raw_size, raw_offset

    def offset_of(self, rva):
        for i in range(self.sections):
            _, va, _, raw_size, raw_offset = self.section(i)
            if va <= rva < va + raw_size:
                return raw_offset + rva - va
        self.fail(f'address 0x{rva:x} is in no section')

    def u32(self, rva):
        return struct.unpack_from('<I', self.data, self.offset_of(rva))[0]

    def string_end(self, rva):
        start = self.offset_of(rva)
        return rva + self.data.index(0, start) - start + 1

    def find_export_directory(self):
        """ld fills the export directory's entry only for a section named
        .edata; in the one-section layout the directory opens the section
        that holds the code (stub.ld).  Checked by its name's address."""
        directory = self.directory(0)
        if struct.unpack_from('<I', self.data, directory)[0]:
            return
        for i in range(self.sections):
            entry, va, vsize, raw_size, raw_offset = self.section(i)
            flags = struct.unpack_from('<I', self.data, entry + 36)[0]
            if not flags & IMAGE_SCN_MEM_EXECUTE or raw_size < 40:
                continue
            name = struct.unpack_from('<I', self.data, raw_offset + 12)[0]
            if va + 40 <= name < va + raw_size and self.data[raw_offset + 24:raw_offset + 28] != bytes(4):
                struct.pack_into('<II', self.data, directory, va, vsize)
            return

    def fit_export_directory(self):
        directory = self.directory(0)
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

    def is_resource_tree(self, blob, root):
        """True when blob[root:] starts a well-formed three-level resource
        tree whose every offset stays inside blob and past root."""
        def entries(at):
            if at + 16 > len(blob):
                return None
            characteristics, named, ids = struct.unpack_from('<I8xHH', blob, at)
            count = named + ids
            if characteristics or not 0 < count <= 64 or at + 16 + 8 * count > len(blob):
                return None
            return [struct.unpack_from('<II', blob, at + 16 + 8 * k) for k in range(count)]

        def walk(at, level):
            found = entries(at)
            if found is None:
                return False
            for _, target in found:
                is_directory = bool(target & 0x80000000)
                offset = root + (target & 0x7FFFFFFF)
                if is_directory != (level < 2) or offset <= at or offset + 16 > len(blob):
                    return False
                if level < 2 and not walk(offset, level + 1):
                    return False
            return True
        return walk(root, 0)

    def move_resource_directory(self):
        directory = self.directory(RESOURCE_DIRECTORY)
        rva, size = struct.unpack_from('<II', self.data, directory)
        last = self.sections - 1
        _, va, vsize, raw_size, raw_offset = self.section(last)
        if not rva:
            return
        if rva != va or size != vsize:
            self.fail('the resource directory is not the whole last section: check stub.ld')
        blob = bytes(self.data[raw_offset:raw_offset + min(vsize, raw_size)])
        # The tree is the last thing in the section: its first directory
        # is found past the end of everything else (the export directory's
        # and the import tables' last bytes), never inside the code.
        start = 0
        for index in (0, 1):
            d_rva, d_size = struct.unpack_from('<II', self.data, self.directory(index))
            if va <= d_rva < va + vsize and d_rva + d_size > va:
                start = max(start, d_rva + d_size - va)
        iat_rva, iat_size = struct.unpack_from('<II', self.data, self.directory(12))
        if va <= iat_rva < va + vsize:
            start = max(start, iat_rva + iat_size - va)
        for root in range((start + 3) // 4 * 4, len(blob) - 16, 4):
            if self.is_resource_tree(blob, root):
                struct.pack_into('<II', self.data, directory, va + root, vsize - root)
                return
        self.fail('no resource tree in the last section')

    def protect_code_and_resources(self):
        rva, size = struct.unpack_from('<II', self.data, self.directory(RESOURCE_DIRECTORY))
        for i in range(self.sections):
            entry, va, vsize, _, _ = self.section(i)
            flags = struct.unpack_from('<I', self.data, entry + 36)[0]
            if flags & IMAGE_SCN_MEM_EXECUTE or (rva, size) == (va, vsize):
                struct.pack_into('<I', self.data, entry + 36, flags & ~IMAGE_SCN_MEM_WRITE)

    def set_checksum(self):
        offset = self.optional + 64
        struct.pack_into('<I', self.data, offset, pe_checksum(self.data, offset))

    def save(self):
        open(self.path, 'wb').write(self.data)


if __name__ == '__main__':
    if len(sys.argv) != 2 or sys.argv[1] in ('-h', '--help'):
        print('usage: trim_pe.py IMAGE.exe')
        sys.exit(0 if len(sys.argv) == 2 else 2)
    image = Image(sys.argv[1])
    image.find_export_directory()
    image.fit_export_directory()
    image.move_resource_directory()
    image.protect_code_and_resources()
    image.set_checksum()
    image.save()
