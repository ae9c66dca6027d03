// build.cpp - `tarn build`: compress the members, lay out the package, cut
// it into volumes and write it atomically.
#include "tools/build.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

#include "tools/header.h"
#include "tools/parallel.h"
#include "tools/payload_files.h"
#include "tools/pe_check.h"
#include "tools/pe_image.h"
#include "tools/script.h"
#include "tools/stub_resources.h"
#include "tools/splash.h"
#include "tools/text_encoding.h"

namespace tarn {
namespace {

constexpr uint64_t kProgressThreshold = 16 << 20;
constexpr uint64_t kMemberLimit = UINT32_MAX;

uint32_t Crc(const Bytes &data) { return uint32_t(crc32(0, data.data(), uInt(data.size()))); }

// A bar on stderr while large inputs are compressed, by the input bytes
// that all workers together have compressed; silent otherwise.
struct Progress {
  bool shown = false;
  uint64_t total = 0;
  std::atomic<uint64_t> done{0};
  int lastPercent = -1;
  void Show(const std::string &label) {
    if (!shown) return;
    uint64_t now = std::min(done.load(), total);
    int percent = total ? int(now * 100 / total) : 100;
    if (percent == lastPercent) return;
    lastPercent = percent;
    std::fprintf(stderr, "\r[%-40.*s] %3d%% %-24.24s", percent * 40 / 100,
                 "########################################", percent, label.c_str());
    std::fflush(stderr);
  }
  void End() {
    if (shown) std::fprintf(stderr, "\r%80s\r", "");
  }
};

// Files written under temporary names and renamed into place only when
// everything has been written, so a failed build leaves nothing behind.
struct AtomicOutputs {
  struct Entry {
    std::string temp;
    fs::path final;
    int fd;
  };
  std::vector<Entry> entries;
  bool committed = false;

  int Open(const fs::path &final) {
    std::string pattern;
    int fd = CreateTempBeside(final, pattern);
    fchmod(fd, 0644);
    entries.push_back({pattern, final, fd});
    return fd;
  }
  void Commit() {
    for (Entry &e : entries) {
      if (fsync(e.fd) != 0 || close(e.fd) != 0)
        throw ToolError(ShownPath(e.final) + ": cannot write: " + std::strerror(errno), kExitUsage);
      e.fd = -1;
    }
    for (Entry &e : entries)
      if (rename(e.temp.c_str(), e.final.c_str()) != 0)
        throw ToolError(ShownPath(e.final) + ": cannot rename into place: " + std::strerror(errno),
                        kExitUsage);
    committed = true;
  }
  ~AtomicOutputs() {
    if (committed) return;
    for (Entry &e : entries) {
      if (e.fd >= 0) close(e.fd);
      unlink(e.temp.c_str());
    }
  }
};

void WriteAll(int fd, const uint8_t *p, uint64_t n, const fs::path &name) {
  while (n) {
    ssize_t w = write(fd, p, std::min<uint64_t>(n, 1 << 30));
    if (w <= 0)
      throw ToolError(ShownPath(name) + ": cannot write: " + std::strerror(errno), kExitUsage);
    p += w;
    n -= uint64_t(w);
  }
}

// The byte stream of the package, written across the volume files.
struct VolumeWriter {
  AtomicOutputs &outputs;
  std::vector<fs::path> files;
  std::vector<uint64_t> cuts;
  size_t current = 0;
  uint64_t at = 0;  // global offset
  int fd = -1;
  PeChecksum firstChecksum;  // of the first file, the one that is an image

