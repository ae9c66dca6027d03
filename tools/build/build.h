// build.h - `tarn build`: assembling a package (stub, header, members,
// volumes) from a BuildConfig.  The parts live beside it: members.h (the
// framing), volumes.h (the cuts and the files), payload_reading.h and
// shared_contents.h (the payloads), stub_image.h, config_check.h,
// shipped_files.h.
#ifndef TARN_TOOLS_BUILD_H
#define TARN_TOOLS_BUILD_H

#include "tools/build/build_config.h"
#include "tools/build/members.h"
#include "tools/build/shipped_files.h"
#include "tools/build/volumes.h"

namespace tarn {

// The whole build; returns the exit status.
int RunBuild(BuildConfig config);

}  // namespace tarn

#endif
