// build.cpp - `tarn build` as a sequence of steps: check the settings, read
// the inputs, plan the payload members, compress them side by side, write
// the script and settle the volume layout, then write the package's files
// atomically and report.
#include "tools/build/build.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "tools/build/config_check.h"
#include "tools/build/lzma_chunks.h"
#include "tools/build/parallel.h"
#include "tools/build/payload_reading.h"
#include "tools/build/product.h"
#include "tools/build/registry.h"
#include "tools/build/shortcuts.h"
#include "tools/build/progress.h"
#include "tools/build/shared_contents.h"
#include "tools/build/signing.h"
#include "tools/build/stub_image.h"
#include "tools/build/trace.h"
#include "tools/build/uninstaller.h"
#include "tools/package/header.h"
#include "tools/pe/pe_image.h"
#include "tools/picture/splash.h"
#include "tools/script.h"

namespace tarn {
namespace {

// The members before the payloads: splash, script, runtime.
constexpr size_t kFirstPayloadMember = 3;

// What the build reads and plans before it compresses anything.
struct Inputs {
  Bytes stub;                               // padded to the data offset, resources set
  std::vector<std::string> resourceReport;  // what the summary tells of them
  PackageHeader header;
  Bytes splash, runtime, givenScript;
  std::vector<PayloadShape> shapes;
  PayloadPlan payloadPlan;
  Codec codec = Codec::Deflate;             // of the payloads
  PackSettings pack;                        // the bounds the payloads are planned by
};

void PrintNotes(const BuildConfig &c) {
  for (const std::string &note : c.notes)
    if (!c.quiet) std::fprintf(stderr, "tarn: note: %s\n", note.c_str());
}

// The shipped stub and sample runtime unless others are given.
void ResolveShippedFiles(BuildConfig &c) {
  if (!c.stub) c.stub = FindShippedOrFail(FindDefaultStub, "stub.exe", "--stub");
  if (!c.runtime) c.runtime = FindShippedOrFail(FindDefaultRuntime, "runtime.dll", "--runtime");
}

// Every input file but the payloads' contents: every missing or unfit file
// is reported before any work.
Inputs ReadInputs(const BuildConfig &c) {
  Inputs in;
  in.stub = LoadStub(*c.stub);
  in.resourceReport = PrepareStubResources(c, in.stub);
  in.header.text = MakeTextBlock(c.face, c.title, c.message, c.charSet);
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
    in.splash = std::move(made.dib);
  }
  in.runtime = ReadWholeFile(*c.runtime, "runtime", kMemberLimit);
  if (!c.allowAnyRuntime) {
    std::string why = CheckRuntimeImage(in.runtime);
    if (!why.empty())
      throw ToolError(ShownPath(*c.runtime) + ": the runtime is " + why +
                      " (the stub loads a 32-bit DLL and calls its OrcaMain; "
                      "--allow-any-runtime builds anyway)");
  }
  in.runtime = SignImage(c, in.runtime, "runtime " + ShownPath(*c.runtime));
  if (c.script) {
    in.givenScript = ReadWholeFile(*c.script, "script", kMemberLimit);
    // One in the sample runtime's format is refused as the runtime would
    // refuse it; another runtime's script is stored as it is.
    ParseScript(std::string(in.givenScript.begin(), in.givenScript.end()), ShownPath(*c.script));
  }
  return in;
}

// The payloads' codec: the author's, else LZMA when the runtime decodes it
// and reads the script the tool writes (a "--level 0" package stores its
// payloads as Deflate's stored blocks); LZMA is refused where the runtime
// could not read it.
Codec ChoosePayloadCodec(const BuildConfig &c, const Bytes &runtime) {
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

// How the payloads become members: the sample runtime's script can say
// that files share a member, or that a member holds several files or
// part of one; a script of another runtime gets one member per payload.
void PlanPayloadMembers(const BuildConfig &c, Inputs &in) {
  PackSettings pack = c.pack;
  in.codec = ChoosePayloadCodec(c, in.runtime);
  if (in.codec == Codec::Lzma) {
    if (!c.solidGiven) pack.solid = kLzmaSolidDefault;
    if (!c.pieceGiven) pack.piece = kLzmaPieceDefault;
    pack.grouped = pack.solid;
  }
  if (c.script) pack = PackSettings{0, 0, false, false};
  in.pack = pack;
  for (const PayloadSpec &p : c.payloads) {
    PayloadShape shape;
    shape.name = ScriptName(p.name);
    shape.size = FileLength(p.file, "payload");
    shape.image = LooksLikePeName(p.name);
    if (!pack.piece && shape.size > kMemberLimit)
      throw ToolError(ShownPath(p.file) + ": the payload does not fit in a member of 4 GiB");
    in.shapes.push_back(shape);
  }
  double t = TraceClock();
  if (pack.dedup) FindSharedContents(c.payloads, in.shapes);
  TraceSpan("plan-shared", t);
  t = TraceClock();
  if (pack.similar) FindSimilarContents(c.payloads, in.shapes);
  TraceSpan("plan-similar", t);
  t = TraceClock();
  // Incompressible files are stored, each in a member of its own, where
  // LZMA would spend seconds on them and make them larger (a file with a
  // copy, or a like base, is not one: its difference may compress).
  if (in.codec == Codec::Lzma && pack.solid)
    for (size_t i = 0; i < in.shapes.size(); ++i) {
      PayloadShape &shape = in.shapes[i];
      shape.dense = !shape.sameAs && shape.similar.empty() &&
                    FileLooksDense(c.payloads[i].file, shape.size);
    }
  TraceSpan("plan-dense", t);
  in.payloadPlan = PlanPayloads(in.shapes, pack);
}

// The label of payload member `pm` in the listings.
std::string PayloadLabel(const PlannedMember &pm) {
  return pm.kind == LINE_GROUP   ? "group " + std::to_string(pm.group)
         : pm.kind == LINE_PIECE ? "  piece"
                                            : "payload " + std::to_string(pm.slices[0].payload + 1);
}

// The compressed members, and what the script is to say of the payload
// ones.  A member that holds differences ("like") is also made from the
// files as they are (KeepSmallerOfLike keeps the smaller).
struct CompressedMembers {
  std::vector<MemberPlan> members;  // splash, script (left empty), runtime, payloads
  std::vector<std::optional<RuntimeScript::Lzma>> lzmaLines;  // per payload member
  std::vector<bool> based;                                     // per payload member
  std::vector<MemberPlan> wholeMembers;                        // the based ones as they are
  std::vector<std::optional<RuntimeScript::Lzma>> wholeLzma;
  // Per payload member: the rival its trials left unmade (lzma_chunks.h).
  std::vector<char> unmade, wholeUnmade;
};

// How many compressing jobs run at a time.  LZMA jobs take some 130 MB
// each at 8 MiB groups (measured: 1.1 GB at -j 15, 134 MB at -j 1): no
// more of them run than half the machine's memory holds.  The package is
// the same for any number.
unsigned CompressingWorkers(const BuildConfig &c, const Inputs &in) {
  unsigned workers = c.jobs ? c.jobs : DefaultWorkers();
  if (in.codec != Codec::Lzma) return workers;
  // A member longer than a chunk is encoded chunk by chunk (lzma_chunks.h).
  const uint64_t unit = std::max(in.pack.solid, in.pack.piece);
  const uint64_t longest = unit ? unit : kLzmaDictionaryBound;
  const uint64_t perJob = longest > kLzmaChunk
                              ? std::max(LzmaChunkJobMemory(longest), LzmaJobMemory(kLzmaChunk))
                              : LzmaJobMemory(longest);
  const uint64_t memory = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
  const uint64_t fits = std::max<uint64_t>(1, memory / 2 / perJob);
  if (workers > fits) {
    if (!c.quiet)
      std::fprintf(stderr, "tarn: note: %u LZMA jobs at a time, not %u: each needs about %" PRIu64
                   " MB and the machine has %" PRIu64 " MB\n", unsigned(fits), workers,
                   perJob >> 20, memory >> 20);
    workers = unsigned(fits);
  }
  return workers;
}

// Compresses the splash, the runtime and the payload members side by side.
// Each result is filed under its member as soon as it is ready, the
// payloads' Deflate data into the spool file (in the order they finish;
// each member keeps its place), so that memory holds only the running
// jobs, and the package, written in member order, is the same for any
// number of workers.  The script member is left empty.
CompressedMembers CompressMembers(const BuildConfig &c, Inputs &in, Spool &spool) {
  uint64_t total = in.splash.size() + in.runtime.size();
  CompressedMembers out;
  out.based.assign(in.payloadPlan.members.size(), false);
  for (size_t k = 0; k < in.payloadPlan.members.size(); ++k)
    for (const Slice &slice : in.payloadPlan.members[k].slices) {
      total += slice.length;
      if (slice.base) out.based[k] = true;
    }
  for (size_t k = 0; k < in.payloadPlan.members.size(); ++k)
    if (out.based[k])
      for (const Slice &slice : in.payloadPlan.members[k].slices) total += slice.length;
  Progress progress;
  progress.shown = !c.quiet && isatty(2) && total >= kProgressThreshold;
  progress.total = total;

  const bool framed = c.framed;
  const Codec codec = in.codec;
  const unsigned workers = CompressingWorkers(c, in);
  const PayloadPlan &payloadPlan = in.payloadPlan;
  // Everything the jobs and their completions refer to is declared before
  // the pool: should Submit rethrow a job's failure, the pool joins its
  // workers while all of it still exists.
  const std::string splashName = c.splash ? c.splash->filename().string() : "splash.bmp";
  const std::string runtimeName = c.runtime->filename().string();
  auto splashData = std::make_shared<Bytes>(std::move(in.splash));
  auto runtimeData = std::make_shared<Bytes>(std::move(in.runtime));
  std::vector<MemberPlan> &members = out.members;
  members.resize(kFirstPayloadMember + payloadPlan.members.size());
  out.lzmaLines.resize(payloadPlan.members.size());
  out.wholeMembers.resize(payloadPlan.members.size());
  out.wholeLzma.resize(payloadPlan.members.size());
  out.unmade.assign(payloadPlan.members.size(), false);
  out.wholeUnmade.assign(payloadPlan.members.size(), false);
  {
    // A running job holds its input and its Deflate data; one that waits
    // to start holds nothing yet, so twice as many jobs as workers are let
    // in, and a worker that finishes finds its next job at once.
    JobPool pool(workers, 2 * size_t(workers), [&] { progress.Show("compressing"); });
    // Every job is listed first, then submitted in waves (SubmitInWaves):
    // the trials of a wave's members before its encoding jobs, which then
    // need not wait for them, and those longest first.
    std::vector<OrderedJob> jobs;
    auto submit = [&](std::function<Bytes()> input, std::function<void(CompressedPart &&)> done,
                      Codec partCodec = Codec::Deflate, bool x86 = false, bool stored = false,
                      uint64_t length = 0, std::shared_ptr<LzmaRivals> rivals = {}, int side = 0) {
      // Rivals are one unit: the second side joins the first's.
      const size_t unit = jobs.empty() ? 0 : jobs.back().unit + (side == 1 ? 0 : 1);
      if (partCodec == Codec::Lzma && !stored && length > kLzmaChunk) {
        for (OrderedJob &j : ChunkedLzmaJobs(std::move(input), length, x86, c.compression.level,
                                             [&progress](uint64_t n) { progress.done += n; },
                                             std::move(done), unit, rivals, side))
          jobs.push_back(std::move(j));
        return;
      }
      jobs.push_back(OrderedJob{
          unit, false, length,
          [&progress, &c, input, partCodec, x86, stored, length] {
            TraceScope span(std::string(stored ? "stored " : partCodec == Codec::Lzma ? "lzma " : "deflate ") +
                            std::to_string(length));
            uint64_t counted = 0;
            auto count = [&](uint64_t now) {
              progress.done += now - counted;
              counted = now;
            };
            CompressedPart part =
                stored ? CompressPart(input(), CompressionSettings{c.compression.compressor, 0}, count)
                : partCodec == Codec::Lzma ? CompressLzmaPart(input(), x86, c.compression.level, count)
                                           : CompressPart(input(), c.compression, count);
            progress.done += part.decoded - counted;
            return part;
          },
          std::move(done)});
    };
    if (c.splash)
      submit([splashData] { return *splashData; }, [&members, splashName, framed](CompressedPart &&part) {
        members[0] = FrameMember("splash", std::move(part.deflate), part.crc, part.decoded,
                                 splashName, framed);
      });
    else
      members[0] = EmptyMember("splash");  // absent: stored length 0
    members[1] = EmptyMember("script");    // written once the layout is known
    submit([runtimeData] { return std::move(*runtimeData); },
           [&members, runtimeName, framed](CompressedPart &&part) {
             members[2] = FrameMember("runtime", std::move(part.deflate), part.crc, part.decoded,
                                      runtimeName, framed);
           },
           Codec::Deflate, false, false, runtimeData->size());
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
        // An LZMA member's "decoded" is its stream's length; the label says so.
        const std::string label = PayloadLabel(pm) + (part.lzma ? " (lzma)" : "");
        MemberPlan m = FrameMember(label, part.deflate.size(), part.crc,
                                   part.decoded, FrameName(pm.frameName), framed);
        m.spoolAt = spool.Append(part.deflate);
        m.spooled = part.deflate.size();
        m.splittable = true;
        if (m.Stored() > kMemberLimit)
          throw ToolError(ShownPath(c.payloads[pm.slices[0].payload].file) +
                          ": the payload does not fit in a member of 4 GiB");
        slot = std::move(m);
      };
      const bool x86 = peBytes * 2 > lengths[k];
      const bool stored = planned.kind != LINE_GROUP && !planned.slices[0].base &&
                          in.shapes[planned.slices[0].payload].dense;
      // A chunked LZMA group with differences and the same files as they
      // are: the trials of both may leave one unmade (lzma_chunks.h).
      std::shared_ptr<LzmaRivals> rivals;
      if (out.based[k] && codec == Codec::Lzma && planned.kind == LINE_GROUP &&
          lengths[k] > kLzmaChunk)
        rivals = MakeLzmaRivals();
      submit([&c, &planned] { return ReadSlices(c.payloads, planned.slices); },
             [&, k, file](CompressedPart &&part) {
               TraceScope span("file " + std::to_string(k));
               if (!part.made) {
                 out.unmade[k] = true;
                 return;
               }
               file(std::move(part), members[kFirstPayloadMember + k], out.lzmaLines[k]);
             },
             codec, x86, stored, lengths[k], rivals, 0);
      if (out.based[k])
        submit(
            [&c, &planned] {
              std::vector<Slice> whole = planned.slices;
              for (Slice &slice : whole) slice.base.reset();
              return ReadSlices(c.payloads, whole);
            },
            [&, k, file](CompressedPart &&part) {
              if (!part.made) {
                out.wholeUnmade[k] = true;
                return;
              }
              file(std::move(part), out.wholeMembers[k], out.wholeLzma[k]);
            },
            codec, x86, false, lengths[k], rivals, 1);
    }
    SubmitInWaves(pool, std::move(jobs), workers);
    pool.Finish();
  }
  progress.End();
  return out;
}