  void Put(const Bytes &data) { Put(data.data(), data.size()); }
  // `n` bytes of the file `from` at `offset`, in slices.
  void Copy(int from, uint64_t offset, uint64_t n) {
    Bytes buffer(std::min<uint64_t>(n, 1 << 20));
    while (n) {
      uint64_t take = std::min<uint64_t>(n, buffer.size());
      ssize_t r = pread(from, buffer.data(), take, off_t(offset));
      if (r <= 0) throw ToolError(ShownPath(files[0]) + ": cannot read back the build's spool file");
      Put(buffer.data(), uint64_t(r));
      offset += uint64_t(r);
      n -= uint64_t(r);
    }
  }
  void Put(const uint8_t *p, uint64_t n) {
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
};

std::string FrameName(const std::string &name) {
  std::string s = name;
  for (char &ch : s)
    if (ch == '\\') ch = '/';  // ZIP names use forward slashes
  return s;
}

// Why the sample runtime could not take `target` as its folder, or "":
// it must be a full path (a drive and a root, or a share), or begin with an
// environment variable that the runtime expands on the machine.
std::string TargetProblem(const std::string &target) {
  auto slash = [](char ch) { return ch == '\\' || ch == '/'; };
  const bool letter = std::isalpha(static_cast<unsigned char>(target[0])) != 0;
  if (target.size() >= 3 && letter && target[1] == ':' && slash(target[2])) return "";
  if (target.size() >= 3 && slash(target[0]) && slash(target[1]) && !slash(target[2])) return "";
  if (target[0] == '%' && target.find('%', 1) != std::string::npos) return "";
  std::string example = target;
  while (!example.empty() && (slash(example[0]) || example[0] == '.')) example.erase(0, 1);
  if (example.size() >= 2 && example[1] == ':') example.erase(0, 2);
  return "is relative, and would depend on where the package runs; give a full path such as "
         "C:\\" + example + ", or begin it with an environment variable, as in %ProgramFiles%\\" +
         example;
}

void CheckConfig(const BuildConfig &c) {
  for (const auto &[option, value] : {std::pair{"--product-version", &c.version.productVersion},
                                      std::pair{"--file-version", &c.version.fileVersion}})
    if (*value && !ParseVersionNumbers(**value))
      throw ToolError(std::string(option) + ": \"" + **value +
                      "\" is not a version of one to four dotted numbers from 0 to 65535", kExitUsage);
  if (c.output.empty())
    throw ToolError("no output file: give -o or \"output\" in the manifest", kExitUsage);
  if (c.runtimeBits & TARN_STUB_FLAG_BITS)
    throw ToolError("the runtime's flag bits " + Hex32(c.runtimeBits) +
                        " include bits the stub "
                        "acts on (" +
                        Hex32(c.runtimeBits & TARN_STUB_FLAG_BITS) + "); set those by name",
                    kExitUsage);
  if (c.compression.compressor == Compressor::Zlib && c.compression.level > 9)
    throw ToolError("zlib compresses at levels 0 to 9, not " + std::to_string(c.compression.level),
                    kExitUsage);
  if (c.compression.level > 12)
    throw ToolError("the compression level must be 0 to 12", kExitUsage);
  if (c.script &&
      (c.target || c.restart || c.command || c.commandWhenSilent || c.exitCode || c.pauseMs))
    throw ToolError(
        "target, restart, command, exit and pause belong to the script the build writes; "
        "with a script given as is, put them in it",
        kExitUsage);
  if (!c.script && !c.target)
    throw ToolError(
        "no script: give a script file, or a target folder (and payloads) for the "
        "sample runtime's script",
        kExitUsage);
  if (c.command && c.command->size() >= TARN_COMMAND_SIZE)
    throw ToolError("the follow-up command has " + std::to_string(c.command->size()) +
                        " characters; at most " + std::to_string(TARN_COMMAND_SIZE - 1) + " fit",
                    kExitUsage);
  if (c.command && c.command->empty())
    throw ToolError("the follow-up command is empty", kExitUsage);
  if (c.command && c.command->find_first_of("\r\n") != std::string::npos)
    throw ToolError("the follow-up command must be one line", kExitUsage);
  if (c.command) RequireUtf8(*c.command, "the follow-up command");
  // The sample runtime refuses a whole script for one name it cannot use
  // safely, so such a package is refused here, with the reason.  Its path
  // limits count UTF-16 units, as the wide-character calls it makes do.
  size_t longest = 0;
  for (const PayloadSpec &p : c.payloads) {
    if (p.name.size() > 65535)
      throw ToolError(ShownPath(p.file) + ": the payload name is too long", kExitUsage);
    if (c.script) continue;  // another runtime's names are its own business
    RequireUtf8(p.name, ShownPath(p.file) + ": the payload name");
    std::string why = ScriptNameProblem(ScriptName(p.name), true);
    if (!why.empty())
      throw ToolError(ShownPath(p.file) + ": the sample runtime cannot use the payload name \"" +
                      p.name + "\": " + why, kExitUsage);
    longest = std::max(longest, Utf16Length(p.name));
  }
  if (!c.script) CheckPayloadCollisions(c.payloads);
  if (!c.script && c.payloads.empty() && !c.noPayloads)
    throw ToolError("no payloads: give --payload (a file, a folder or a pattern), or "
                    "--no-payloads for a package that installs nothing",
                    kExitUsage);
  if (c.target) {
    bool control = false;
    for (unsigned char ch : *c.target) control |= ch < 0x20;
    if (c.target->empty() || control)
      throw ToolError("the target folder must be one non-empty line without control characters",
                      kExitUsage);
    RequireUtf8(*c.target, "the target folder");
    std::string why = TargetProblem(*c.target);
    if (!why.empty()) throw ToolError("the target folder \"" + *c.target + "\" " + why, kExitUsage);
    const size_t target = Utf16Length(*c.target);
    if (target >= TARN_SCRIPT_PATH_SIZE)
      throw ToolError("the target folder has " + std::to_string(target) +
                      " characters; the sample runtime takes at most " +
                      std::to_string(TARN_SCRIPT_PATH_SIZE - 1), kExitUsage);
    if (!c.payloads.empty() && target + 1 + longest >= TARN_SCRIPT_PATH_SIZE)
      throw ToolError("the target folder and the longest payload name make a path of " +
                      std::to_string(target + 1 + longest) +
                      " characters; the sample runtime builds paths of at most " +
                      std::to_string(TARN_SCRIPT_PATH_SIZE - 1), kExitUsage);
  }
  if (c.split && !c.script) {
    std::string volume = VolumeName(c.output, 2).filename().string();
    std::string why = ScriptNameProblem(volume, false);
    if (!why.empty())
      throw ToolError(ShownPath(c.output) + ": the sample runtime cannot open the volume \"" + volume +
                          "\": " + why,
                      kExitUsage);
  }
}

Bytes LoadStub(const fs::path &stub) {
  Bytes data = ReadWholeFile(stub, "stub", uint64_t(1) << 30);
  if (data.size() > TARN_DATA_OFFSET)
    throw ToolError(ShownPath(stub) + ": the stub has " + std::to_string(data.size()) +
                    " bytes, more than the data offset " + Hex32(TARN_DATA_OFFSET) + " (" +
                    std::to_string(TARN_DATA_OFFSET) + ") leaves room for");
  data.resize(TARN_DATA_OFFSET, 0);
  return data;
}

// Sets the stub's resources as the build asks: the manifest's execution
// level (the author's, else the one the target calls for), the author's
// version block and icon.  Returns the lines the summary tells of them.  A
// stub whose resources cannot be rewritten (not one of this project's) is
// left as it is unless something was asked of them.
std::vector<std::string> PrepareStubResources(const BuildConfig &c, Bytes &stub) {
  std::vector<std::string> report;
  StubResourceRequest request;
  std::string why = "--execution-level";
  request.executionLevel =
      c.executionLevel ? *c.executionLevel : ChooseExecutionLevel(c.script ? std::nullopt : c.target, why);
  request.version = c.version;
  request.icon = c.icon;
  const std::string what = ShownPath(*c.stub);
  bool asked = c.executionLevel || c.version.Any() || c.icon;
  bool rewritable = true, manifest = false;
  try {
    FindResourceRoom(stub, TARN_DATA_OFFSET, what);
    for (const Resource &r : ReadResources(stub, what)) manifest |= r.type == kResourceManifest;
  } catch (const ToolError &) {
    if (asked) throw;
    rewritable = false;
  }
  if (!rewritable) return report;
  if (!manifest && !c.executionLevel) {
    // Nothing to set the level in, and nobody asked for one.
    request.executionLevel.clear();
    if (!c.version.Any() && !c.icon) return report;
  }
  ApplyStubResources(stub, request, TARN_DATA_OFFSET, what, report);
  if (!request.executionLevel.empty())
    report.insert(report.begin(), "execution level " + request.executionLevel + " (" +
                                      (c.executionLevel ? "given" : "chosen: " + why) + ")");
  stub.resize(TARN_DATA_OFFSET, 0);
  return report;
}

void PrintSummary(const BuildConfig &c, const std::vector<MemberPlan> &members,
                  const VolumePlan &plan, const std::vector<fs::path> &files, uint64_t first,
                  const std::vector<std::string> &resources) {
  std::printf("%s: %" PRIu64 " bytes, flags %s, %zu members\n", c.output.string().c_str(), first,
              Hex32(c.FlagsWord()).c_str(), members.size());
  std::printf("  stub file    %s\n  runtime file %s\n", c.stub->string().c_str(),
              c.runtime->string().c_str());
  for (const std::string &line : resources) std::printf("  %s\n", line.c_str());
  for (const MemberPlan &m : members)
    std::printf("  %-12s stored %10" PRIu64 "  decoded %10" PRIu64 "  crc %08" PRIx32 "\n",
                m.label.c_str(), m.Stored(), m.decoded, m.crc);
  for (size_t k = 0; k < plan.cuts.size(); ++k) {
    uint64_t end = k + 1 < plan.cuts.size() ? plan.cuts[k + 1] : plan.total;
    std::printf("volume %s: base %" PRIu32 ", %" PRIu64 " bytes\n",
                files[k + 1].string().c_str(), plan.bases[k], end - plan.cuts[k]);
  }
}

// The payloads' Deflate data while the build runs: a file beside the
// output (not in a temporary folder that may live in memory), unlinked at
// once, so that it goes away with the process.
struct Spool {
  int fd = -1;
  uint64_t size = 0;
  explicit Spool(const fs::path &output) {
    std::string path;
    fd = CreateTempBeside(output, path);
    unlink(path.c_str());
  }
  ~Spool() { close(fd); }
  uint64_t Append(const Bytes &data) {
    uint64_t at = size;
    WriteAll(fd, data.data(), data.size(), "the build's spool file");
    size += data.size();
    return at;
  }
};

// A payload file open for reading, closed with it.
struct PayloadReader {
  int fd;
  explicit PayloadReader(const fs::path &file) : fd(open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd < 0) throw ToolError(ShownPath(file) + ": cannot open payload: " + std::strerror(errno));
  }
  ~PayloadReader() { close(fd); }
  PayloadReader(const PayloadReader &) = delete;
  PayloadReader &operator=(const PayloadReader &) = delete;
  // Up to `length` bytes from `offset` into `out`; how many there were.
  uint64_t ReadAt(uint64_t offset, uint64_t length, uint8_t *out) const {
    uint64_t done = 0;
    while (done < length) {
      ssize_t r = pread(fd, out + done, std::min<uint64_t>(length - done, 1 << 30), off_t(offset + done));
      if (r <= 0) break;
      done += uint64_t(r);
    }
    return done;
  }
};

// The bytes of `slices` of the payload files, one after the other; a slice
// with a base as its difference from the base's bytes at the same offsets.
Bytes ReadSlices(const std::vector<PayloadSpec> &payloads, const std::vector<Slice> &slices) {
  uint64_t total = 0;
  for (const Slice &slice : slices) total += slice.length;
  Bytes data(total);
  uint64_t at = 0;
  for (const Slice &slice : slices) {
    const fs::path &file = payloads[slice.payload].file;
    if (PayloadReader(file).ReadAt(slice.offset, slice.length, data.data() + at) != slice.length)
      throw ToolError(ShownPath(file) + ": the payload changed while the build read it");
    if (slice.base) {
      // The base in chunks, so that a job holds no second copy of its input.
      PayloadReader base(payloads[*slice.base].file);
      Bytes chunk(std::min<uint64_t>(slice.length, 1 << 16));
      for (uint64_t done = 0; done < slice.length;) {
        uint64_t n = base.ReadAt(slice.offset + done,
                                 std::min<uint64_t>(chunk.size(), slice.length - done), chunk.data());
        for (uint64_t i = 0; i < n; ++i) data[at + done + i] = uint8_t(data[at + done + i] - chunk[i]);
        if (n < chunk.size()) break;  // past the base's end the bytes stand
        done += n;
      }
    }
    at += slice.length;
  }
  return data;
}

// A whole file's CRC-32, read in slices.
uint32_t FileCrc(const fs::path &file) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ToolError(ShownPath(file) + ": cannot open payload: " + std::strerror(errno));
  Bytes buffer(1 << 20);
  uLong crc = crc32(0, nullptr, 0);
  ssize_t r;
  while ((r = read(fd, buffer.data(), buffer.size())) > 0) crc = crc32(crc, buffer.data(), uInt(r));
  close(fd);
  return uint32_t(crc);
}

bool SameContents(const fs::path &a, const fs::path &b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::vector<char> p(1 << 16), q(1 << 16);
  while (x && y) {
    x.read(p.data(), std::streamsize(p.size()));
    y.read(q.data(), std::streamsize(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin()))
      return false;
  }
  return !x && !y;
}

// Marks each non-empty payload whose content an earlier one has: only
// files of a length another shares are read, and a CRC-32 match is
// confirmed byte by byte.
void FindSharedContents(const std::vector<PayloadSpec> &payloads,
                        std::vector<PayloadShape> &shapes) {
  std::map<uint64_t, std::vector<size_t>> bySize;
  for (size_t i = 0; i < shapes.size(); ++i)
    if (shapes[i].size) bySize[shapes[i].size].push_back(i);
  for (const auto &[size, same] : bySize) {
    if (same.size() < 2) continue;
    std::vector<uint32_t> crcs;
    for (size_t i : same) crcs.push_back(FileCrc(payloads[i].file));
    for (size_t a = 1; a < same.size(); ++a)
      for (size_t b = 0; b < a; ++b)
        if (!shapes[same[b]].sameAs && crcs[a] == crcs[b] &&
            SameContents(payloads[same[a]].file, payloads[same[b]].file)) {
          shapes[same[a]].sameAs = same[b];
          break;
        }
  }
}

// How many bytes two files of `size` bytes have equal at the same offsets,
// or nothing as soon as more than `differing` differ.
std::optional<uint64_t> EqualBytes(const fs::path &a, const fs::path &b, uint64_t size,
                                   uint64_t differing) {
  constexpr uint64_t kChunk = 1 << 16;
  Bytes x(kChunk), y(kChunk);
  PayloadReader ra(a), rb(b);
  uint64_t unequal = 0;
  for (uint64_t at = 0; at < size; at += kChunk) {
    uint64_t n = std::min(kChunk, size - at);
    auto read = [&](const PayloadReader &r, const fs::path &file, Bytes &out) {
      if (r.ReadAt(at, n, out.data()) != n)
        throw ToolError(ShownPath(file) + ": the payload changed while the build read it");
    };
    read(ra, a, x);
    read(rb, b, y);
    for (uint64_t i = 0; i < n; ++i) unequal += x[i] != y[i];
    if (unequal > differing) return std::nullopt;
  }
  return size - unequal;
}

// Lists for each payload (not a copy, at least kSimilarMinimum bytes) the
// others of its length whose bytes agree at 7 of 8 offsets or more, the
// most alike first: builds of one library for several versions differ
// only in some addresses and numbers, and their difference compresses to
// a few percent of either.  Each is compared with the kSimilarWindow
// payloads of its length listed before it.
void FindSimilarContents(const std::vector<PayloadSpec> &payloads,
                         std::vector<PayloadShape> &shapes) {
  constexpr uint64_t kSimilarMinimum = 4096;
  constexpr size_t kSimilarWindow = 8;
  std::map<uint64_t, std::vector<size_t>> bySize;
  for (size_t i = 0; i < shapes.size(); ++i)
    if (shapes[i].size >= kSimilarMinimum && !shapes[i].sameAs) bySize[shapes[i].size].push_back(i);
  for (const auto &[size, same] : bySize) {
    std::vector<std::vector<std::pair<uint64_t, size_t>>> alike(same.size());
    for (size_t a = 1; a < same.size(); ++a)
      for (size_t b = a > kSimilarWindow ? a - kSimilarWindow : 0; b < a; ++b)
        if (auto equal = EqualBytes(payloads[same[a]].file, payloads[same[b]].file, size, size / 8)) {
          alike[a].push_back({*equal, same[b]});
          alike[b].push_back({*equal, same[a]});
        }
    for (size_t a = 0; a < same.size(); ++a) {
      std::sort(alike[a].begin(), alike[a].end(), [](const auto &x, const auto &y) {
        return x.first != y.first ? x.first > y.first : x.second < y.second;
      });
      for (const auto &[equal, other] : alike[a]) shapes[same[a]].similar.push_back(other);
    }
  }
}

// An earlier build of the same output may have written more volumes than
// this one: those left would be taken for part of the new package.  They
// are removed, from volume `first` on for as long as they follow in order.
void RemoveStaleVolumes(const BuildConfig &c, size_t first) {
  for (size_t k = first;; ++k) {
    fs::path stale = VolumeName(c.output, k);
    std::error_code ec;
    if (!fs::is_regular_file(stale, ec)) break;
    if (!fs::remove(stale, ec))
      throw ToolError(ShownPath(stale) +
                      ": cannot remove this volume of an earlier build: " + ec.message());
    if (!c.quiet)
      std::fprintf(stderr,
                   "tarn: removed %s, a volume of an earlier build that this build does not "
                   "write\n",
                   stale.string().c_str());
  }
}

// CRC-32 of the package's bytes [from, from + n), which lie past the header:
// in the members' framing, Deflate data (in memory, or in the spool file
// `spoolFd`) and trailers, which follow one another from `prefix` on.
uint32_t StreamCrc(uint64_t prefix, const std::vector<MemberPlan> &members, int spoolFd,
                   uint64_t from, uint64_t n) {
  uLong crc = crc32(0, nullptr, 0);
  uint64_t at = prefix;
  auto add = [&](uint64_t size, auto &&bytesAt) {
    uint64_t start = std::max(at, from), end = std::min(at + size, from + n);
    if (start < end) crc = crc32(crc, bytesAt(start - at, end - start), uInt(end - start));
    at += size;
  };
  Bytes buffer;
  for (const MemberPlan &m : members) {
    add(m.framing.size(), [&](uint64_t o, uint64_t) { return m.framing.data() + o; });
    add(m.DeflateSize(), [&](uint64_t o, uint64_t k) -> const uint8_t * {
      if (!m.spoolAt) return m.deflate.data() + o;
      buffer.resize(k);
      if (pread(spoolFd, buffer.data(), k, off_t(*m.spoolAt + o)) != ssize_t(k))
        throw ToolError("cannot read back the build's spool file");
      return buffer.data();
    });
    add(m.trailer.size(), [&](uint64_t o, uint64_t) { return m.trailer.data() + o; });
  }
  return uint32_t(crc);
}

MemberPlan EmptyMember(const std::string &label) {
  MemberPlan m;
  m.label = label;
  return m;
}

}  // namespace

