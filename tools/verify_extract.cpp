// verify_extract.cpp - `tarn verify` and `tarn extract`: decode a package's
// members with the stub's decoder, as the stub and the sample runtime
// would, and report or write them.
#include <unistd.h>
#include <zlib.h>

#include <cinttypes>
#include <cstdio>
#include <optional>

#include "tools/bitmap.h"
#include "tools/commands.h"
#include "tools/contents.h"
#include "tools/pe_check.h"
#include "tools/script.h"

namespace tarn {
namespace {

// Runs one shared routine for two commands: verify reports on each part of a package, extract
// writes the parts into a folder. Control goes from the length check to the three launcher
// members, then to the script that names the payloads, then to the payloads in order, and last to
// the volumes. Payloads are decoded from the file open in Context.hDataFile, which can change to a
// later volume on the way, so their order matters. Failed checks are counted and the first is kept
// for the closing line, while errors that stop the run are thrown as ToolError.
struct ContentOptions {
  std::string package;
  std::vector<std::string> volumes;
  std::string manifest;
  std::string folder;  // extract only
};

// A decoding failure takes precedence: the problem text is looked at only when the outcome passed.
// So a payload that decoded but does not match gives "FAILED (differs from ...)", and a passed
// outcome with an empty problem gives "ok".
std::string Verdict(const MemberOutcome &r, const std::string &problem) {
  if (!r.Passed()) {
    char text[160];
    std::snprintf(text, sizeof text, "FAILED (result %" PRId32 ", error code %u, cancel %" PRIu32 ")",
                  r.result, unsigned(r.errorCode), r.cancel);
    return text;
  }
  return problem.empty() ? "ok" : "FAILED (" + problem + ")";
}

void ReportMember(const char *label, const std::string &name, uint32_t stored,
                  const MemberOutcome &r, const std::string &problem) {
  std::printf("%-8s %-20s stored %10" PRIu32 "  decoded %10" PRIu64 "  crc %08" PRIx32 "  %s\n",
              label, name.c_str(), stored, r.bytes, r.crc, Verdict(r, problem).c_str());
}

// A payload being extracted, under a short temporary name beside its own:
// renamed into place once it has decoded in full, else removed, also when
// extract stops on an error.
struct PartialFile {
  // Empty means there is no file left to remove.
  std::string path;
  HFILE hFile = HFILE_ERROR;
  // Closes the file before the rename and resets the handle, so the destructor cannot close it
  // twice. The path is cleared only after the rename: if that throws, the destructor still removes
  // the temporary file.
  void Keep(const fs::path &final) {
    _lclose(hFile);
    hFile = HFILE_ERROR;
    fs::rename(path, final);
    path.clear();
  }
  // Does nothing after Keep, which has reset both fields. On every other way out of the scope, a
  // thrown error included, it closes the handle first and then deletes the file.
  ~PartialFile() {
    if (hFile != HFILE_ERROR) _lclose(hFile);
    if (!path.empty()) unlink(path.c_str());
  }
};

// True when the open data file is at its end and no volume is left.
bool DataExhausted(const std::vector<Volume> &volumes) {
  // A volume not yet opened may still supply data, so the answer is no before the open file is
  // even looked at.
  for (const Volume &v : volumes)
    if (!v.opened) return false;
  // A seek of 0 from the current place only tells the position. The seek to the end moves it, so
  // it is put back afterwards: the next payload is decoded from wherever the file then stands.
  LONG pos = _llseek(Context.hDataFile, 0, FILE_CURRENT);
  LONG end = _llseek(Context.hDataFile, 0, FILE_END);
  _llseek(Context.hDataFile, pos, FILE_BEGIN);
  return pos < 0 || pos >= end;
}

// True when the bytes from pos to end of the file are the zeros `tarn
// build` puts after a package in one file, up to a multiple of 8 bytes.
bool IsBuildPadding(HFILE h, LONG pos, LONG end) {
  // Padding is at most 7 bytes and ends on a multiple of 8: with end 1024, pos 1021 passes this
  // line and pos 1016 does not. The limit also keeps the read within the 8-byte buffer. The caller
  // has checked that end is greater than pos.
  if (end - pos >= 8 || end % 8) return false;
  uint8_t bytes[8];
  _llseek(h, pos, FILE_BEGIN);
  if (_lread(h, bytes, UINT(end - pos)) != UINT(end - pos)) return false;
  for (LONG i = 0; i < end - pos; ++i)
    if (bytes[i]) return false;
  return true;
}

// The closing line of a failed verify; extract has reported each failure.
int Finish(const PackageInfo &info, bool extract, int failures, const std::string &first) {
  if (!failures) return kExitOk;
  // Sends the buffered report out first, so that the closing line on stderr comes after it when
  // both go to the same place.
  std::fflush(stdout);
  if (!extract)
    std::fprintf(stderr, "tarn: %s: %d check%s failed, first %s\n", info.name.c_str(), failures,
                 failures == 1 ? "" : "s", first.c_str());
  return kExitFailed;
}

// Runs verify (folder empty) or extract.  Returns the exit status.
int RunContents(const ContentOptions &o, bool extract) {
  PackageInfo info = ReadPackageInfo(o.package);
  int failures = 0;
  fs::path folder = o.folder;
  if (extract) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw ToolError(o.folder + ": cannot create the folder: " + ec.message(), kExitUsage);
  }