// A difference from a nearly equal file is not always smaller: in a solid
// group the file may compress better as itself beside its neighbours
// (measured: 5,472 bytes lost on a .NET runtime's DLL).  Each member that
// holds differences was also made from the files as they are (wholeMembers);
// per group, and per file over all its pieces, the smaller is kept.  The
// members and their "lzma" lines are replaced where the whole files win;
// the result says, per plan line, whether its "like" stays.
std::vector<bool> KeepSmallerOfLike(const PayloadPlan &plan, CompressedMembers &m) {
  std::vector<bool> kept(plan.lines.size(), true);
  // The units that decide together: a group member, or a file's members.
  std::vector<std::vector<size_t>> units;  // member indexes
  std::vector<size_t> unitOf(plan.lines.size(), SIZE_MAX);
  for (size_t i = 0; i < plan.lines.size(); ++i) {
    const PlannedLine &line = plan.lines[i];
    if (line.kind == LINE_GROUP || line.kind == LINE_FILE)
      units.push_back({line.member});
    else if (line.kind == LINE_PIECE)
      units.back().push_back(line.member);
    if (line.kind != LINE_SAME && !units.empty()) unitOf[i] = units.size() - 1;
  }
  std::vector<bool> whole(units.size(), false);
  for (size_t u = 0; u < units.size(); ++u) {
    uint64_t differences = 0, asTheyAre = 0;
    bool any = false, differencesUnmade = false, wholeUnmade = false;
    for (size_t k : units[u]) {
      any |= m.based[k];
      differences += m.members[kFirstPayloadMember + k].Stored();
      asTheyAre += m.based[k] ? m.wholeMembers[k].Stored() : m.members[kFirstPayloadMember + k].Stored();
      differencesUnmade |= m.unmade[k] != 0;
      wholeUnmade |= m.wholeUnmade[k] != 0;
    }
    // A side left unmade lost by its trials.
    if (!any || wholeUnmade || (!differencesUnmade && asTheyAre >= differences)) continue;
    whole[u] = true;
    for (size_t k : units[u])
      if (m.based[k]) {
        m.members[kFirstPayloadMember + k] = std::move(m.wholeMembers[k]);
        m.lzmaLines[k] = m.wholeLzma[k];
      }
  }
  for (size_t i = 0; i < plan.lines.size(); ++i)
    if (unitOf[i] != SIZE_MAX && whole[unitOf[i]]) kept[i] = false;
  return kept;
}