MemberPlan FrameMember(const std::string &label, Bytes deflate, uint32_t crc, uint64_t decoded,
                       const std::string &name, bool framed) {
  MemberPlan m = FrameMember(label, deflate.size(), crc, decoded, name, framed);
  m.deflate = std::move(deflate);
  return m;
}

MemberPlan FrameMember(const std::string &label, uint64_t deflateSize, uint32_t crc,
                       uint64_t decoded, const std::string &name, bool framed) {
  MemberPlan m;
  m.label = label;
  m.crc = crc;
  m.decoded = decoded;
  if (framed) {
    Bytes &h = m.framing;
    Append32(h, TARN_LOCAL_SIGNATURE);
    Append16(h, 20);          // version needed: 2.0, Deflate
    Append16(h, 0);           // general purpose flags
    Append16(h, 8);           // method: Deflate
    Append16(h, 0);           // time 00:00:00
    Append16(h, 0x21);        // date 1980-01-01
    Append32(h, crc);
    Append32(h, uint32_t(deflateSize));
    Append32(h, uint32_t(decoded));
    Append16(h, uint16_t(name.size()));
    Append16(h, 0);  // no extra field: the stub would not skip one
    assert(h.size() == TARN_LOCAL_HEADER_SIZE);
    h.insert(h.end(), name.begin(), name.end());
  } else {
    Append32(m.trailer, crc);
  }
  return m;
}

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

