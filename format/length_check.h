// length_check.h - the package's length check (entry 13), one rule for the
// stub that applies it and the tool that reports it.
#ifndef TARN_FORMAT_LENGTH_CHECK_H
#define TARN_FORMAT_LENGTH_CHECK_H

#include <stdint.h>

// The length check, for a data file of `length` bytes whose entry 13 says
// `expected` (not 0).  It passes when the two are equal, or when the file
// carries a certificate table (a signature appended after the package was
// built) that begins exactly at `expected` and ends at the file's end:
// certOffset and certSize are data directory 4 of the stub's own mapped
// header when the data file is the stub's own module file, else 0.  Any
// other length fails, a signed package with a byte added or cut included.
// Inline: the stub's one caller takes it in a few instructions.
inline bool FileLengthPasses(uint32_t length, uint32_t expected, uint32_t certOffset,
                             uint32_t certSize) {
  // The size is compared with what is left after the offset, never added
  // to it, so that a huge size cannot wrap onto the length.
  return length == expected ||
         (certOffset == expected && certOffset <= length && certSize == length - certOffset);
}

#endif