// The sample runtime's script for the planned lines (its volumes come
// later); a line's "like" only where likeKept says it stays.
RuntimeScript ScriptOfPlan(const BuildConfig &c, const Inputs &in, const CompressedMembers &m,
                           const std::vector<bool> &likeKept) {
  RuntimeScript script;
  for (size_t i = 0; i < in.payloadPlan.lines.size(); ++i) {
    const PlannedLine &line = in.payloadPlan.lines[i];
    RuntimeScript::File f;
    f.kind = line.kind;
    switch (line.kind) {
      case LINE_FILE:
      case LINE_PIECE:
      case LINE_GROUP:
        f.number = uint32_t(m.members[kFirstPayloadMember + line.member].Stored());
        f.lzma = m.lzmaLines[line.member];
        break;
      case LINE_IN:
        f.number = uint32_t(line.decoded);
        break;
      case LINE_SAME:
        f.number = line.output;
        break;
      default:
        break;
    }
    if (line.kind != LINE_PIECE && line.kind != LINE_GROUP)
      f.name = in.shapes[line.payload].name;
    if (line.like && likeKept[i]) f.like = line.like;
    script.files.push_back(f);
  }
  script.target = c.target.value_or("");
  script.restart = c.restart;
  if (c.command) {
    std::vector<std::string> installed;
    for (const RuntimeScript::File &f : script.files)
      if (f.Output()) installed.push_back(f.name);
    script.command = SafeCommand(*c.command, installed);
  }
  for (const std::string &f : c.folders) script.folders.push_back(ScriptName(f));
  for (const PathEntrySpec &e : c.pathEntries) script.paths.push_back(ScriptName(e.folder));
  for (const BuildConfig::AuthorText &t : c.texts)
    script.texts.push_back({t.language, t.name, ScriptTextValue(t.text)});
  script.commandWhenSilent = c.commandWhenSilent;
  script.restartWhenSilent = c.restartWhenSilent;
  script.exitCode = c.exitCode;
  script.pauseMs = c.pauseMs;
  script.product = ScriptProduct(c);
  script.registry = ScriptRegistryLines(c);
  script.fileTypes = ScriptFileTypeLines(c);
  script.shortcuts = ScriptShortcuts(c);
  return script;
}

