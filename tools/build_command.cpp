// build_command.cpp - the options of `tarn build`, laid over the manifest.
#include "tools/build.h"
#include "tools/commands.h"

namespace tarn {
namespace {

// Registers the options of `tarn build` and turns what the command line gave into a BuildConfig.
// AddBuildCommand binds the options to the fields of one shared BuildOptions, which CLI11 fills
// while it parses; the routine it returns then runs MakeConfig and hands the result to RunBuild.
// MakeConfig loads the manifest first and lays the given options over it, so a setting whose
// option is left out keeps the manifest's value or the default. Values held as text are checked
// there, and one that does not fit ends the command with a ToolError of kExitUsage.
struct BuildOptions {
  std::string manifest, output, stub, splash, script, runtime, target, command;
  std::vector<std::string> payloads, sizes;
  std::string restart, exitCode, pause, runtimeFlags, gradient, extra, compressor;
  // These starting values never reach the config: MakeConfig copies the four only when Given finds
  // the option, so a level of -1 is not passed on to the build.
  int windowMode = 0, charSet = 0, pointSize = 0, level = -1;
  std::string face, title, message;
  uint64_t split = 0;
  bool caption = false, framed = false, noGradient = false, countedBytes = false,
       noSplash = false, noLengthCheck = false, allowAnyRuntime = false, quiet = false;
  CLI::App *cmd = nullptr;
  // Goes by how often the option was used, not by its field, so an option given its default value
  // or an empty text still counts. `name` must be one that AddBuildCommand registered, since CLI11
  // throws for an unknown one, and `cmd` must be set.
  bool Given(const char *name) const { return cmd->count(name) > 0; }
};

// Both ends of the range are allowed. Callers rely on the check when they cast the result to a
// narrower type.
int64_t Number(const std::string &text, const char *option, int64_t lo, int64_t hi) {
  int64_t v;
  // The order matters: `v` has no value until ParseInteger succeeds, and || stops before the range
  // is tested when it fails.
  if (!ParseInteger(text, v) || v < lo || v > hi)
    throw ToolError(std::string(option) + ": \"" + text + "\" is not a number from " +
                    std::to_string(lo) + " to " + std::to_string(hi), kExitUsage);
  return v;
}

// Empty parts are kept, so "1,,2" gives three parts and an empty text gives one; callers can judge
// the text by the number of parts.
std::vector<std::string> SplitList(const std::string &text, char at) {
  std::vector<std::string> parts;
  size_t start = 0;
  // `i` runs one past the last character, so that the end of the text closes the last part. For
  // "3=10" cut at '=', i = 1 adds "3" and moves start to 2, then i = 4 adds "10".
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == at) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

BuildConfig MakeConfig(const BuildOptions &o) {
  BuildConfig c;
  // Has to come before the options, which overwrite what it set.
  if (!o.manifest.empty()) LoadManifest(o.manifest, c);
  if (o.Given("--output")) c.output = o.output;
  if (o.Given("--stub")) c.stub = o.stub;
  if (o.Given("--splash")) c.splash = o.splash;
  if (o.Given("--script")) c.script = o.script;
  if (o.Given("--runtime")) c.runtime = o.runtime;
  if (o.Given("--target")) c.target = o.target;
  if (o.Given("--command")) c.command = o.command;
  // The range lets a 32-bit code be written signed or unsigned: -1 and 4294967295 both become
  // 0xFFFFFFFF.
  if (o.Given("--restart")) c.restart = uint32_t(Number(o.restart, "--restart", INT32_MIN, UINT32_MAX));
  if (o.Given("--exit")) c.exitCode = uint32_t(Number(o.exitCode, "--exit", INT32_MIN, UINT32_MAX));
  if (o.Given("--pause")) c.pauseMs = uint32_t(Number(o.pause, "--pause", 0, TARN_SCRIPT_PAUSE_LIMIT));
  // Payloads are appended to those already in the config, where most other options replace a
  // value.
  for (const std::string &p : o.payloads) {
    // The first '=' ends the file, so "a.txt=b=c" is the file a.txt under the name "b=c". Without
    // one, `eq` is npos and substr takes the whole text.
    size_t eq = p.find('=');
    PayloadSpec payload;
    payload.file = p.substr(0, eq);
    payload.name = eq == std::string::npos ? DefaultPayloadName(payload.file) : p.substr(eq + 1);
    c.payloads.push_back(payload);
  }
  if (o.Given("--window-mode")) c.windowMode = uint32_t(o.windowMode);
  // A flag can only switch its setting on; left out, it leaves the manifest's choice alone.
  if (o.caption) c.caption = true;
  if (o.framed) c.framed = true;
  if (o.noGradient) c.noGradient = true;
  if (o.countedBytes) c.countedBytes = true;
  if (o.noSplash) c.noSplash = true;
  if (o.Given("--runtime-flags"))
    c.runtimeBits = uint32_t(Number(o.runtimeFlags, "--runtime-flags", 0, UINT32_MAX));
  if (o.Given("--gradient")) {
    auto parts = SplitList(o.gradient, ',');
    if (parts.size() != 6)
      throw ToolError("--gradient needs six numbers: R,G,B,DR,DG,DB", kExitUsage);
    for (int i = 0; i < 6; ++i)
      c.gradient[i] = int16_t(Number(parts[i], "--gradient", INT16_MIN, INT16_MAX));
  }
  if (o.Given("--extra")) {
    const std::string &hex = o.extra;
    // Both checks must precede std::stoi, which would read "1g" as 1 and throw an exception of its
    // own, not a ToolError, for "gg".
    if (hex.size() != 16 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      throw ToolError("--extra needs 16 hex digits (eight bytes)", kExitUsage);
    for (int i = 0; i < 8; ++i) c.extra[i] = uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  }
  for (const std::string &s : o.sizes) {
    auto parts = SplitList(s, '=');
    if (parts.size() != 2) throw ToolError("--size needs INDEX=VALUE, not \"" + s + "\"", kExitUsage);
    // Entries 0 to 2 and 13 to 15 cannot be set here: they hold the lengths of the launcher's
    // members and of the package file. An index given twice keeps its last value.
    int64_t index = Number(parts[0], "--size index (the runtime's entries)", 3, 12);
    c.sizes[index] = uint32_t(Number(parts[1], "--size value", 0, UINT32_MAX));
  }
  if (o.Given("--charset")) c.charSet = uint8_t(o.charSet);
  if (o.Given("--point-size")) c.pointSize = uint8_t(o.pointSize);
  if (o.Given("--face")) c.face = o.face;
  if (o.Given("--title")) c.title = o.title;
  if (o.Given("--message")) c.message = o.message;
  // The IsMember check let only two names through while parsing, so what is not "zlib" is
  // "libdeflate".
  if (o.Given("--compressor"))
    c.compression.compressor = o.compressor == "zlib" ? Compressor::Zlib : Compressor::Libdeflate;
  if (o.Given("--level")) c.compression.level = o.level;
  if (o.Given("--split")) c.split = o.split;
  if (o.noLengthCheck) c.lengthCheck = false;
  // These two are assigned even when the option was not given, so the command line alone decides
  // them.
  c.allowAnyRuntime = o.allowAnyRuntime;
  c.quiet = o.quiet;
  return c;
}

}  // namespace

CommandRun AddBuildCommand(CLI::App &app) {
  // CLI11 keeps references to these fields and writes them after this function has returned; the
  // shared pointer captured by the returned routine keeps them alive until then.
  auto o = std::make_shared<BuildOptions>();
  CLI::App *cmd = app.add_subcommand("build", "build a package from a manifest and/or options");
  cmd->footer(
      "The manifest's schema is in tools/README.md.  Options override the\n"
      "manifest; of a repeated option the last wins.  A target folder makes the\n"
      "build write the sample runtime's script; --script stores one as is.");
  o->cmd = cmd;
  cmd->add_option("MANIFEST", o->manifest, "JSON manifest; its relative paths start at its folder");
  // take_last allows an option to be repeated; without it CLI11 refuses a second use of a
  // single-valued option.
  cmd->add_option("-o,--output", o->output, "the package to write")->take_last();
  cmd->add_option("--stub", o->stub, "stub.exe (default: the one shipped with tarn: next to it,\n"
                                     "in ../share/tarn/, or in its build tree)")->take_last();
  cmd->add_option("--splash", o->splash, ".bmp file shown on the splash window")->take_last();
  cmd->add_option("--script", o->script, "installation script, stored as is")->take_last();
  cmd->add_option("--runtime", o->runtime, "installer runtime: a 32-bit DLL exporting OrcaMain\n"
                                           "(default: the sample runtime.dll, found as the stub is)")
      ->take_last();
  // Without take_last, the vector gathers the values of every use in order.
  cmd->add_option("--payload", o->payloads,
                  "FILE[=NAME]: a payload member for the sample runtime, in order;\n"
                  "NAME under the target folder (default: the file's name)");
  cmd->add_option("--target", o->target, "target folder written into the sample runtime's script")->take_last();
  cmd->add_option("--restart", o->restart, "restart code for the sample runtime's script")->take_last();
  cmd->add_option("--command", o->command, "follow-up command (at most 127 characters)")->take_last();
  cmd->add_option("--exit", o->exitCode, "exit code for the sample runtime's script")->take_last();
  cmd->add_option("--pause", o->pause,
                  "milliseconds the sample runtime keeps the screens up before installing (at most 60000)")
      ->take_last();
  cmd->add_option("--window-mode", o->windowMode, "background window mode, flags bits 0-1")
      ->check(CLI::Range(0, 3))->take_last();
  cmd->add_flag("--caption", o->caption, "background window with caption and frame (bit 3)");
  cmd->add_flag("--framed", o->framed, "framed members with ZIP-style local headers (bit 8)");
  cmd->add_flag("--no-gradient", o->noGradient, "no background gradient (bit 12)");
  cmd->add_flag("--counted-bytes", o->countedBytes, "count written bytes in CountedBytes (bit 16)");
  cmd->add_flag("--no-splash", o->noSplash, "no splash window (bit 30)");
  cmd->add_option("--runtime-flags", o->runtimeFlags, "the flags bits left to the runtime (a word)")->take_last();
  cmd->add_option("--gradient", o->gradient, "R,G,B,DR,DG,DB: gradient start and change")->take_last();
  cmd->add_option("--extra", o->extra, "the eight bytes for the runtime, as 16 hex digits")->take_last();
  cmd->add_option("--size", o->sizes, "INDEX=VALUE for size entries 3 to 12");
  cmd->add_option("--charset", o->charSet, "splash font character set")->check(CLI::Range(0, 255))->take_last();
  cmd->add_option("--point-size", o->pointSize, "splash font size in points")->check(CLI::Range(0, 255))->take_last();
  cmd->add_option("--face", o->face, "splash font face name")->take_last();
  cmd->add_option("--title", o->title, "splash title (also the splash window's name)")->take_last();
  cmd->add_option("--message", o->message, "splash message")->take_last();
  cmd->add_option("--compressor", o->compressor, "libdeflate (default) or zlib")
      ->check(CLI::IsMember({"libdeflate", "zlib"}))->take_last();
  cmd->add_option("--level", o->level, "compression level: libdeflate 1-12, zlib 1-9 (default:\n"
                                       "the highest); 0 stores")->check(CLI::Range(0, 12))->take_last();
  cmd->add_option("--split", o->split, "cut into volumes NAME.w02, ... of about this many bytes")->take_last();
  cmd->add_flag("--no-length-check", o->noLengthCheck, "entry 13 = 0 (for packages to be signed)");
  cmd->add_flag("--allow-any-runtime", o->allowAnyRuntime, "skip the runtime DLL check");
  cmd->add_flag("-q,--quiet", o->quiet, "print nothing but errors");
  return [o] { return RunBuild(MakeConfig(*o)); };
}

}  // namespace tarn