namespace {

// `name` next to the tool, in ../share/tarn/, then at `inBuildTree` (relative
// to the tool's folder).
fs::path FindShipped(const std::string &name, const fs::path &inBuildTree,
                     std::vector<fs::path> *pTried) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  fs::path dir = self.parent_path();
  for (fs::path candidate : {dir / name, dir / ".." / "share" / "tarn" / name, dir / inBuildTree}) {
    candidate = candidate.lexically_normal();
    if (pTried) pTried->push_back(candidate);
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return {};
}

// The shipped file, or a usage error that lists where it was looked for.
fs::path FindShippedOrFail(fs::path (*find)(std::vector<fs::path> *), const std::string &what,
                           const std::string &option) {
  std::vector<fs::path> tried;
  fs::path found = find(&tried);
  if (found.empty()) {
    std::string list;
    for (const fs::path &p : tried) list += (list.empty() ? "" : ", ") + p.string();
    throw ToolError("no " + what + " found (looked at " + list + "); give " + option, kExitUsage);
  }
  return found;
}

}  // namespace

fs::path FindDefaultStub(std::vector<fs::path> *pTried) {
  return FindShipped("stub.exe", fs::path("..") / "win32" / "stub.exe", pTried);
}

fs::path FindDefaultRuntime(std::vector<fs::path> *pTried) {
  return FindShipped("runtime.dll", fs::path("..") / "win32" / "runtime" / "runtime.dll", pTried);
}