// The header's settings (its sizes of the members come last).
void FillHeaderSettings(const BuildConfig &c, PackageHeader &header) {
  header.flags = c.FlagsWord();
  header.gradient = c.gradient;
  header.extra = c.extra;
  for (uint32_t i = TARN_SIZE_RUNTIME_FIRST; i <= TARN_SIZE_RUNTIME_LAST; ++i)
    header.sizes[i] = c.sizes[i].value_or(0);
  header.charSet = c.charSet;
  header.pointSize = c.pointSize;
}

// Writes the script member and cuts the volumes.  The sample runtime's
// script names the volumes' stream positions, which depend on the script's
// own compressed length: settle them by iterating; should that not settle,
// the script is stored with fixed-width positions, whose length no longer
// depends on them.  A given script is stored as it is.
VolumePlan SettleScriptAndVolumes(const BuildConfig &c, const Bytes &givenScript,
                                  RuntimeScript &script, uint64_t prefix,
                                  std::vector<MemberPlan> &members, const Spool &spool) {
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
                             c.script ? c.script->filename().string() : "script.txt", c.framed);
    VolumePlan plan = PlanVolumes(prefix, members, c.split);
    if (c.script) return plan;
    const std::vector<fs::path> files = PackageFiles(c.output, plan.cuts.size());
    std::vector<RuntimeScript::VolumeEntry> volumes;
    std::vector<RuntimeScript::VolumeIdEntry> ids;
    for (size_t k = 0; k < plan.cuts.size(); ++k) {
      volumes.push_back({plan.bases[k], files[k + 1].filename().string()});
      uint64_t length = plan.FileLength(k + 1);
      uint64_t head = std::min<uint64_t>(length, TARN_VOLUME_ID_BYTES);
      ids.push_back({uint32_t(k + 2), uint32_t(length),
                     StreamCrc(prefix, members, spool.fd(), plan.cuts[k], head)});
    }
    bool same = volumes.size() == script.volumes.size();
    for (size_t k = 0; same && k < volumes.size(); ++k)
      same = volumes[k].base == script.volumes[k].base &&
             ids[k].length == script.volumeIds[k].length && ids[k].crc == script.volumeIds[k].crc;
    if (same) return plan;
    script.volumes = volumes;
    script.volumeIds = ids;
  }
}

