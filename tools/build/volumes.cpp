// volumes.cpp - cutting the package into volumes and writing its files.
#include "tools/build/volumes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarn {

std::optional<uint64_t> ParseVolumeSize(const std::string &text, std::string *pWhy) {
  // Floppy labels count in units of 1,000 KiB, not in MiB.
  static const struct {
    const char *label;
    uint64_t bytes;
  } kFloppies[] = {{"1.44M", 1474560}, {"2.88M", 2949120}, {"1.2M", 1228800}};
  std::string t = text;
  for (char &ch : t) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  if (t.size() > 1 && t.back() == 'B') t.pop_back();  // "1.44MB", "100KB"
  for (const auto &f : kFloppies)
    if (t == f.label) return f.bytes;
  uint64_t unit = 1;
  if (!t.empty() && (t.back() == 'K' || t.back() == 'M' || t.back() == 'G')) {
    unit = t.back() == 'K' ? 1024 : t.back() == 'M' ? 1024 * 1024 : 1024 * 1024 * 1024;
    t.pop_back();
  }
  auto bad = [&](const std::string &why) {
    *pWhy = "\"" + text + "\" " + why;
    return std::nullopt;
  };
  // Digits, and a fraction only with a unit: 1.5M is 1,572,864 bytes.
  size_t dot = t.find('.');
  std::string whole = t.substr(0, dot),
              fraction = dot == std::string::npos ? "" : t.substr(dot + 1);
  auto digits = [](const std::string &d) {
    return d.find_first_not_of("0123456789") == std::string::npos;
  };
  if (whole.empty() || !digits(whole) || !digits(fraction) ||
      (dot != std::string::npos && (fraction.empty() || unit == 1)))
    return bad(
        "is not a size: give bytes, or a number of K, M or G (1K = 1024 bytes), "
        "or 1.44M for a floppy disk");
  if (whole.size() > 12 || fraction.size() > 9)
    return bad("is larger than 4 GiB - 1, the most a package can hold");
  uint64_t scale = 1;
  for (size_t i = 0; i < fraction.size(); ++i) scale *= 10;
  uint64_t bytes =
      std::stoull(whole) * unit + (fraction.empty() ? 0 : std::stoull(fraction) * unit / scale);
  if (bytes > UINT32_MAX) return bad("is larger than 4 GiB - 1, the most a package can hold");
  return bytes;
}

fs::path VolumeName(const fs::path &package, size_t index) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".w%02zu", index);
  fs::path stem = package;
  stem.replace_extension();
  return stem.string() + suffix;
}

VolumePlan PlanVolumes(uint64_t prefix, const std::vector<MemberPlan> &members, uint64_t split) {
  struct Range {
    uint64_t start, end;  // the member's Deflate data
  };
  std::vector<Range> all, splittable;
  uint64_t at = prefix;
  for (const MemberPlan &m : members) {
    Range r{at + m.framing.size(), at + m.framing.size() + m.DeflateSize()};
    all.push_back(r);
    if (m.splittable && r.end - r.start >= 2) splittable.push_back(r);
    at += m.Stored();
  }
  VolumePlan plan;
  plan.total = at;
  if (split == 0) return plan;

  uint64_t volumeStart = 0;
  while (plan.total - volumeStart > split) {
    uint64_t target = volumeStart + split;
    // The last allowed cut at or before the target, else the first after it.
    uint64_t best = 0;
    for (const Range &r : splittable) {
      uint64_t candidate = std::min(r.end - 1, target);
      if (candidate > r.start && candidate > volumeStart) best = std::max(best, candidate);
    }
    if (!best) {
      for (const Range &r : splittable) {
        uint64_t candidate = std::max({r.start + 1, target + 1, volumeStart + 1});
        if (candidate < r.end && (!best || candidate < best)) best = candidate;
      }
    }
    if (!best) break;  // nothing further may be cut
    uint64_t deflateBefore = 0;
    for (const Range &r : all)
      if (best > r.start) deflateBefore += std::min(best, r.end) - r.start;
    if (TARN_DATA_OFFSET + deflateBefore > UINT32_MAX)
      throw ToolError("the package's stream positions pass 4 GiB; a package cannot be that large");
    plan.cuts.push_back(best);
    plan.bases.push_back(uint32_t(TARN_DATA_OFFSET + deflateBefore));
    volumeStart = best;
  }
  return plan;
}