// A difference from a nearly equal file is not always smaller: in a solid
// group the file may compress better as itself beside its neighbours
// (measured: 5,472 bytes lost on a .NET runtime's DLL).  Each member that
// holds differences was also made from the files as they are (wholeMembers);
// per group, and per file over all its pieces, the smaller is kept.  The
// members and their "lzma" lines are replaced where the whole files win;
// the result says, per plan line, whether its "like" stays.
static std::vector<bool> KeepSmallerOfLike(const PayloadPlan &plan, const std::vector<bool> &based,
                                           std::vector<MemberPlan> &members,
                                           std::vector<MemberPlan> &wholeMembers,
                                           std::vector<std::optional<RuntimeScript::Lzma>> &lzmaLines,
                                           std::vector<std::optional<RuntimeScript::Lzma>> &wholeLzma) {
  std::vector<bool> kept(plan.lines.size(), true);
  // The units that decide together: a group member, or a file's members.
  std::vector<std::vector<size_t>> units;  // member indexes
  std::vector<size_t> unitOf(plan.lines.size(), SIZE_MAX);
  for (size_t i = 0; i < plan.lines.size(); ++i) {
    const PlannedLine &line = plan.lines[i];
    if (line.kind == PlannedLine::kGroup || line.kind == PlannedLine::kFile)
      units.push_back({line.member});
    else if (line.kind == PlannedLine::kPiece)
      units.back().push_back(line.member);
    if (line.kind != PlannedLine::kSame && !units.empty()) unitOf[i] = units.size() - 1;
  }
  std::vector<bool> whole(units.size(), false);
  for (size_t u = 0; u < units.size(); ++u) {
    uint64_t differences = 0, asTheyAre = 0;
    bool any = false;
    for (size_t k : units[u]) {
      any |= based[k];
      differences += members[3 + k].Stored();
      asTheyAre += based[k] ? wholeMembers[k].Stored() : members[3 + k].Stored();
    }
    if (!any || asTheyAre >= differences) continue;
    whole[u] = true;
    for (size_t k : units[u])
      if (based[k]) {
        members[3 + k] = std::move(wholeMembers[k]);
        lzmaLines[k] = wholeLzma[k];
      }
  }
  for (size_t i = 0; i < plan.lines.size(); ++i)
    if (unitOf[i] != SIZE_MAX && whole[unitOf[i]]) kept[i] = false;
  return kept;
}

// The payloads' codec: the author's, else LZMA when the runtime decodes it
// and reads the script the tool writes (a "--level 0" package stores its
// payloads as Deflate's stored blocks); LZMA is refused where the runtime
// could not read it.
static Codec ChoosePayloadCodec(const BuildConfig &c, const Bytes &runtime) {
  const bool decodes = !c.script && RuntimeDecodesLzma(runtime);
  if (!c.codec) return decodes && c.compression.level != 0 ? Codec::Lzma : Codec::Deflate;
  if (*c.codec == Codec::Lzma && c.script)
    throw ToolError("--codec lzma: a package with its own script (--script) has Deflate payloads; "
                    "the script would have to say which members are LZMA",
                    kExitUsage);
  if (*c.codec == Codec::Lzma && !decodes)
    throw ToolError("--codec lzma: " + ShownPath(*c.runtime) +
                        " does not say that it decodes LZMA payloads (the sample runtime does); "
                        "use --codec deflate",
                    kExitUsage);
  return *c.codec;
}