// Every member fits the format's lengths, and a split package's first file
// holds what the stub reads before it can ask for a volume.
void CheckLayout(const BuildConfig &c, const std::vector<MemberPlan> &members, uint64_t prefix) {
  for (const MemberPlan &m : members)
    if (m.Stored() > kMemberLimit)
      throw ToolError("the " + m.label + " member does not fit in 4 GiB");
  if (c.split && members.size() > kFirstPayloadMember) {
    // The stub reads the header and the first three members before any
    // DiskPrompt exists: they and a byte of the first payload's data must
    // be in the first file.
    uint64_t needed = prefix + members[kFirstPayloadMember].framing.size() + 1;
    for (size_t i = 0; i < kFirstPayloadMember; ++i) needed += members[i].Stored();
    if (c.split < needed)
      throw ToolError("a split of " + std::to_string(c.split) + " bytes is too small: the first "
                      "file must hold the stub, the header, the splash, the script and the "
                      "runtime, " + std::to_string(needed) + " bytes here; give at least " +
                      std::to_string((needed + 1023) / 1024) + "K", kExitUsage);
  }
}

// The header's entries for the first three members and the file's length.
void SetMemberSizes(const BuildConfig &c, const std::vector<MemberPlan> &members,
                    uint64_t firstLength, PackageHeader &header) {
  header.sizes[TARN_SIZE_SCRIPT_DECODED] = uint32_t(members[1].decoded);
  header.sizes[TARN_SIZE_SCRIPT_STORED] = uint32_t(members[1].Stored());
  header.sizes[TARN_SIZE_RUNTIME_STORED] = uint32_t(members[2].Stored());
  header.sizes[TARN_SIZE_FILE_LENGTH] = c.lengthCheck ? uint32_t(firstLength) : 0;
  header.sizes[TARN_SIZE_SPLASH_STORED] = uint32_t(members[0].Stored());
  header.sizes[TARN_SIZE_SPLASH_DECODED] = uint32_t(members[0].decoded);
}