  std::string lengthProblem = LengthCheckProblem(info);
  if (!extract) {
    // A zero size entry is tested first and shown as "not checked". The text built for a failure
    // is a temporary that lasts until printf returns, so its c_str() is good for the call.
    std::printf("length   %-20s %s\n", "(entry 13)",
                info.header.sizes[TARN_SIZE_FILE_LENGTH] == 0 ? "not checked"
                : lengthProblem.empty()                 ? "ok"
                                                        : ("FAILED (" + lengthProblem + ")").c_str());
  }
  std::string first;  // the first failure, for the closing line
  // Counts a failure and keeps the text of the first one. Extract prints each at once; verify
  // prints only the first, through Finish, because its report already shows the others. It returns
  // normally, so the caller decides whether to go on.
  auto fail = [&](const std::string &what) {
    if (!failures++) first = what;
    if (extract) std::fprintf(stderr, "tarn: %s: %s\n", info.name.c_str(), what.c_str());
  };
  if (!lengthProblem.empty()) fail("length check: " + lengthProblem);
  if (!extract) {
    // Only information: neither a signature nor its place adds a failure here. A signature on a
    // split package is counted further down, once the volumes are known.
    if (info.certificates)
      std::printf("signature %-19s certificate table at offset %" PRIu32 ", %" PRIu32 " bytes%s\n", "",
                  info.certificates->offset, info.certificates->size,
                  SignedInPlace(info) ? "" : ", not where the length check allows one");
    else
      std::printf("signature %-19s none\n", "");
  }

  HFILE h = _lopen(o.package.c_str(), OF_READ);
  if (h == HFILE_ERROR) throw ToolError(o.package + ": cannot open the package", kExitUsage);
  // Indexed like info.members and fileNames below: 0 is the splash, 1 the script, 2 the runtime.
  DecodedMember launcher[3];
  DecodeLauncherMembers(info, h, launcher, true);
  // Payload names come from the script, which is outside input: for
  // extract all are checked before anything is written.
  const bool scriptDecodes = launcher[1].Passed();
  // The sample runtime's verdict on its own script; a script it refuses
  // installs nothing, so no payload is looked at.
  std::string refusal;
  if (scriptDecodes)
    refusal = SampleScriptRefusal(std::string(launcher[1].data.begin(), launcher[1].data.end()))
                  .value_or("");
  const bool scriptGood = scriptDecodes && refusal.empty();
  // Extract stops here before it has written any member; only the output folder has been made.
  if (extract && !refusal.empty()) {
    fail("the sample runtime refuses the script: " + refusal);
    _lclose(h);
    return Finish(info, extract, failures, first);
  }
  // Filled early for extract, which must know the names before it writes, and later for verify, so
  // the contents are looked up once per run.
  std::optional<PackageContents> found;
  std::vector<fs::path> outPaths;
  if (extract && scriptGood) {
    found = FindContents(info, launcher[1].data, o.volumes, o.manifest);
    std::vector<std::string> names;
    for (const PayloadEntry &p : found->payloads) {
      // outPaths runs parallel to found->payloads: the payload loop uses the same index for both.
      outPaths.push_back(folder / "payload" / SafeOutputPath(p.name, info.name));
      names.push_back(p.name);
    }
    // Checks the names as a set, after each has been checked by itself. A clash throws, so extract
    // ends with no member written.
    std::string clash = FolderClashProblem(names);
    if (!clash.empty()) throw ToolError(info.name + ": refusing the payload names: " + clash);
  }

  static const char *fileNames[3] = {"splash.bmp", "script.txt", "runtime.dll"};
  for (int i = 0; i < 3; ++i) {
    const LauncherMember &m = info.members[i];
    DecodedMember &d = launcher[i];
    // Nothing stored and no problem noted means the member is absent, which is not a failure.
    // Nothing stored with a problem goes on to the checks below.
    if (m.stored == 0 && d.problem.empty()) {
      if (!extract) std::printf("%-8s %-20s absent\n", m.what, "");
      continue;
    }
    if (!extract) ReportMember(m.what, "", m.stored, d.outcome, d.problem);
    if (!d.Passed()) {
      fail(std::string("the ") + m.what + " member: " + Verdict(d.outcome, d.problem));
      continue;
    }
    // Only the splash, index 0, gets a file header added; the script and runtime are written just
    // as decoded.
    if (extract) WriteWholeFile(folder / fileNames[i], i == 0 ? MakeBmpFile(d.data) : d.data);
  }
  // A note only: it does not count as a failure or change the exit status.
  if (!extract && launcher[2].Passed()) {
    std::string why = CheckRuntimeImage(launcher[2].data);
    if (!why.empty()) std::printf("note     the runtime is %s: the stub could not start it\n", why.c_str());
  }

