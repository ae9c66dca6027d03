// shared_contents.h - finding payloads whose content an earlier one has
// (stored once, copied at install time) or nearly has (stored as their
// difference from it).
#ifndef TARN_TOOLS_BUILD_SHARED_CONTENTS_H
#define TARN_TOOLS_BUILD_SHARED_CONTENTS_H

#include "tools/build/build_config.h"

namespace tarn {

// Marks each non-empty payload whose content an earlier one has: only
// files of a length another shares are read, and a CRC-32 match is
// confirmed byte by byte.
void FindSharedContents(const std::vector<PayloadSpec> &payloads,
                        std::vector<PayloadShape> &shapes);

// Lists for each payload (not a copy, at least kSimilarMinimum bytes) the
// others of its length whose bytes agree at 7 of 8 offsets or more, the
// most alike first: builds of one library for several versions differ
// only in some addresses and numbers, and their difference compresses to
// a few percent of either.  Each is compared with the kSimilarWindow
// payloads of its length listed before it.
void FindSimilarContents(const std::vector<PayloadSpec> &payloads,
                         std::vector<PayloadShape> &shapes);

}  // namespace tarn

#endif