// `"name" from file` for payload `i`.
std::string PayloadSource(const BuildConfig &c, size_t i) {
  return "\"" + c.payloads[i].name + "\" from " + ShownPath(c.payloads[i].file);
}

// What member `i` holds and whence, for the -v listing: one line, and for
// a group one more per file it holds.
std::vector<std::string> DescribeMember(const BuildConfig &c, const Inputs &in, size_t i) {
  if (i == 0) return {c.splash ? "from " + ShownPath(*c.splash) : "absent"};
  if (i == 1) return {c.script ? "from " + ShownPath(*c.script) : "written by the build"};
  if (i == 2) return {"from " + ShownPath(*c.runtime)};
  const PlannedMember &pm = in.payloadPlan.members[i - kFirstPayloadMember];
  auto described = [&](const Slice &slice) {
    std::string what = PayloadSource(c, slice.payload);
    if (slice.length != in.shapes[slice.payload].size)
      what = "bytes " + std::to_string(slice.offset) + " to " +
             std::to_string(slice.offset + slice.length) + " of " + what;
    if (slice.base) what += ", less \"" + c.payloads[*slice.base].name + "\"";
    return what;
  };
  if (pm.kind != LINE_GROUP) return {described(pm.slices[0])};
  std::vector<std::string> lines{std::to_string(pm.slices.size()) + " files:"};
  for (const Slice &slice : pm.slices) lines.push_back(described(slice));
  return lines;
}