  // Only verify gets here with a refusal, since extract has returned above; hence the prints
  // without a test of extract.
  if (!refusal.empty()) {
    std::printf("script   %-20s FAILED (the sample runtime refuses it: %s)\n", "(its checks)",
                refusal.c_str());
    fail("the sample runtime refuses the script: " + refusal);
    std::printf("payloads not checked: the sample runtime refuses the script\n");
    _lclose(h);
    std::printf("verdict  FAILED\n");
    return Finish(info, extract, failures, first);
  }
  // The other launcher members have been reported or written by now; without a script there are no
  // payload names to go on with.
  if (!scriptGood) {
    if (!extract) std::printf("payloads not checked: the script did not decode\n");
    _lclose(h);
    if (!extract) std::printf("verdict  FAILED\n");
    return Finish(info, extract, failures, first);
  }
  if (!found) found = FindContents(info, launcher[1].data, o.volumes, o.manifest);
  PackageContents &contents = *found;
  if (info.certificates && !contents.volumes.empty())
    fail("the first volume carries a signature (certificate table at offset " +
         std::to_string(info.certificates->offset) + ", " + std::to_string(info.certificates->size) +
         " bytes), which cannot work for a split package: the stub reads the first volume to its "
         "end, signature included; sign only packages in one file");
  // The verdict then rests on the checks made so far, so a package whose payloads cannot be named
  // can still be "ok".
  if (!contents.known) {
    if (!extract)
      std::printf("payloads not checked: the script is not the sample runtime's; --manifest names them\n");
    _lclose(h);
    if (!extract) std::printf("verdict  %s\n", failures ? "FAILED" : "ok");
    return Finish(info, extract, failures, first);
  }
  // The sample runtime would stop at such names; a manifest's are for a
  // runtime of its own.
  if (!extract && o.manifest.empty()) {
    std::vector<std::string> names;
    for (const PayloadEntry &p : contents.payloads) names.push_back(p.name);
    std::string clash = FolderClashProblem(names);
    if (!clash.empty()) {
      std::printf("names    %-20s FAILED (%s)\n", "", clash.c_str());
      fail("the payload names: " + clash);
    }
  }
  // Skipped only when nothing follows the runtime and no payloads are named. Data without payloads
  // still gets the note on leftover bytes.
  if (info.afterRuntime != info.fileSize || !contents.payloads.empty()) {
    // The prompt gets a pointer to the volume list, so contents must stay alive and in place until
    // RemoveDiskPrompt. The opened and readPosAtChange fields are read after the payload loop.
    InstallDiskPrompt(&contents.volumes);
    for (size_t i = 0; i < contents.payloads.size(); ++i) {
      const PayloadEntry &p = contents.payloads[i];
      OutputSink sink;
      // Declared inside the loop, so each payload's temporary file is kept or removed before the
      // next one starts.
      PartialFile partial;
      if (extract) {
        std::error_code ec;
        fs::create_directories(outPaths[i].parent_path(), ec);
        // The descriptor is closed at once because the file is opened again by its path for the
        // sink. The path is already in partial, so the file is removed even if that second opening
        // fails.
        close(CreateTempBeside(outPaths[i], partial.path));
        sink.hFile = _lcreat(partial.path.c_str(), 0);
        if (sink.hFile == HFILE_ERROR)
          throw ToolError(ShownPath(outPaths[i]) + ": cannot create the file", kExitUsage);
        // From here partial closes the handle; the sink only borrows it.
        partial.hFile = sink.hFile;
      }
      // Nothing seeks between payloads: each starts where the one before left the data file.
      MemberOutcome r = DecodeToSink(Context.hDataFile, p.stored, sink);
      ClearOutcome();
      std::string problem;
      if (r.Passed() && p.source) {
        // The size is compared first, so the checksum is worked out only when the sizes agree.
        Bytes original = ReadWholeFile(*p.source, "payload");
        if (original.size() != r.bytes ||
            uint32_t(crc32(0, original.data(), uInt(original.size()))) != r.crc)
          problem = "differs from " + p.source->string();
      }
      // A payload that decoded but differs from its source is not kept either; partial removes it
      // at the end of this round.
      if (extract && r.Passed() && problem.empty()) partial.Keep(outPaths[i]);
      if (!extract) ReportMember("payload", p.name, p.stored, r, problem);
      if (!r.Passed() || !problem.empty()) {
        fail("payload \"" + p.name + "\": " + Verdict(r, problem));
        // With the data used up, the payloads that remain cannot be there;
        // a script of hostile lengths is not decoded a million times.
        if (i + 1 < contents.payloads.size() && DataExhausted(contents.volumes)) {
          if (!extract)
            std::printf("payloads %zu to %zu: FAILED (not reached: the data ended)\n", i + 2,
                        contents.payloads.size());
          fail("payloads after \"" + p.name + "\" are not reached");
          break;
        }
      }
    }
    RemoveDiskPrompt();
    // This is where the last payload tried ended, in whichever file is open by then.
    LONG pos = _llseek(Context.hDataFile, 0, FILE_CURRENT);
    LONG end = _llseek(Context.hDataFile, 0, FILE_END);
    // In the package file itself, a signature is not what follows, nor are
    // the build's zeros up to a multiple of 8 bytes.
    if (Context.hDataFile == h) end = LONG(info.dataEnd);
    if (!extract && pos >= 0 && end > pos && !IsBuildPadding(h, pos, end))
      std::printf("note     %ld bytes follow the last payload in %s\n", long(end - pos),
                  Context.hDataFile == h ? info.path.filename().string().c_str() : "its volume");
    for (size_t k = 0; k < contents.volumes.size(); ++k) {
      const Volume &v = contents.volumes[k];
      std::string state;
      // A volume fails if the payloads never needed it, or if its recorded base is not the
      // position at which the data moved on to it: base 1000 with a change at 900 fails. A volume
      // without a base is checked only for having been opened.
      if (!v.opened) state = "FAILED (never reached)";
      else if (v.base && *v.base != v.readPosAtChange)
        state = "FAILED (base " + std::to_string(*v.base) + ", but the data continues at " +
                std::to_string(v.readPosAtChange) + ")";
      else state = "ok";
      if (state != "ok") fail("volume " + v.path.filename().string() + ": " + state);
      if (!extract)
        std::printf("volume   %-20s base %10" PRIu32 "  %s\n", v.path.filename().string().c_str(),
                    v.opened ? v.readPosAtChange : 0, state.c_str());
    }
  }
  // Closes whichever file is open now, which may be a volume instead of the package.
  _lclose(Context.hDataFile);
  if (!extract) std::printf("verdict  %s\n", failures ? "FAILED" : "ok");
  return Finish(info, extract, failures, first);
}

}  // namespace

