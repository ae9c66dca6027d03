// payloads.cpp - planning the payload members: shared contents, solid
// groups and pieces.
#include "tools/payloads.h"

#include <algorithm>
#include <cctype>
#include <tuple>

namespace tarn {
namespace {

// The parts of a payload name: its extension (without case), folder and
// base name.
struct NameParts {
  std::string extension, folder, base;
};

NameParts PartsOf(const std::string &name) {
  size_t slash = name.find_last_of("\\/");
  NameParts p;
  p.folder = slash == std::string::npos ? "" : name.substr(0, slash);
  p.base = slash == std::string::npos ? name : name.substr(slash + 1);
  size_t dot = p.base.rfind('.');
  p.extension = dot == std::string::npos || dot == 0 ? "" : p.base.substr(dot + 1);
  for (char &c : p.extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  return p;
}

// The sort key that puts similar files side by side: extension, then
// folder, then name; for Windows images extension, then name, then
// folder, so that the builds of one library kept in several folders (one
// per version of a framework, say) lie side by side, within reach of
// each other's matches.
std::tuple<std::string, std::string, std::string> GroupKey(const PayloadShape &p) {
  NameParts n = PartsOf(p.name);
  if (p.image) return {n.extension, n.base, n.folder};
  return {n.extension, n.folder, n.base};
}

// Whether two payloads' base names differ only in their digits (case
// aside), whatever their folders: builds of one library, such as
// d3dx9_41.dll and d3dx9_42.dll, or 4.0\System.dll and 4.5\System.dll.
bool SameFamily(const std::string &a, const std::string &b) {
  auto family = [](const std::string &name) {
    std::string f;
    for (char c : PartsOf(name).base)
      if (!std::isdigit(static_cast<unsigned char>(c)))
        f.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    return f;
  };
  return family(a) == family(b);
}

// Whether small[j - 1] and small[j] are one run of files: of one extension
// and one class (Windows images or not).
bool OneRun(const std::vector<PayloadShape> &payloads, const std::vector<size_t> &small, size_t j) {
  const PayloadShape &a = payloads[small[j - 1]], &b = payloads[small[j]];
  return a.image == b.image && PartsOf(a.name).extension == PartsOf(b.name).extension;
}

// Where a full group of small[first, end) ends: before small[end], unless
// that cuts through a family of builds of one library (each part would
// lose the matches in the other); then before the family, when the group
// holds more than the family.
size_t CutAt(const std::vector<PayloadShape> &payloads, const std::vector<size_t> &small, size_t first,
             size_t end) {
  for (size_t j = end; j > first; --j)
    // The cut before small[j], with small[first, j) in the group.
    if (!SameFamily(payloads[small[j - 1]].name, payloads[small[j]].name)) return j;
  return end;
}

}  // namespace

std::string GroupMemberName(size_t groupNumber) {
  return TARN_GROUP_NAME + std::to_string(groupNumber);
}

PayloadPlan PlanPayloads(const std::vector<PayloadShape> &payloads, const PackSettings &s) {
  PayloadPlan plan;
  std::vector<size_t> small, large, shared;
  for (size_t i = 0; i < payloads.size(); ++i) {
    const PayloadShape &p = payloads[i];
    if (s.dedup && p.sameAs && p.size > 0) shared.push_back(i);
    else if (s.solid && !p.dense && p.size < (s.grouped ? s.grouped : s.solid / 4)) small.push_back(i);
    else large.push_back(i);
  }
  // LZMA groups put Windows images after the other files, and a group
  // ends where they begin: a stream that mixes the two learns neither
  // (measured: 35 KB on the benchmark tree), and the x86 filter, chosen
  // per member, then goes over images only.
  const bool lzma = s.grouped != 0;
  std::stable_sort(small.begin(), small.end(), [&](size_t a, size_t b) {
    if (lzma && payloads[a].image != payloads[b].image) return payloads[b].image;
    return GroupKey(payloads[a]) < GroupKey(payloads[b]);
  });

  std::vector<uint32_t> outputOf(payloads.size(), 0);
  uint32_t outputs = 0;
  // The first similar payload whose output is written before this one's.
  auto baseOf = [&](size_t i) -> std::optional<size_t> {
    if (s.similar)
      for (size_t other : payloads[i].similar)
        if (outputOf[other]) return other;
    return std::nullopt;
  };
  size_t groups = 0;
  for (size_t at = 0; at < small.size();) {
    PlannedMember group;
    group.kind = LINE_GROUP;
    group.group = ++groups;
    group.frameName = GroupMemberName(group.group);
    uint64_t total = 0;
    const size_t first = at;
    // The first LZMA group is a quarter of the bound, so that the runtime
    // has its files to write while it decodes the larger ones after it.
    const uint64_t bound = s.grouped && groups == 1 ? s.solid / 4 : s.solid;
    auto take = [&] {
      const PayloadShape &p = payloads[small[at]];
      group.slices.push_back({small[at], 0, p.size, std::nullopt});
      total += p.size;
      ++at;
    };
    while (at < small.size() &&
           (group.slices.empty() ||
            (total + payloads[small[at]].size <= bound &&
             (!lzma || payloads[small[at]].image == payloads[small[at - 1]].image))))
      take();
    if (lzma && groups == 1 && at < small.size() && OneRun(payloads, small, at)) {
      // The first group does not end inside a run of one extension when
      // the run ends within half the bound: it takes the rest of the run.
      size_t end = at;
      uint64_t grown = total;
      while (end < small.size() && OneRun(payloads, small, end) &&
             grown + payloads[small[end]].size <= s.solid / 2)
        grown += payloads[small[end++]].size;
      if (end == small.size() || !OneRun(payloads, small, end))
        while (at < end) take();
    }
    if (lzma && at < small.size() && OneRun(payloads, small, at)) {
      // An LZMA group does not end inside a family of builds of one
      // library where it can end before it.
      const size_t keep = CutAt(payloads, small, first, at);
      group.slices.resize(keep - first);
      at = keep;
    }
    plan.lines.push_back({LINE_GROUP, plan.members.size()});
    for (Slice &slice : group.slices) {
      PlannedLine in{LINE_IN, plan.members.size(), slice.length};
      in.payload = slice.payload;
      slice.base = baseOf(slice.payload);
      if (slice.base) in.like = outputOf[*slice.base];
      plan.lines.push_back(in);
      outputOf[slice.payload] = ++outputs;
    }
    plan.members.push_back(std::move(group));
  }
  for (size_t i : large) {
    const PayloadShape &p = payloads[i];
    const std::optional<size_t> base = baseOf(i);
    uint64_t offset = 0;
    do {
      uint64_t length = s.piece ? std::min(s.piece, p.size - offset) : p.size;
      PlannedMember m;
      m.kind = offset == 0 ? LINE_FILE : LINE_PIECE;
      m.slices.push_back({i, offset, length, base});
      m.frameName = p.name;
      PlannedLine line{offset == 0 ? LINE_FILE : LINE_PIECE,
                       plan.members.size()};
      line.payload = i;
      if (base && offset == 0) line.like = outputOf[*base];
      plan.lines.push_back(line);
      plan.members.push_back(std::move(m));
      offset += length;
    } while (offset < p.size);
    outputOf[i] = ++outputs;
  }
  for (size_t i : shared) {
    PlannedLine same{LINE_SAME};
    same.output = outputOf[*payloads[i].sameAs];
    same.payload = i;
    plan.lines.push_back(same);
    outputOf[i] = ++outputs;
  }
  return plan;
}

}  // namespace tarn
