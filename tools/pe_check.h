// pe_check.h - is a file a runtime the stub can load: a 32-bit PE DLL that
// exports OrcaMain by name.
#ifndef TARN_TOOLS_PE_CHECK_H
#define TARN_TOOLS_PE_CHECK_H

#include "tools/common.h"

namespace tarn {

// "" when `image` is an i386 PE32 DLL exporting "OrcaMain"; else the reason
// it is not ("not a PE file", "a 64-bit image", "exports no OrcaMain", ...).
// Reads only inside the buffer, whatever its fields say.
std::string CheckRuntimeImage(const Bytes &image);

// "" when the certificate table of `size` bytes at file offset `base` is
// made of whole entries (WIN_CERTIFICATE: a 32-bit length that counts its
// own 8-byte head, a revision, a type, the certificate), each padded to 8
// bytes, that end exactly at its end; else what is wrong with it, naming
// the entry's offset.  readHead(offset, head) fills the 8 bytes at that
// file offset (false when it cannot): only the heads are read, however
// large the table claims to be.  A size enlarged over bytes appended after
// a signature fails here: those bytes are no entry.
std::string CertificateTableProblem(uint64_t base, uint64_t size,
                                    const std::function<bool(uint64_t, uint8_t *)> &readHead);

}  // namespace tarn

#endif