// The options are bound to fields of a shared object that are filled in during parsing, after this
// function has returned. The returned callable holds a share of it, so the fields live until the
// command has run. Verify offers no folder option and leaves that field empty.
CommandRun AddVerifyCommand(CLI::App &app) {
  auto o = std::make_shared<ContentOptions>();
  CLI::App *cmd = app.add_subcommand("verify", "decode every member as the stub would");
  cmd->footer(
      "Runs the length check (a signature's certificate table allowed where it\n"
      "starts at entry 13 and ends the file), decodes the splash, script and\n"
      "runtime with the stub's decoder as the stub does, then the payloads that\n"
      "the sample runtime's script (or --manifest) names, across the volumes,\n"
      "with the sample runtime's DiskPrompt.  A signature on the first volume\n"
      "of a split package fails.  Exit status 0 only when all pass.");
  cmd->add_option("PKG", o->package, "the package")->required();
  cmd->add_option("VOLUME", o->volumes, "continuation volumes in order (default: those the\n"
                                        "script names, next to the package)");
  cmd->add_option("--manifest", o->manifest, "take the payloads from this manifest and compare\n"
                                             "them with its files");
  return [o] { return RunNamingFile(o->package, [o] { return RunContents(*o, false); }); };
}

// Shares the options type and RunContents with verify; the true passed at the end selects writing.
// The folder must be given, so nothing is written to a default place.
CommandRun AddExtractCommand(CLI::App &app) {
  auto o = std::make_shared<ContentOptions>();
  CLI::App *cmd = app.add_subcommand("extract", "write the decoded members into a folder");
  cmd->footer(
      "Writes splash.bmp (with a file header), script.txt, runtime.dll, and the\n"
      "payloads under payload/ by the names the sample runtime's script (or\n"
      "--manifest) gives them.  Names that would leave DIR are refused.");
  cmd->add_option("PKG", o->package, "the package")->required();
  cmd->add_option("VOLUME", o->volumes, "continuation volumes in order");
  cmd->add_option("-C,--directory", o->folder, "the folder to write into")->required();
  cmd->add_option("--manifest", o->manifest, "take the payload names from this manifest");
  return [o] { return RunNamingFile(o->package, [o] { return RunContents(*o, true); }); };
}

}  // namespace tarn