int RunBuild(BuildConfig c) {
  for (const std::string &note : c.notes)
    if (!c.quiet) std::fprintf(stderr, "tarn: note: %s\n", note.c_str());
  CheckConfig(c);
  const bool framed = c.framed;
  // The shipped stub and sample runtime unless others are given.
  if (!c.stub) c.stub = FindShippedOrFail(FindDefaultStub, "stub.exe", "--stub");
  if (!c.runtime) c.runtime = FindShippedOrFail(FindDefaultRuntime, "runtime.dll", "--runtime");
  Bytes stub = LoadStub(*c.stub);
  std::vector<std::string> resourceReport = PrepareStubResources(c, stub);

  // Inputs first: every missing or unfit file is reported before any work.
  PackageHeader header;
  header.text = MakeTextBlock(c.face, c.title, c.message, c.charSet);
  Bytes splash;
  if (c.splash) {
    SplashSettings settings;
    settings.background = c.splashBackground;
    settings.colours = c.splashColours;
    // The stub paints the gradient with the splash palette selected only
    // when the splash opens, which bit 30 prevents.
    if (!c.noGradient && !c.noSplash) settings.gradient = c.gradient;
    Splash made = MakeSplash(ReadWholeFile(*c.splash, "splash file"), ShownPath(*c.splash), settings);
    for (const std::string &note : made.notes)
      if (!c.quiet) std::fprintf(stderr, "tarn: warning: %s\n", note.c_str());
    splash = std::move(made.dib);
  }
  Bytes runtime = ReadWholeFile(*c.runtime, "runtime", kMemberLimit);
  if (!c.allowAnyRuntime) {
    std::string why = CheckRuntimeImage(runtime);
    if (!why.empty())
      throw ToolError(ShownPath(*c.runtime) + ": the runtime is " + why +
                      " (the stub loads a 32-bit DLL and calls its OrcaMain; "
                      "--allow-any-runtime builds anyway)");
  }
  Bytes givenScript;
  if (c.script) {
    givenScript = ReadWholeFile(*c.script, "script", kMemberLimit);
    // One in the sample runtime's format is refused as the runtime would
    // refuse it; another runtime's script is stored as it is.
    ParseScript(std::string(givenScript.begin(), givenScript.end()), ShownPath(*c.script));
  }
  // How the payloads become members: the sample runtime's script can say
  // that files share a member, or that a member holds several files or
  // part of one; a script of another runtime gets one member per payload.
  PackSettings pack = c.pack;
  const Codec codec = ChoosePayloadCodec(c, runtime);
  if (codec == Codec::Lzma) {
    if (!c.solidGiven) pack.solid = kLzmaSolidDefault;
    if (!c.pieceGiven) pack.piece = kLzmaPieceDefault;
    pack.grouped = pack.solid;
  }
  if (c.script) pack = PackSettings{0, 0, false, false};
  std::vector<PayloadShape> shapes;
  for (const PayloadSpec &p : c.payloads) {
    PayloadShape shape;
    shape.name = ScriptName(p.name);
    shape.size = FileLength(p.file, "payload");
    if (!pack.piece && shape.size > kMemberLimit)
      throw ToolError(ShownPath(p.file) + ": the payload does not fit in a member of 4 GiB");
    shapes.push_back(shape);
  }
  if (pack.dedup) FindSharedContents(c.payloads, shapes);
  if (pack.similar) FindSimilarContents(c.payloads, shapes);
  const PayloadPlan payloadPlan = PlanPayloads(shapes, pack);

  uint64_t total = splash.size() + runtime.size();
  // A member that holds differences ("like") is also made from the files
  // as they are; the smaller is kept (see KeepSmallerOfLike).
  std::vector<bool> based(payloadPlan.members.size());
  for (size_t k = 0; k < payloadPlan.members.size(); ++k)
    for (const Slice &slice : payloadPlan.members[k].slices) {
      total += slice.length;
      if (slice.base) based[k] = true;
    }
  for (size_t k = 0; k < payloadPlan.members.size(); ++k)
    if (based[k])
      for (const Slice &slice : payloadPlan.members[k].slices) total += slice.length;
  Progress progress;
  progress.shown = !c.quiet && isatty(2) && total >= kProgressThreshold;
  progress.total = total;

  // Members are compressed side by side.  Each result is filed under its
  // member as soon as it is ready, the payloads' Deflate data into the
  // spool file (in the order they finish; each member keeps its place), so
  // that memory holds only the running jobs, and the package, written in
  // member order, is the same for any number of workers.
  unsigned workers = c.jobs ? c.jobs : DefaultWorkers();
  if (codec == Codec::Lzma) {
    // LZMA jobs take some 130 MB each at 8 MiB groups (measured: 1.1 GB at
    // -j 15, 134 MB at -j 1): no more of them run than half the machine's
    // memory holds.  The package is the same for any number.
    const uint64_t unit = std::max(pack.solid, pack.piece);
    const uint64_t perJob = LzmaJobMemory(unit ? unit : kLzmaDictionaryBound);
    const uint64_t memory = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
    const uint64_t fits = std::max<uint64_t>(1, memory / 2 / perJob);
    if (workers > fits) {
      if (!c.quiet)
        std::fprintf(stderr, "tarn: note: %u LZMA jobs at a time, not %u: each needs about %" PRIu64
                     " MB and the machine has %" PRIu64 " MB\n", unsigned(fits), workers,
                     perJob >> 20, memory >> 20);
      workers = unsigned(fits);
    }
  }
  // Buffers of a megabyte and more straight from the system and back to it
  // when freed: glibc would otherwise raise its threshold as they are
  // freed and keep later ones in every worker's arena, resident.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  Spool spool(c.output);
  std::vector<MemberPlan> members(3 + payloadPlan.members.size());
  std::vector<std::optional<RuntimeScript::Lzma>> lzmaLines(payloadPlan.members.size());
  std::vector<MemberPlan> wholeMembers(payloadPlan.members.size());
  std::vector<std::optional<RuntimeScript::Lzma>> wholeLzma(payloadPlan.members.size());
  {
    // A running job holds its input and its Deflate data; one that waits
    // to start holds nothing yet, so twice as many jobs as workers are let
    // in, and a worker that finishes finds its next job at once.
    JobPool pool(workers, 2 * size_t(workers), [&] { progress.Show("compressing"); });
    auto submit = [&](std::function<Bytes()> input, std::function<void(CompressedPart &&)> done,
                      Codec partCodec = Codec::Deflate, bool x86 = false) {
      pool.Submit(
          [&progress, &c, input, partCodec, x86] {
            uint64_t counted = 0;
            auto count = [&](uint64_t now) {
              progress.done += now - counted;
              counted = now;
            };
            CompressedPart part = partCodec == Codec::Lzma
                                      ? CompressLzmaPart(input(), x86, c.compression.level, count)
                                      : CompressPart(input(), c.compression, count);
            progress.done += part.decoded - counted;
            return part;
          },
          std::move(done));
    };
    auto splashData = std::make_shared<Bytes>(std::move(splash));
    auto runtimeData = std::make_shared<Bytes>(std::move(runtime));
    const std::string splashName = c.splash ? c.splash->filename().string() : "splash.bmp";
    const std::string runtimeName = c.runtime->filename().string();
    if (c.splash)
      submit([splashData] { return *splashData; }, [&](CompressedPart &&part) {
        members[0] = FrameMember("splash", std::move(part.deflate), part.crc, part.decoded,
                                 splashName, framed);
      });
    else
      members[0] = EmptyMember("splash");  // absent: stored length 0
    members[1] = EmptyMember("script");    // filled below
    submit([runtimeData] { return std::move(*runtimeData); }, [&](CompressedPart &&part) {
      members[2] = FrameMember("runtime", std::move(part.deflate), part.crc, part.decoded,
                               runtimeName, framed);
    });
    // The largest members start first, so that the last to finish is a
    // small one and no worker idles long at the end.
    std::vector<size_t> starts(payloadPlan.members.size());
    std::vector<uint64_t> lengths(starts.size());
    for (size_t k = 0; k < starts.size(); ++k) {
      starts[k] = k;
      for (const Slice &slice : payloadPlan.members[k].slices) lengths[k] += slice.length;
    }
    std::stable_sort(starts.begin(), starts.end(),
                     [&](size_t a, size_t b) { return lengths[a] > lengths[b]; });
    for (size_t k : starts) {
      const PlannedMember &planned = payloadPlan.members[k];
      // The x86 filter is tried where most of the bytes are Windows images.
      uint64_t peBytes = 0;
      for (const Slice &slice : planned.slices)
        if (LooksLikePeName(c.payloads[slice.payload].name)) peBytes += slice.length;
      auto file = [&, k](CompressedPart &&part, MemberPlan &slot,
                         std::optional<RuntimeScript::Lzma> &lzmaLine) {
               if (part.lzma) lzmaLine = RuntimeScript::Lzma{part.lzmaDecoded, part.lzmaCrc};
               const PlannedMember &pm = payloadPlan.members[k];
               std::string label = pm.kind == PlannedMember::kGroup
                                       ? "group " + std::to_string(pm.group)
                                   : pm.kind == PlannedMember::kPiece
                                       ? "  piece"
                                       : "payload " + std::to_string(pm.slices[0].payload + 1);
               // An LZMA member's "decoded" is its stream's length; the label says so.
               if (part.lzma) label += " (lzma)";
               MemberPlan m = FrameMember(label, part.deflate.size(), part.crc, part.decoded,
                                          FrameName(pm.frameName), framed);
               m.spoolAt = spool.Append(part.deflate);
               m.spooled = part.deflate.size();
               m.splittable = true;
               if (m.Stored() > kMemberLimit)
                 throw ToolError(ShownPath(c.payloads[pm.slices[0].payload].file) +
                                 ": the payload does not fit in a member of 4 GiB");
               slot = std::move(m);
      };
      const bool x86 = peBytes * 2 > lengths[k];
      submit([&c, &planned] { return ReadSlices(c.payloads, planned.slices); },
             [&, k, file](CompressedPart &&part) { file(std::move(part), members[3 + k], lzmaLines[k]); },
             codec, x86);
      if (based[k])
        submit(
            [&c, &planned] {
              std::vector<Slice> whole = planned.slices;
              for (Slice &slice : whole) slice.base.reset();
              return ReadSlices(c.payloads, whole);
            },
            [&, k, file](CompressedPart &&part) { file(std::move(part), wholeMembers[k], wholeLzma[k]); },
            codec, x86);
    }
    pool.Finish();
  }
  progress.End();
  const std::vector<bool> likeKept =
      KeepSmallerOfLike(payloadPlan, based, members, wholeMembers, lzmaLines, wholeLzma);

  RuntimeScript script;
  for (size_t i = 0; i < payloadPlan.lines.size(); ++i) {
    const PlannedLine &line = payloadPlan.lines[i];
    RuntimeScript::File f;
    f.kind = RuntimeScript::Kind(line.kind);
    switch (line.kind) {
      case PlannedLine::kFile:
      case PlannedLine::kPiece:
      case PlannedLine::kGroup:
        f.number = uint32_t(members[3 + line.member].Stored());
        f.lzma = lzmaLines[line.member];
        break;
      case PlannedLine::kIn:
        f.number = uint32_t(line.decoded);
        break;
      case PlannedLine::kSame:
        f.number = line.output;
        break;
    }
    if (line.kind != PlannedLine::kPiece && line.kind != PlannedLine::kGroup)
      f.name = shapes[line.payload].name;
    if (line.like && likeKept[i]) f.like = line.like;
    script.files.push_back(f);
  }

  header.flags = c.FlagsWord();
  header.gradient = c.gradient;
  header.extra = c.extra;
  for (int i = 3; i <= 12; ++i) header.sizes[i] = c.sizes[i].value_or(0);
  header.charSet = c.charSet;
  header.pointSize = c.pointSize;
  const uint64_t prefix = TARN_DATA_OFFSET + SerializeHeader(header).size();

  // The script member.  The sample runtime's script names the volumes'
  // stream positions, which depend on the script's own compressed length:
  // settle them by iterating; should that not settle, the script is stored
  // with fixed-width positions, whose length no longer depends on them.
  std::vector<fs::path> files{c.output};
  VolumePlan plan;
  script.target = c.target.value_or("");
  script.restart = c.restart;
  script.command = c.command;
  script.commandWhenSilent = c.commandWhenSilent;
  script.exitCode = c.exitCode;
  script.pauseMs = c.pauseMs;
  for (int round = 0;; ++round) {
    if (round == 12) throw ToolError("could not settle the volume layout");
    bool fixedWidth = round >= 4;
    Bytes text = givenScript;
    if (!c.script) {
      std::string s = WriteScript(script, fixedWidth ? 10 : 0);
      ParseScript(s, "the script the build writes");  // the runtime's checks, once more
      text.assign(s.begin(), s.end());
    }
    Bytes deflate = fixedWidth ? StoredDeflate(text) : DeflateMember(text, c.compression);
    members[1] = FrameMember("script", std::move(deflate), Crc(text), text.size(),
                             c.script ? c.script->filename().string() : "script.txt", framed);
    plan = PlanVolumes(prefix, members, c.split);
    if (c.script) break;
    std::vector<RuntimeScript::VolumeEntry> volumes;
    std::vector<RuntimeScript::VolumeIdEntry> ids;
    for (size_t k = 0; k < plan.cuts.size(); ++k) {
      volumes.push_back({plan.bases[k], VolumeName(c.output, k + 2).filename().string()});
      uint64_t end = k + 1 < plan.cuts.size() ? plan.cuts[k + 1] : plan.total;
      uint64_t length = end - plan.cuts[k];
      uint64_t head = std::min<uint64_t>(length, TARN_VOLUME_ID_BYTES);
      ids.push_back({uint32_t(k + 2), uint32_t(length),
                     StreamCrc(prefix, members, spool.fd, plan.cuts[k], head)});
    }
    bool same = volumes.size() == script.volumes.size();
    for (size_t k = 0; same && k < volumes.size(); ++k)
      same = volumes[k].base == script.volumes[k].base &&
             ids[k].length == script.volumeIds[k].length && ids[k].crc == script.volumeIds[k].crc;
    if (same) break;
    script.volumes = volumes;
    script.volumeIds = ids;
  }
  for (const MemberPlan &m : members)
    if (m.Stored() > kMemberLimit)
      throw ToolError("the " + m.label + " member does not fit in 4 GiB");
  if (c.split && members.size() > 3) {
    // The stub reads the header and the first three members before any
    // DiskPrompt exists: they and a byte of the first payload's data must
    // be in the first file.
    uint64_t needed = prefix + members[3].framing.size() + 1;
    for (size_t i = 0; i < 3; ++i) needed += members[i].Stored();
    if (c.split < needed)
      throw ToolError("a split of " + std::to_string(c.split) + " bytes is too small: the first "
                      "file must hold the stub, the header, the splash, the script and the "
                      "runtime, " + std::to_string(needed) + " bytes here; give at least " +
                      std::to_string((needed + 1023) / 1024) + "K", kExitUsage);
  }
  for (size_t k = 0; k < plan.cuts.size(); ++k) files.push_back(VolumeName(c.output, k + 2));

  // A package in one file ends on a multiple of 8 bytes, where a signature's
  // certificate table begins: signing then appends without padding of its
  // own, and the table starts exactly at entry 13 (see FileLengthPasses).
  // A split package is never padded: its first volume is read to its end.
  const uint64_t padding = plan.cuts.empty() ? (8 - plan.total % 8) % 8 : 0;
  uint64_t firstLength = plan.cuts.empty() ? plan.total + padding : plan.cuts[0];
  if (firstLength > UINT32_MAX) throw ToolError("the package would pass 4 GiB");
  header.sizes[TARN_SIZE_SCRIPT_DECODED] = uint32_t(members[1].decoded);
  header.sizes[TARN_SIZE_SCRIPT_STORED] = uint32_t(members[1].Stored());
  header.sizes[TARN_SIZE_RUNTIME_STORED] = uint32_t(members[2].Stored());
  header.sizes[TARN_SIZE_FILE_LENGTH] = c.lengthCheck ? uint32_t(firstLength) : 0;
  header.sizes[TARN_SIZE_SPLASH_STORED] = uint32_t(members[0].Stored());
  header.sizes[TARN_SIZE_SPLASH_DECODED] = uint32_t(members[0].decoded);

  // The checksum covers the whole first file; its own field counts as 0.
  auto pe = ParsePeHeaders(stub.data(), stub.size());
  if (pe) Put32(&stub[pe->checksumField], 0);

  AtomicOutputs outputs;
  VolumeWriter writer{outputs, files, plan.cuts, 0, 0, -1, {}};
  writer.Put(stub);
  writer.Put(SerializeHeader(header));
  const bool verbose = c.verbose && !c.quiet;
  if (verbose) std::printf("writing %s\n", files[0].string().c_str());
  for (size_t i = 0; i < members.size(); ++i) {
    const MemberPlan &m = members[i];
    const size_t file = writer.current;
    const uint64_t offset = writer.at - (file ? plan.cuts[file - 1] : 0);
    writer.Put(m.framing);
    if (m.spoolAt) writer.Copy(spool.fd, *m.spoolAt, m.spooled);
    else writer.Put(m.deflate);
    writer.Put(m.trailer);
    if (!verbose) continue;
    // Each member as it went out: where it starts, what it holds, whence.
    std::string what;
    if (i == 0)
      what = c.splash ? "from " + ShownPath(*c.splash) : "absent";
    else if (i == 1)
      what = c.script ? "from " + ShownPath(*c.script) : "written by the build";
    else if (i == 2)
      what = "from " + ShownPath(*c.runtime);
    else
      what = "\"" + c.payloads[i - 3].name + "\" from " + ShownPath(c.payloads[i - 3].file);
    std::printf("  %-12s %s @ %-10" PRIu64 " stored %10" PRIu64 "  decoded %10" PRIu64
                "  crc %08" PRIx32 "  %s\n",
                m.label.c_str(), files[file].filename().string().c_str(), offset, m.Stored(),
                m.decoded, m.crc, what.c_str());
    for (size_t next = file + 1; next <= writer.current && next < files.size(); ++next)
      std::printf("  %-12s continues in %s\n", "", files[next].filename().string().c_str());
  }
  writer.Put(Bytes(padding, 0));
  if (pe) {
    uint8_t field[4];
    Put32(field, writer.firstChecksum.Value());
    if (pwrite(outputs.entries[0].fd, field, 4, off_t(pe->checksumField)) != 4)
      throw ToolError(ShownPath(c.output) + ": cannot write: " + std::strerror(errno));
  }
  outputs.Commit();
  if (!c.quiet) PrintSummary(c, members, plan, files, firstLength, resourceReport);
  RemoveStaleVolumes(c, files.size() + 1);
  for (size_t k = 0; !c.quiet && c.split && k < files.size(); ++k) {
    uint64_t start = k ? plan.cuts[k - 1] : 0;
    uint64_t end = k < plan.cuts.size() ? plan.cuts[k] : plan.total;
    if (end - start > c.split)
      std::fprintf(stderr, "tarn: note: %s has %" PRIu64 " bytes, more than %" PRIu64
                   ": volumes are cut only inside payload data\n",
                   files[k].string().c_str(), end - start, c.split);
  }
  return 0;
}

}  // namespace tarn
