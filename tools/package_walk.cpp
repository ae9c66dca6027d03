// package_walk.cpp - the walk through a package that verify and extract
// share: each member decoded with the stub's decoder as the stub and the
// sample runtime would, each step handed to the command's WalkSteps.
#include "tools/package_walk.h"

#include <zlib.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "tools/package/lzma_member.h"
#include "tools/pe/pe_image.h"
#include "tools/script.h"
#include "tools/text/text_encoding.h"

namespace tarn {
namespace {

std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// How many columns a name takes: its characters when it is UTF-8, else its
// bytes.
size_t Columns(const std::string &name) {
  bool escaped;
  EscapeInvalidUtf8(name, &escaped);
  return escaped ? name.size() : Utf16Length(name);
}

// `name` padded to `width` columns.
std::string Padded(const std::string &name, size_t width) {
  return name + std::string(width - std::min(width, Columns(name)), ' ');
}

std::string MemberLine(const char *label, const std::string &name, size_t width, uint32_t stored,
                       const MemberOutcome &r, const std::string &problem) {
  return Format("%-8s %s stored %10" PRIu32 "  decoded %10" PRIu64 "  crc %08" PRIx32 "  %s",
                label, Padded(name, width).c_str(), stored, r.bytes, r.crc,
                Verdict(r, problem).c_str());
}

// The texts as the stub's font paints them: its charset and code page, and
// a note on bytes of the title or message that page does not define.
std::string TextsLine(const PackageHeader &header, size_t width) {
  auto text = SplitTextBlock(header.text);
  std::string undefined;
  for (int i = 1; i <= 2; ++i) {
    bool escaped;
    std::string shown = DecodeFromCharset(text[i], header.charSet, &escaped);
    if (escaped)
      undefined += (undefined.empty() ? "" : ", ") +
                   std::string(i == 1 ? "the title \"" : "the message \"") + shown + "\"";
  }
  return "texts    " + Padded("(title, message)", width) + " " + DescribeCharset(header.charSet) +
         ": " + (undefined.empty() ? "ok" : "note: bytes its code page does not define in " + undefined);
}

// True when the open data file is at its end and no volume is left.
bool DataExhausted(const std::vector<Volume> &volumes) {
  for (const Volume &v : volumes)
    if (!v.opened) return false;
  LONG pos = _llseek(Context.hDataFile, 0, FILE_CURRENT);
  LONG end = _llseek(Context.hDataFile, 0, FILE_END);
  _llseek(Context.hDataFile, pos, FILE_BEGIN);
  return pos < 0 || pos >= end;
}

// True when the bytes from pos to end of the file are the zeros `tarn
// build` puts after a package in one file, up to a multiple of 8 bytes.
bool IsBuildPadding(HFILE h, LONG pos, LONG end) {
  if (end - pos >= 8 || end % 8) return false;
  uint8_t bytes[8];
  _llseek(h, pos, FILE_BEGIN);
  if (_lread(h, bytes, UINT(end - pos)) != UINT(end - pos)) return false;
  for (LONG i = 0; i < end - pos; ++i)
    if (bytes[i]) return false;
  return true;
}

}  // namespace

std::string Verdict(const MemberOutcome &r, const std::string &problem) {
  if (!r.Passed()) return "FAILED (" + OutcomeText(r) + ")";
  return problem.empty() ? "ok" : "FAILED (" + problem + ")";
}

PackageContents &PackageWalk::Contents() {
  if (!contents_) contents_ = FindContents(info_, launcher_[1].data, o_.volumes, o_.manifest, o_.readManifest);
  return *contents_;
}

void PackageWalk::Fail(const std::string &what) {
  if (!failures_++) first_ = what;
  steps_.Failed(what);
}

PackageWalk::~PackageWalk() {
  for (Output &o : outputs_)
    if (o.hFile != HFILE_ERROR) _lclose(o.hFile);
}

int PackageWalk::Run() {
  info_ = ReadPackageInfo(o_.package);
  steps_.Begin(*this);
  HFILE h = _lopen(o_.package.c_str(), OF_READ);
  if (h == HFILE_ERROR) throw ToolError(o_.package + ": cannot open the package", kExitUsage);
  DataFileGuard data(h);
  DecodeLauncherMembers(info_, h, launcher_, true);
  // The sample runtime's verdict on its own script; a script it refuses
  // installs nothing, so no payload is looked at.
  std::string refusal;
  if (launcher_[1].Passed())
    refusal = SampleScriptRefusal(std::string(launcher_[1].data.begin(), launcher_[1].data.end()))
                  .value_or("");
  const bool scriptGood = launcher_[1].Passed() && refusal.empty();
  // The name column holds the longest payload or volume name; names that
  // cannot be found now are reported where the payloads are.
  if (scriptGood) {
    try {
      for (const PayloadEntry &p : Contents().payloads) {
        width_ = std::max(width_, Columns(p.name));
        for (const PayloadOutput &f : p.files) width_ = std::max(width_, Columns(f.name));
      }
      for (const SharedOutput &shared : Contents().shared)
        width_ = std::max(width_, Columns(shared.name));
      for (const Volume &v : Contents().volumes)
        width_ = std::max(width_, Columns(v.path.filename().string()));
    } catch (const ToolError &) {
    }
  }

  std::string lengthProblem = LengthCheckProblem(info_);
  steps_.Report(Format("length   %s %s", Padded("(entry 13)", width_).c_str(),
                       info_.header.sizes[TARN_SIZE_FILE_LENGTH] == 0 ? "not checked"
                       : lengthProblem.empty()                        ? "ok"
                                               : ("FAILED (" + lengthProblem + ")").c_str()));
  if (!lengthProblem.empty()) Fail("length check: " + lengthProblem);
  const std::string signatureColumn(width_ - 1, ' ');
  if (info_.certificates)
    steps_.Report(Format("signature %s certificate table at offset %" PRIu32 ", %" PRIu32
                         " bytes%s",
                         signatureColumn.c_str(), info_.certificates->offset,
                         info_.certificates->size,
                         SignedInPlace(info_) ? "" : ", not where the length check allows one"));
  else
    steps_.Report(Format("signature %s none", signatureColumn.c_str()));
  steps_.Report(TextsLine(info_.header, width_));

  if (!refusal.empty() && !steps_.GoesPastRefusal()) {
    Fail("the sample runtime refuses the script: " + refusal);
    return failures_ ? kExitFailed : kExitOk;
  }
  if (scriptGood) steps_.Prepare(*this);
  WalkLauncher();
  if (!refusal.empty()) {
    steps_.Report(Format("script   %s FAILED (the sample runtime refuses it: %s)",
                         Padded("(its checks)", width_).c_str(), refusal.c_str()));
    Fail("the sample runtime refuses the script: " + refusal);
    steps_.Report("payloads not checked: the sample runtime refuses the script");
  } else if (!scriptGood) {
    steps_.Report("payloads not checked: the script did not decode");
  }
  if (scriptGood && WalkPayloads()) WalkScriptLines();
  steps_.Report(std::string("verdict  ") + (failures_ ? "FAILED" : "ok"));
  return failures_ ? kExitFailed : kExitOk;
}

void PackageWalk::WalkLauncher() {
  for (int i = 0; i < 3; ++i) {
    const LauncherMember &m = info_.members[i];
    const DecodedMember &d = launcher_[i];
    if (m.stored == 0 && d.problem.empty()) {
      steps_.Report(Format("%-8s %s absent", m.what, Padded("", width_).c_str()));
      continue;
    }
    steps_.Report(MemberLine(m.what, "", width_, m.stored, d.outcome, d.problem));
    if (!d.Passed()) {
      Fail(std::string("the ") + m.what + " member: " + Verdict(d.outcome, d.problem));
      continue;
    }
    steps_.LauncherMember(i, d);
  }
  if (launcher_[2].Passed()) {
    std::string why = CheckRuntimeImage(launcher_[2].data);
    if (!why.empty())
      steps_.Report("note     the runtime is " + why + ": the stub could not start it");
    // Its own signature (tarn build --sign signs it before packing it).
    if (auto t = FindCertificateTable(launcher_[2].data.data(), launcher_[2].data.size()))
      steps_.Report(Format("note     the runtime member is signed: certificate table at offset %" PRIu32
                           ", %" PRIu32 " bytes",
                           t->offset, t->size));
  }
}

// The payloads; false when the data file was left as it was (nothing to
// walk), so the caller closes the package.
bool PackageWalk::WalkPayloads() {
  PackageContents &contents = Contents();
  if (info_.certificates && !contents.volumes.empty())
    Fail("the first volume carries a signature (certificate table at offset " +
         std::to_string(info_.certificates->offset) + ", " +
         std::to_string(info_.certificates->size) +
         " bytes), which cannot work for a split package: the stub reads the first volume to its "
         "end, signature included; sign only packages in one file");
  if (!contents.known) {
    steps_.Report(
        "payloads not checked: the script is not the sample runtime's; --manifest names them");
    return false;
  }
  // The sample runtime would stop at such names; a manifest's are for a
  // runtime of its own.
  if (o_.manifest.empty()) {
    std::string clash = FolderClashProblem(contents.outputs);
    if (!clash.empty()) {
      steps_.Report(Format("names    %s FAILED (%s)", Padded("", width_).c_str(), clash.c_str()));
      Fail("the payload names: " + clash);
    }
  }
  if (info_.afterRuntime == info_.fileSize && contents.payloads.empty()) return true;
  // A volume that is missing or wrong is named as such first; the payloads
  // it holds then fail after it.
  CheckVolumes(contents.volumes);
  for (const Volume &v : contents.volumes)
    if (!v.problem.empty()) Fail("volume " + v.path.filename().string() + ": " + v.problem);
  InstallDiskPrompt(&contents.volumes);
  outputs_.assign(contents.outputs.size(), Output());
  // An output that a later one is like keeps its bytes in a temporary
  // file, which the later one adds to its own.  A copy ("same") is made
  // here only once every member is in; the plan gives a base that is a
  // copy as the output it copies, which has the same bytes.
  auto like = [&](uint32_t output, uint32_t base) {
    if (output > outputs_.size() || !base || base >= output) return;  // the checker's rule
    outputs_[output - 1].like = base;
    outputs_[base - 1].keep = true;
    if (!keep_) keep_.reset(std::tmpfile(), std::fclose);
    if (!keep_) throw ToolError(std::string("cannot make a temporary file: ") + std::strerror(errno),
                      kExitUsage);
  };
  for (const PayloadEntry &p : contents.payloads) {
    if (p.kind == LINE_FILE) like(p.output, p.like);
    for (const PayloadOutput &f : p.files) like(f.output, f.like);
  }
  keepEnd_ = 0;
  open_ = 0;
  for (size_t i = 0; i < contents.payloads.size(); ++i) {
    if (WalkMember(i)) continue;
    // With the data used up, the payloads that remain cannot be there; a
    // script of hostile lengths is not decoded a million times.
    if (i + 1 < contents.payloads.size() && DataExhausted(contents.volumes)) {
      steps_.Report(Format("payloads %zu to %zu: FAILED (not reached: the data ended)", i + 2,
                           contents.payloads.size()));
      Fail("payloads after \"" + contents.payloads[i].name + "\" are not reached");
      break;
    }
  }
  if (open_) CloseOutput(open_);
  WalkCopies();
  RemoveDiskPrompt();
  LONG pos = _llseek(Context.hDataFile, 0, FILE_CURRENT);
  LONG end = _llseek(Context.hDataFile, 0, FILE_END);
  // The file the data ended in: the last volume opened, or the package
  // itself (a volume's handle may have the number the package's had, so
  // the handles are not compared).
  const Volume *pLast = nullptr;
  for (const Volume &v : contents.volumes)
    if (v.opened) pLast = &v;
  // In the package file itself, a signature is not what follows, nor are
  // the build's zeros up to a multiple of 8 bytes.
  if (!pLast) end = LONG(info_.dataEnd);
  if (pos >= 0 && end > pos && !IsBuildPadding(Context.hDataFile, pos, end))
    steps_.Report(Format("note     %ld bytes follow the last payload in %s", long(end - pos),
                         (pLast ? pLast->path : info_.path).filename().string().c_str()));
  WalkVolumes();
  return true;
}

// Writes `count` decoded bytes of output `o`: as they are, or, for an
// output like an earlier one, added byte by byte to the earlier one's bytes
// at the same offsets (past its end they stand as decoded); keeps them
// when a later output is like this one.  False when the command's file
// takes fewer.
bool PackageWalk::Put(Output &o, const uint8_t *data, uint32_t count) {
  const uint8_t *bytes = data;
  Bytes sum;
  if (o.like) {
    const Output &base = outputs_[o.like - 1];
    if (!base.good) o.good = false;
    sum.assign(data, data + count);
    // No further than the base's own bytes: the next output's follow them.
    const uint64_t n = base.bytes > o.bytes ? std::min<uint64_t>(count, base.bytes - o.bytes) : 0;
    Bytes from(n);
    if (n && pread(fileno(keep_.get()), from.data(), n, off_t(*base.keptAt + o.bytes)) != ssize_t(n))
      throw ToolError(std::string("cannot read a temporary file: ") + std::strerror(errno),
                      kExitUsage);
    for (uint64_t i = 0; i < n; ++i) sum[i] = uint8_t(sum[i] + from[i]);
    bytes = sum.data();
  }
  // A file that cannot be written is no fault of the package.
  if (o.hFile != HFILE_ERROR &&
      _lwrite(o.hFile, reinterpret_cast<LPCSTR>(bytes), count) != count)
    throw ToolError(info_.name + ": payload \"" + Contents().outputs.at(size_t(&o - outputs_.data())) +
                        "\": cannot write: " + std::strerror(errno),
                    kExitUsage);
  if (o.keep) {
    if (!o.keptAt) o.keptAt = keepEnd_;
    if (pwrite(fileno(keep_.get()), bytes, count, off_t(*o.keptAt + o.bytes)) != ssize_t(count))
      throw ToolError(std::string("cannot write a temporary file: ") + std::strerror(errno),
                      kExitUsage);
    keepEnd_ = *o.keptAt + o.bytes + count;
  }
  o.crc = uint32_t(crc32(o.crc, bytes, count));
  o.bytes += count;
  return true;
}

// Compares a finished output with the manifest's file, when there is one,
// and hands its verdict to the command.
void PackageWalk::CloseOutput(uint32_t output) {
  Output &o = outputs_.at(output - 1);
  if (open_ == output) open_ = 0;
  if (o.done) return;
  o.done = true;
  if (o.hFile != HFILE_ERROR) _lclose(o.hFile);
  o.hFile = HFILE_ERROR;
  const std::optional<fs::path> &source = Contents().sources[output - 1];
  const std::string &name = Contents().outputs[output - 1];
  if (o.good && source) {
    Bytes original = ReadWholeFile(*source, "payload");
    if (original.size() != o.bytes ||
        uint32_t(crc32(0, original.data(), uInt(original.size()))) != o.crc) {
      o.good = false;
      std::string problem = "differs from " + source->string();
      steps_.Report(Format("%-8s %s FAILED (%s)", "file", Padded(name, width_).c_str(), problem.c_str()));
      Fail("payload \"" + name + "\": FAILED (" + problem + ")");
    }
  }
  steps_.OutputDone(output, o.good);
}

// Decodes payload member `index` as the sample runtime does: a file into
// its own output, a piece onto the output before it, a group split into
// its files.  False when it failed.
bool PackageWalk::WalkMember(size_t index) {
  const PayloadEntry &p = Contents().payloads[index];
  if (p.kind != LINE_PIECE && open_) CloseOutput(open_);
  if (p.kind == LINE_GROUP) return WalkGroup(p);
  if (p.kind == LINE_FILE) {
    open_ = p.output;
    outputs_.at(open_ - 1).hFile = steps_.OpenOutput(open_);
  }
  Output *pOut = open_ ? &outputs_[open_ - 1] : nullptr;  // none: a piece of a failed start
  // An output like another, or kept for one, is written here; any other
  // straight to its file by the decoder.
  const bool put = pOut && (pOut->like || pOut->keep);
  OutputSink sink;
  if (pOut && !put) sink.hFile = pOut->hFile;
  if (put)
    sink.write = [&](const uint8_t *data, uint32_t count) {
      return Put(*pOut, data, count) ? count : 0;
    };
  std::string problem;
  MemberOutcome r = DecodePayloadToSink(Context.hDataFile, p.stored, p.lzma, sink, &problem);
  ClearOutcome();
  if (pOut && !put) {
    pOut->crc = uint32_t(crc32_combine(pOut->crc, r.crc, z_off_t(r.bytes)));
    pOut->bytes += r.bytes;
  }
  const char *label = p.kind == LINE_PIECE ? "piece" : "payload";
  steps_.Report(MemberLine(label, p.name, width_, p.stored, r, problem));
  if (r.Passed() && problem.empty()) return true;
  if (pOut) pOut->good = false;
  Fail(std::string(p.kind == LINE_PIECE ? "piece of \"" : "payload \"") + p.name +
       "\": " + Verdict(r, problem));
  return false;
}

// A solid group: the stream goes to each file up to its length, then to
// the next; bytes past the last file are refused (the decoder then stops),
// and a stream that ends early leaves the files short.
bool PackageWalk::WalkGroup(const PayloadEntry &p) {
  uint64_t expected = 0;
  for (const PayloadOutput &f : p.files) expected += f.decoded;
  size_t at = 0;
  uint64_t inFile = 0;
  bool overrun = false;
  auto begin = [&](size_t k) {
    Output &o = outputs_.at(p.files[k].output - 1);
    o.hFile = steps_.OpenOutput(p.files[k].output);
  };
  auto end = [&](size_t k) {
    Output &o = outputs_.at(p.files[k].output - 1);
    if (o.hFile != HFILE_ERROR) _lclose(o.hFile);
    o.hFile = HFILE_ERROR;
  };
  if (!p.files.empty()) begin(0);
  OutputSink sink;
  sink.write = [&](const uint8_t *data, uint32_t count) {
    uint32_t taken = 0;
    while (taken < count) {
      while (at < p.files.size() && inFile == p.files[at].decoded) {
        end(at);
        if (++at < p.files.size()) begin(at);
        inFile = 0;
      }
      if (at == p.files.size()) {
        overrun = true;
        return taken;
      }
      uint32_t n = uint32_t(std::min<uint64_t>(count - taken, p.files[at].decoded - inFile));
      if (!Put(outputs_[p.files[at].output - 1], data + taken, n)) return taken;
      inFile += n;
      taken += n;
    }
    return taken;
  };
  std::string problem;
  MemberOutcome r = DecodePayloadToSink(Context.hDataFile, p.stored, p.lzma, sink, &problem);
  ClearOutcome();
  // The files the stream did not reach (empty ones at the end) are made.
  if (at < p.files.size()) end(at++);
  for (; at < p.files.size(); ++at) {
    begin(at);
    end(at);
  }
  if (!problem.empty())
    ;  // the LZMA stream's own fault comes first
  else if (overrun)
    problem = "decodes past the " + std::to_string(expected) + " bytes of its files";
  else if (r.Passed() && r.bytes != expected)
    problem = "decodes to " + std::to_string(r.bytes) + " bytes, its files add up to " +
              std::to_string(expected);
  const bool good = r.Passed() && problem.empty();
  steps_.Report(MemberLine("group", p.name, width_, p.stored, r, problem));
  for (const PayloadOutput &f : p.files) {
    const Output &o = outputs_[f.output - 1];
    steps_.Report(Format("  in     %s %17s decoded %10" PRIu64 "  crc %08" PRIx32,
                         Padded(f.name, width_).c_str(), "", o.bytes, o.crc));
  }
  for (const PayloadOutput &f : p.files) {
    outputs_[f.output - 1].good = good && outputs_[f.output - 1].good;
    CloseOutput(f.output);
  }
  if (!good) Fail(p.name + ": " + Verdict(r, problem));
  return good;
}

// The files written as copies of earlier ones ("same" lines), once every
// member is in.
void PackageWalk::WalkCopies() {
  const PackageContents &contents = Contents();
  for (const SharedOutput &s : contents.shared) {
    // The copy's bytes are those of its origin, the decoded output at the
    // end of its chain of copies.
    const Output *pFrom =
        s.origin >= 1 && s.origin <= outputs_.size() ? &outputs_[s.origin - 1] : nullptr;
    bool good = pFrom && pFrom->done && pFrom->good;
    const std::string from = pFrom ? contents.outputs[s.copies - 1] : "?";
    const std::optional<fs::path> &source = contents.sources[s.output - 1];
    if (good && source) {
      Bytes original = ReadWholeFile(*source, "payload");
      good = original.size() == pFrom->bytes &&
             uint32_t(crc32(0, original.data(), uInt(original.size()))) == pFrom->crc;
    }
    steps_.Report(Format("same     %s copy of output %" PRIu32 " (%s)  %s",
                         Padded(s.name, width_).c_str(), s.copies, from.c_str(),
                         good ? "ok" : "FAILED"));
    if (!good) {
      Fail("payload \"" + s.name + "\": the copy of output " + std::to_string(s.copies) +
           " is not good");
      continue;
    }
    steps_.CopyOutput(s.output, s.copies);
  }
}

// What the script does besides the payloads: its empty folders (made, by
// extract, once the files are in), the follow-up command and the Path
// entries, one line each.
void PackageWalk::WalkScriptLines() {
  if (!Contents().script) return;
  const RuntimeScript &s = *Contents().script;
  for (const std::string &f : s.folders) {
    steps_.Report(Format("folder   %s empty folder", Padded(f, width_).c_str()));
    steps_.EmptyFolder(f);
  }
  if (s.command)
    steps_.Report(Format("command  %s %s%s", Padded("(follow-up)", width_).c_str(), s.command->c_str(),
                         s.commandWhenSilent ? "  (also after a silent install)" : ""));
  const bool user = s.product && s.product->userScope;
  for (const std::string &p : s.paths)
    steps_.Report(Format("path     %s added to the %s Path: %s", Padded(p, width_).c_str(),
                         user ? "user's" : "machine's",
                         p == "." ? "the install folder" : ("{install folder}\\" + p).c_str()));
}

void PackageWalk::WalkVolumes() {
  for (const Volume &v : Contents().volumes) {
    std::string state;
    if (!v.problem.empty())
      state = "FAILED (" + v.problem + ")";
    else if (!v.opened)
      state = "FAILED (never reached)";
    else if (v.base && *v.base != v.readPosAtChange)
      state = "FAILED (base " + std::to_string(*v.base) + ", but the data continues at " +
              std::to_string(v.readPosAtChange) + ")";
    else
      state = "ok";
    if (state != "ok" && v.problem.empty())
      Fail("volume " + v.path.filename().string() + ": " + state);
    steps_.Report(Format("volume   %s base %10" PRIu32 "  %s",
                         Padded(v.path.filename().string(), width_).c_str(),
                         v.opened ? v.readPosAtChange : 0, state.c_str()));
  }
}

}  // namespace tarn
