// config_check.h - what `tarn build` refuses before it reads any input:
// settings that contradict each other, and a script the sample runtime
// would refuse for its target, command or names.
#ifndef TARN_TOOLS_BUILD_CONFIG_CHECK_H
#define TARN_TOOLS_BUILD_CONFIG_CHECK_H

#include "tools/build/build_config.h"

namespace tarn {

// Throws a ToolError (kExitUsage) for the first setting the build refuses.
void CheckConfig(const BuildConfig &config);

}  // namespace tarn

#endif