// Writes the stub (its checksum field zero until the first file is
// written), the header, the members and the padding; lists each member as
// it goes out when asked to.
void WritePackage(const BuildConfig &c, const Inputs &in, const std::vector<MemberPlan> &members,
                  const VolumePlan &plan, const std::vector<fs::path> &files, const Spool &spool,
                  uint64_t padding, AtomicOutputs &outputs) {
  // The checksum covers the whole first file; its own field counts as 0.
  Bytes stub = in.stub;
  auto pe = ParsePeHeaders(stub.data(), stub.size());
  if (pe) Put32(&stub[pe->checksumField], 0);

  VolumeWriter writer{outputs, files, plan.cuts, 0, 0, -1, {}};
  writer.Put(stub);
  writer.Put(SerializeHeader(in.header));
  const bool verbose = c.verbose && !c.quiet;
  if (verbose) std::printf("writing %s\n", files[0].string().c_str());
  for (size_t i = 0; i < members.size(); ++i) {
    const MemberPlan &m = members[i];
    const size_t file = writer.current;
    const uint64_t offset = writer.OffsetInFile();
    writer.Put(m.framing);
    if (m.spoolAt) writer.Copy(spool.fd(), *m.spoolAt, m.spooled);
    else writer.Put(m.deflate);
    writer.Put(m.trailer);
    if (!verbose) continue;
    // Each member as it went out: where it starts, what it holds, whence.
    std::vector<std::string> what = DescribeMember(c, in, i);
    std::printf("  %-12s %s @ %-10" PRIu64 " stored %10" PRIu64 "  decoded %10" PRIu64
                "  crc %08" PRIx32 "  %s\n",
                m.label.c_str(), files[file].filename().string().c_str(), offset, m.Stored(),
                m.decoded, m.crc, what[0].c_str());
    for (size_t line = 1; line < what.size(); ++line)
      std::printf("  %-12s   %s\n", "", what[line].c_str());
    for (size_t next = file + 1; next <= writer.current && next < files.size(); ++next)
      std::printf("  %-12s continues in %s\n", "", files[next].filename().string().c_str());
  }
  if (verbose)
    for (const PlannedLine &line : in.payloadPlan.lines)
      if (line.kind == LINE_SAME)
        std::printf("  %-12s %s, a copy of \"%s\"\n", "copy", PayloadSource(c, line.payload).c_str(),
                    c.payloads[*in.shapes[line.payload].sameAs].name.c_str());
  writer.Put(Bytes(padding, 0));
  if (pe) writer.PatchFirstChecksum(pe->checksumField);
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
  for (size_t k = 0; k < plan.cuts.size(); ++k)
    std::printf("volume %s: base %" PRIu32 ", %" PRIu64 " bytes\n",
                files[k + 1].string().c_str(), plan.bases[k], plan.FileLength(k + 1));
}

