// contents.cpp - payloads and volumes of a package, and extract's names.
#include "tools/contents.h"

#include <zlib.h>

#include <fstream>
#include <map>

#include "tools/package/lzma_member.h"
#include "tools/script.h"
#include "tools/text/text_encoding.h"

namespace tarn {
namespace {

// The package and its volumes read as the one byte stream they were cut
// from.
struct JoinedFiles {
  struct Part {
    fs::path path;
    // `start` is the part's offset in the joined stream. Files of 1000 and 500 bytes give starts
    // of 0 and 1000 and a total of 1500.
    uint64_t start, size;
  };
  std::vector<Part> parts;
  uint64_t total = 0;

  // The volumes named on the command line have been found to be there; one
  // that the script names and is missing is a fault of the package.
  void Add(const fs::path &path) {
    uint64_t size;
    try {
      size = FileLength(path, "volume");
    } catch (const ToolError &e) {
      // The message is kept; only the exit status is replaced.
      throw ToolError(e.what(), kExitFailed);
    }
    // Parts join in the order of the Add calls, so the package has to be added first and its
    // volumes in sequence.
    parts.push_back({path, total, size});
    total += size;
  }
  // Returns the bytes read, fewer than `n` when the stream ends or a file cannot be read. One pass
  // is enough because the parts are in order of `start`. With parts of 1000 and 500 bytes,
  // Read(990, p, 20) takes 10 bytes at offset 990 of the first, then 10 at offset 0 of the second.
  uint64_t Read(uint64_t at, uint8_t *p, uint64_t n) const {
    uint64_t done = 0;
    for (const Part &part : parts) {
      if (done == n) break;
      if (at + done >= part.start + part.size || at + done < part.start) continue;
      uint64_t offset = at + done - part.start;
      uint64_t take = std::min(n - done, part.size - offset);
      std::ifstream in(part.path, std::ios::binary);
      in.seekg(std::streamoff(offset));
      if (!in.read(reinterpret_cast<char *>(p + done), std::streamsize(take))) break;
      done += take;
    }
    return done;
  }
};

// Bytes of the Deflate stream that starts at `at`, as zlib reads it; none
// when it does not end inside the files.
std::optional<uint64_t> DeflateLength(const JoinedFiles &files, uint64_t at) {
  z_stream z{};
  // Negative window bits select bare Deflate data with no zlib header, with the full 32 KiB
  // window.
  if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
  // Static to keep 128 KiB off the stack, so two calls must not overlap.
  static uint8_t in[1 << 16], out[1 << 16];
  uint64_t next = at;
  int r = Z_OK;
  while (r == Z_OK) {
    if (z.avail_in == 0) {
      uint64_t n = files.Read(next, in, sizeof in);
      // The files ended before the stream did: `r` is still Z_OK, which the check after the loop
      // turns into no length.
      if (n == 0) break;
      next += n;
      z.next_in = in;
      z.avail_in = uInt(n);
    }
    // The output buffer is reused on each pass, as only the input consumed is of interest.
    z.next_out = out;
    z.avail_out = sizeof out;
    r = inflate(&z, Z_NO_FLUSH);
  }
  // total_in counts what inflate consumed, not what was read: the last block usually runs past the
  // end of the stream into the next member.
  uint64_t used = z.total_in;
  inflateEnd(&z);
  if (r != Z_STREAM_END) return std::nullopt;
  return used;
}

// A manifest gives names but no stored lengths, so each member is measured and the next one is
// taken to start where it ends. The manifest must therefore list the payloads in the order they
// have in the package. A plain member with 500 bytes of Deflate data and its 4-byte trailer is
// stored as 504 bytes, and `at` moves on by 504.
void PayloadsFromManifest(const PackageInfo &info, const std::vector<PayloadSpec> &payloads,
                          PackageContents &c) {
  JoinedFiles files;
  files.Add(info.path);
  for (const Volume &v : c.volumes) files.Add(v.path);
  const bool framed = info.header.flags & TARN_FLAG_FRAMED;
  uint64_t at = info.afterRuntime;
  for (const PayloadSpec &p : payloads) {
    PayloadEntry e{LINE_FILE, p.name, 0, p.file, {}};
    uint64_t framing = 0;
    if (framed) {
      uint8_t local[TARN_LOCAL_HEADER_SIZE];
      if (files.Read(at, local, sizeof local) != sizeof local)
        throw ToolError(info.name + ": payload \"" + p.name + "\" is missing (the data ends)");
      // The name follows the local header and has a variable length, so the Deflate data starts
      // only after both.
      framing = TARN_LOCAL_HEADER_SIZE + Get16(local + TARN_LOCAL_NAME_LENGTH);
    }
    auto length = DeflateLength(files, at + framing);
    if (!length)
      throw ToolError(info.name + ": payload \"" + p.name + "\" at offset " + std::to_string(at) +
                      " is not whole Deflate data");
    uint64_t stored = framing + *length + (framed ? 0 : TARN_PLAIN_TRAILER_SIZE);
    // Checked before the narrowing below, since an entry holds its stored length in 32 bits.
    if (stored > UINT32_MAX) throw ToolError(info.name + ": payload \"" + p.name + "\" is too long");
    e.stored = uint32_t(stored);
    c.outputs.push_back(e.name);
    c.sources.push_back(e.source);
    // Taken after the push, so that outputs count from 1 and 0 can mean none.
    e.output = uint32_t(c.outputs.size());
    c.payloads.push_back(e);
    at += stored;
  }
}

}  // namespace

std::vector<fs::path> VolumeCandidates(const fs::path &package, const std::string &scriptName) {
  const fs::path folder = package.parent_path();
  const std::string name = package.filename().string();
  // Without a dot rfind gives npos, and min then makes the stem the whole name.
  auto stemOf = [](const std::string &s) { return s.substr(0, std::min(s.rfind('.'), s.size())); };
  const std::string scriptStem = stemOf(scriptName), stem = stemOf(name);
  // The script's name stands alone when it has no extension to carry over, or when its stem
  // already matches the package. "setup.exe.w02" beside "setup.exe" matches by the full name,
  // "setup.w02" by the stem.
  const bool follows = name.empty() || scriptStem.size() == scriptName.size() ||
                       WindowsNameKey(scriptStem) == WindowsNameKey(name) ||
                       WindowsNameKey(scriptStem) == WindowsNameKey(stem);
  if (follows) return {folder / scriptName};
  return {folder / (stem + scriptName.substr(scriptStem.size())), folder / scriptName};
}

// A script that parses decides the payloads, and a manifest then only adds files to compare with.
// Without such a script the manifest decides them, and with neither `known` stays false and the
// payloads stay empty.
PackageContents FindContents(const PackageInfo &info, const Bytes &scriptBytes,
                             const std::vector<std::string> &volumeArgs,
                             const std::string &manifest,
                             const ManifestPayloadReader &readManifest) {
  if (!manifest.empty() && !readManifest)
    throw ToolError(manifest + ": no manifest reader was given", kExitUsage);
  PackageContents c;
  std::string text(scriptBytes.begin(), scriptBytes.end());
  std::optional<RuntimeScript> script = ParseScript(text, info.name);
  auto addVolume = [&](const fs::path &path) {
    Volume v;
    v.path = path;
    c.volumes.push_back(v);
  };
  for (const std::string &v : volumeArgs) {
    // Called only for the error it throws; the length is not used.
    FileLength(v, "volume");
    addVolume(v);
  }
  if (script) {
    for (size_t k = 0; k < script->volumes.size(); ++k) {
      // ParseScript has refused any volume name that is not a plain file
      // name: the volume lies next to the package, under the first name
      // the sample runtime looks for that is there.
      if (volumeArgs.empty()) {
        std::vector<fs::path> names = VolumeCandidates(info.path, script->volumes[k].name);
        // When no candidate exists the best name stands, so the volume still has an entry that
        // CheckVolumes can mark as not found.
        fs::path found = names[0];
        for (const fs::path &name : names) {
          std::error_code ec;
          if (fs::is_regular_file(name, ec)) {
            found = name;
            break;
          }
        }
        addVolume(found);
      }
      // The command line may name fewer volumes than the script, or more; extra ones keep their
      // defaults and have no id to be checked against.
      if (k < c.volumes.size()) c.volumes[k].base = script->volumes[k].base;
      if (k < c.volumes.size() && k < script->volumeIds.size()) {
        c.volumes[k].idLength = script->volumeIds[k].length;
        c.volumes[k].idCrc = script->volumeIds[k].crc;
      }
    }
  }
  if (script) {
    c.known = true;
    c.origin = "the sample runtime's script";
    c.script = script;
    // With a manifest too, its files are matched to the outputs by name.
    std::map<std::string, fs::path> sources;
    if (!manifest.empty()) {
      // Both sides go through ScriptName, here and in the lookup below, so names compare in one
      // form. Of two entries with the same key the later wins.
      for (const PayloadSpec &p : readManifest(manifest)) sources[ScriptName(p.name)] = p.file;
    }
    auto source = [&](const std::string &name) -> std::optional<fs::path> {
      auto it = sources.find(ScriptName(name));
      if (it == sources.end()) return std::nullopt;
      return it->second;
    };
    size_t groups = 0;
    // The bases and copies as the plan resolves them: a base or a copy's
    // source that is itself a copy stands for the output it copies.
    const RuntimeScript::Output *pOutput = nullptr;
    for (const auto &f : script->files) {
      if (f.Output()) {
        c.outputs.push_back(f.name);
        c.sources.push_back(source(f.name));
        // c.outputs and script->outputs advance in step, so the output just added is the entry at
        // its number less one. The cases below that read `pOutput` rely on this having run for
        // their own line.
        pOutput = &script->outputs.at(c.outputs.size() - 1);
      }
      switch (f.kind) {
        case LINE_FILE:
          c.payloads.push_back({LINE_FILE, f.name, f.number, source(f.name), {},
                                uint32_t(c.outputs.size())});
          c.payloads.back().like = pOutput->likeOrigin;
          c.payloads.back().lzma = f.lzma;
          break;
        case LINE_PIECE:
          // A further piece takes its name from the payload before it, so one must already be
          // there. It keeps output number 0, as it adds to a file already counted.
          c.payloads.push_back({LINE_PIECE, c.payloads.back().name, f.number, {}, {}});
          c.payloads.back().lzma = f.lzma;
          break;
        case LINE_GROUP:
          c.payloads.push_back(
              {LINE_GROUP, "group " + std::to_string(++groups), f.number, {}, {}});
          c.payloads.back().lzma = f.lzma;
          break;
        case LINE_IN:
          // The number here is the file's decoded length within the group, not a stored length;
          // the stored one is on the group's own entry.
          c.payloads.back().files.push_back(
              {f.name, f.number, source(f.name), uint32_t(c.outputs.size())});
          c.payloads.back().files.back().like = pOutput->likeOrigin;
          break;
        case LINE_SAME:
          // If output 3 copies output 2, itself a copy of output 1, `copies` is 2 and `origin` is
          // 1.
          c.shared.push_back({f.name, f.number, source(f.name), uint32_t(c.outputs.size()),
                              pOutput->origin});
          break;
        default:
          break;
      }
    }
  } else if (!manifest.empty()) {
    c.known = true;
    c.origin = "the manifest";
    PayloadsFromManifest(info, readManifest(manifest), c);
  }
  return c;
}

std::vector<MemberOutcome> CountPayloads(PackageContents &contents) {
  std::vector<MemberOutcome> out;
  // The prompt is handed a pointer to the volumes, so that vector must not be replaced or resized
  // until RemoveDiskPrompt.
  InstallDiskPrompt(&contents.volumes);
  for (const PayloadEntry &p : contents.payloads) {
    // The end is found by seeking there and back, because decoding goes on from the current
    // position.
    LONG pos = _llseek(Context.hDataFile, 0, FILE_CURRENT);
    LONG end = _llseek(Context.hDataFile, 0, FILE_END);
    _llseek(Context.hDataFile, pos, FILE_BEGIN);
    bool more = pos >= 0 && pos < end;
    // A volume not yet opened counts as data still to come, even when the current file is used up.
    for (const Volume &v : contents.volumes) more |= !v.opened;
    if (!more) break;
    std::string problem;
    out.push_back(DecodePayloadToSink(Context.hDataFile, p.stored, p.lzma, OutputSink{}, &problem));
    // A stream the script does not describe fails as damaged data would.
    if (!problem.empty() && out.back().Passed()) out.back().errorCode = TARN_ERROR_DAMAGED;
    ClearOutcome();
  }
  RemoveDiskPrompt();
  return out;
}

// Works in two passes, since a file that fails its own id is compared with the ids of all the
// other volumes.
void CheckVolumes(std::vector<Volume> &volumes) {
  // Each file's length and the CRC-32 of its head, as its volume-id has them.
  std::vector<std::pair<uint64_t, uint32_t>> seen;
  for (Volume &v : volumes) {
    std::error_code ec;
    if (!fs::is_regular_file(v.path, ec)) {
      v.problem = "not found";
      // A placeholder keeps `seen` in step with `volumes`, as both are indexed by the same number
      // below.
      seen.push_back({0, 0});
      continue;
    }
    uint64_t length = fs::file_size(v.path, ec);
    Bytes head(std::min<uint64_t>(length, TARN_VOLUME_ID_BYTES));
    std::ifstream in(v.path, std::ios::binary);
    in.read(reinterpret_cast<char *>(head.data()), std::streamsize(head.size()));
    seen.push_back({length, uint32_t(crc32(0, head.data(), uInt(head.size())))});
  }
  for (size_t k = 0; k < volumes.size(); ++k) {
    Volume &v = volumes[k];
    if (!v.problem.empty() || !v.idLength) continue;
    if (seen[k].first == *v.idLength && seen[k].second == *v.idCrc) continue;
    // The package itself is volume 1, so index 0 here is volume 2.
    v.problem = "not volume " + std::to_string(k + 2) + " of this package";
    // With the second and third volumes swapped, the file at index 0 matches the id at index 1 and
    // is reported as holding volume 3.
    for (size_t j = 0; j < volumes.size(); ++j)
      if (j != k && volumes[j].idLength && seen[k].first == *volumes[j].idLength &&
          seen[k].second == *volumes[j].idCrc)
        v.problem = "wrong volume: it holds volume " + std::to_string(j + 2) + " (" +
                    volumes[j].path.filename().string() + ")";
    if (v.problem.find("wrong") == std::string::npos)
      v.problem += " (its length or the CRC-32 of its first " +
                   std::to_string(TARN_VOLUME_ID_BYTES) + " bytes differ: another package's, "
                   "or damaged)";
  }
}

// Splits the name at either separator and rebuilds it from the parts that pass. "a\./b//c.txt"
// becomes a/b/c.txt.
fs::path SafeOutputPath(const std::string &name, const std::string &package) {
  auto refuse = [&](const std::string &why) {
    return ToolError(package + ": refusing payload name \"" + name + "\": " + why);
  };
  if (name.empty()) throw refuse("it is empty");
  if (name[0] == '/' || name[0] == '\\') throw refuse("it is an absolute path");
  if (name.find(':') != std::string::npos) throw refuse("it names a drive or a stream (\":\")");
  fs::path out;
  size_t start = 0;
  // Runs one past the end so that the last part, which has no separator after it, is handled as
  // well.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
    std::string part = name.substr(start, i - start);
    start = i + 1;
    // Refused wherever it stands, even in "a/../b", which would stay inside the folder. Only a
    // whole part counts, so "..x" passes.
    if (part == "..") throw refuse("it climbs out of the folder (\"..\")");
    if (part.empty() || part == ".") continue;
    if (part.find('\0') != std::string::npos) throw refuse("it holds a NUL");
    if (part.size() > kMaxNamePart)
      throw refuse("a part of it has " + std::to_string(part.size()) + " bytes, more than the " +
                   std::to_string(kMaxNamePart) + " a file name may have");
    out /= part;
  }
  // Reached by names such as "." or "./", whose parts were all skipped.
  if (out.empty()) throw refuse("it names no file");
  return out;
}

}  // namespace tarn
