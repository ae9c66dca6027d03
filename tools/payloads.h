// payloads.h - how the payload files become members: files of equal
// content stored once, small files packed into solid groups (one Deflate
// stream holding several files, similar files side by side), large files
// cut into pieces that are compressed side by side and written one after
// the other into the same file.  Pure: sizes and names in, a plan out.
#ifndef TARN_TOOLS_PAYLOADS_H
#define TARN_TOOLS_PAYLOADS_H

#include <optional>

#include "script/script.h"
#include "tools/base/common.h"

namespace tarn {

struct PackSettings {
  uint64_t solid = 1 << 20;  // a group's decoded bound; 0: one member per file
  uint64_t piece = 4 << 20;  // a member's decoded bound for a large file; 0: no cuts
  bool dedup = true;
  bool similar = true;  // store a payload as its difference from a nearly equal earlier one
  uint64_t grouped = 0;  // payloads below this go into groups; 0: below solid / 4
};

// The name a framed group member's local header carries: "tarn-group-N"
// (N from 1).  It is only a label: the script, not the local header, says
// which files a member holds.
std::string GroupMemberName(size_t groupNumber);

// One payload as the plan sees it.
struct PayloadShape {
  std::string name;                  // under the target, "\" between folders
  uint64_t size = 0;
  std::optional<size_t> sameAs;      // an earlier payload with equal content
  std::vector<size_t> similar;       // payloads of the same length and nearly the same
                                     // bytes, the most alike first
  bool dense = false;                // its bytes look incompressible: a member of its own,
                                     // stored (set for LZMA payloads only)
  bool image = false;                // a Windows image by its name (.dll, .exe, ...): LZMA
                                     // groups hold either images or other files
};

// A stretch of one payload file.
struct Slice {
  size_t payload = 0;
  uint64_t offset = 0, length = 0;
  // The payload whose bytes at the same offsets are subtracted, byte by
  // byte modulo 256, before compression (the output's "like" line adds
  // them back at install time).
  std::optional<size_t> base;
};

struct PlannedMember {
  ScriptLineKind kind = LINE_FILE;  // LINE_FILE, LINE_PIECE or LINE_GROUP
  std::vector<Slice> slices;  // file and piece: one; group: its files in order
  std::string frameName;      // the name in a framed local header
  size_t group = 0;           // its number, for groups
};

// One line of the sample runtime's script, in order.
struct PlannedLine {
  ScriptLineKind kind = LINE_FILE;  // LINE_FILE, LINE_PIECE, LINE_GROUP, LINE_IN or LINE_SAME
  size_t member = 0;          // file, piece, group: the member it stands for
  uint64_t decoded = 0;       // in: the file's length within the group
  uint32_t output = 0;        // same: the earlier output (1-based, see below)
  uint32_t like = 0;          // file, in: the earlier output it is added to, 0 none
  size_t payload = 0;         // file, in, same: the payload it writes
};

struct PayloadPlan {
  std::vector<PlannedMember> members;
  std::vector<PlannedLine> lines;
};

// Payloads below solid / 4 bytes go into groups of at most `solid` bytes
// (a file that would pass the bound starts the next group), ordered by
// extension, then folder, then name (images: extension, name, folder;
// with `grouped`, the LZMA plan: the files that are not images first,
// then the images, and no group holds both; see
// PlanPayloads.LzmaGroupBounds); the groups come first, then the other
// files in the given order, each cut into pieces of `piece` bytes; then a
// "same" line for each payload whose content an earlier one has (outputs
// are numbered from 1 over the file, in and same lines).  Empty files are
// never shared: an "in 0" or empty member costs what a "same" line does.
// A file or in line whose payload has a similar one already written (an
// output before it) gets a "like" on the first such, and its slices that
// payload as their base.
PayloadPlan PlanPayloads(const std::vector<PayloadShape> &payloads, const PackSettings &settings);

}  // namespace tarn

#endif