// Volumes grow past --split only where no cut is allowed; says so.
void NoteLongVolumes(const BuildConfig &c, const VolumePlan &plan,
                     const std::vector<fs::path> &files) {
  for (size_t k = 0; !c.quiet && c.split && k < files.size(); ++k)
    if (plan.FileLength(k) > c.split)
      std::fprintf(stderr, "tarn: note: %s has %" PRIu64 " bytes, more than %" PRIu64
                   ": volumes are cut only inside payload data\n",
                   files[k].string().c_str(), plan.FileLength(k), c.split);
}

}  // namespace

int RunBuild(BuildConfig c) {
  PrintNotes(c);
  SettleProduct(c);
  CheckConfig(c);
  UninstallerFile uninstaller;  // the product's uninstaller, a payload, while the build runs
  AddUninstaller(c, uninstaller);
  ResolveShippedFiles(c);
  double phase = TraceClock();
  Inputs in = ReadInputs(c);
  TraceSpan("read-inputs", phase);
  phase = TraceClock();
  PlanPayloadMembers(c, in);
  TraceSpan("plan", phase);

  // Buffers of a megabyte and more straight from the system and back to it
  // when freed: glibc would otherwise raise its threshold as they are
  // freed and keep later ones in every worker's arena, resident.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  Spool spool(c.output);
  phase = TraceClock();
  CompressedMembers compressed = CompressMembers(c, in, spool);
  TraceSpan("compress", phase);
  phase = TraceClock();
  const std::vector<bool> likeKept = KeepSmallerOfLike(in.payloadPlan, compressed);
  RuntimeScript script = ScriptOfPlan(c, in, compressed, likeKept);
  std::vector<MemberPlan> members = std::move(compressed.members);

  FillHeaderSettings(c, in.header);
  const uint64_t prefix = TARN_DATA_OFFSET + SerializeHeader(in.header).size();
  const VolumePlan plan = SettleScriptAndVolumes(c, in.givenScript, script, prefix, members, spool);
  CheckLayout(c, members, prefix);
  const std::vector<fs::path> files = PackageFiles(c.output, plan.cuts.size());

  // A package in one file ends on a multiple of 8 bytes, where a signature's
  // certificate table begins: signing then appends without padding of its
  // own, and the table starts exactly at entry 13 (see FileLengthPasses).
  // A split package is never padded: its first volume is read to its end.
  const uint64_t padding = plan.cuts.empty() ? (8 - plan.total % 8) % 8 : 0;
  const uint64_t firstLength = plan.FileLength(0) + padding;
  if (firstLength > kMemberLimit) throw ToolError("the package would pass 4 GiB");
  SetMemberSizes(c, members, firstLength, in.header);
  TraceSpan("settle", phase);
  phase = TraceClock();

  AtomicOutputs outputs;
  WritePackage(c, in, members, plan, files, spool, padding, outputs);
  outputs.Commit();
  TraceSpan("write", phase);
  SignPackage(c, firstLength);  // [signing] last, on the whole package
  if (!c.quiet) PrintSummary(c, members, plan, files, firstLength, in.resourceReport);
  RemoveStaleVolumes(c.output, files.size() + 1, c.quiet);
  NoteLongVolumes(c, plan, files);
  return 0;
}

}  // namespace tarn