bool HasVolumeExtension(const fs::path &output) {
  const std::string e = output.extension().string();
  return e.size() == 4 && (e[1] == 'w' || e[1] == 'W') && std::isdigit(static_cast<unsigned char>(e[2])) &&
         std::isdigit(static_cast<unsigned char>(e[3]));
}

std::vector<fs::path> PackageFiles(const fs::path &output, size_t volumes) {
  std::vector<fs::path> files{output};
  for (size_t k = 0; k < volumes; ++k) files.push_back(VolumeName(output, k + 2));
  return files;
}

AtomicOutputs::~AtomicOutputs() {
  if (committed_) return;
  for (Entry &e : entries_) {
    e.fd.Close();
    unlink(e.temp.c_str());
  }
}

int AtomicOutputs::Open(const fs::path &final) {
  std::string pattern;
  FileDescriptor fd(CreateTempBeside(final, pattern));
  entries_.push_back({pattern, final, std::move(fd)});
  // mkstemp makes the file 0600; a package is for others to read.
  if (fchmod(entries_.back().fd.get(), 0644) != 0)
    throw ToolError(ShownPath(final) + ": cannot set the file's permissions: " +
                    std::strerror(errno), kExitUsage);
  return entries_.back().fd.get();
}

void AtomicOutputs::WriteAt(size_t index, uint64_t offset, const uint8_t *p, size_t n) {
  Entry &e = entries_.at(index);
  if (pwrite(e.fd.get(), p, n, off_t(offset)) != ssize_t(n))
    throw ToolError(ShownPath(e.final) + ": cannot write: " + std::strerror(errno), kExitUsage);
}

void AtomicOutputs::Commit() {
  for (Entry &e : entries_)
    if (fsync(e.fd.get()) != 0 || e.fd.Close() != 0)
      throw ToolError(ShownPath(e.final) + ": cannot write: " + std::strerror(errno), kExitUsage);
  for (Entry &e : entries_)
    if (rename(e.temp.c_str(), e.final.c_str()) != 0)
      throw ToolError(ShownPath(e.final) + ": cannot rename into place: " + std::strerror(errno),
                      kExitUsage);
  committed_ = true;
}

void WriteAll(int fd, const uint8_t *p, uint64_t n, const fs::path &name) {
  while (n) {
    ssize_t w = write(fd, p, std::min<uint64_t>(n, 1 << 30));
    if (w <= 0)
      throw ToolError(ShownPath(name) + ": cannot write: " + std::strerror(errno), kExitUsage);
    p += w;
    n -= uint64_t(w);
  }
}

void VolumeWriter::Copy(int from, uint64_t offset, uint64_t n) {
  Bytes buffer(std::min<uint64_t>(n, 1 << 20));
  while (n) {
    uint64_t take = std::min<uint64_t>(n, buffer.size());
    ssize_t r = pread(from, buffer.data(), take, off_t(offset));
    if (r <= 0)
      throw ToolError(ShownPath(files[0]) + ": cannot read back the build's spool file" +
                          (r < 0 ? ": " + std::string(std::strerror(errno)) : ""),
                      kExitUsage);
    Put(buffer.data(), uint64_t(r));
    offset += uint64_t(r);
    n -= uint64_t(r);
  }
}

void VolumeWriter::Put(const uint8_t *p, uint64_t n) {
  while (n) {
    if (fd < 0) fd = outputs.Open(files[current]);
    uint64_t end = current < cuts.size() ? cuts[current] : UINT64_MAX;
    uint64_t take = std::min(n, end - at);
    if (current == 0) firstChecksum.Add(p, take);
    WriteAll(fd, p, take, files[current]);
    p += take;
    n -= take;
    at += take;
    if (at == end) {
      ++current;
      fd = -1;
    }
  }
}

void VolumeWriter::PatchFirstChecksum(uint64_t field) {
  uint8_t value[4];
  Put32(value, firstChecksum.Value());
  outputs.WriteAt(0, field, value, sizeof value);
}

void RemoveStaleVolumes(const fs::path &output, size_t first, bool quiet) {
  for (size_t k = first;; ++k) {
    fs::path stale = VolumeName(output, k);
    std::error_code ec;
    if (!fs::is_regular_file(stale, ec)) break;
    if (!fs::remove(stale, ec))
      throw ToolError(ShownPath(stale) +
                      ": cannot remove this volume of an earlier build: " + ec.message(), kExitUsage);
    if (!quiet)
      std::fprintf(stderr,
                   "tarn: removed %s, a volume of an earlier build that this build does not "
                   "write\n",
                   stale.string().c_str());
  }
}

}  // namespace tarn
