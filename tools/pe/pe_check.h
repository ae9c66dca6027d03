// pe_check.h - is a file a runtime the stub can load: a 32-bit PE DLL that
// exports OrcaMain by name.
#ifndef TARN_TOOLS_PE_CHECK_H
#define TARN_TOOLS_PE_CHECK_H

#include "tools/base/common.h"

namespace tarn {

// "" when `image` is an i386 PE32 DLL exporting "OrcaMain"; else the reason
// it is not ("not a PE file", "a 64-bit image", "exports no OrcaMain", ...).
// Reads only inside the buffer, whatever its fields say.
std::string CheckRuntimeImage(const Bytes &image);

}  // namespace tarn

#endif
