// config_check.cpp - the build's settings checked before any input is read.
#include "tools/build/config_check.h"
#include "tools/build/registry.h"

#include <algorithm>
#include <cctype>

#include "tools/build/volumes.h"
#include "tools/build/shortcuts.h"
#include "tools/build/payload_files.h"
#include "tools/build/path_entries.h"
#include "tools/pe/stub_resources.h"
#include "tools/script.h"
#include "tools/text/text_encoding.h"

namespace tarn {
namespace {

// Why the sample runtime could not take `target` as its folder, or "":
// it must be a full path (a drive and a root, or a share), or begin with an
// environment variable that the runtime expands on the machine.
std::string TargetProblem(const std::string &target) {
  auto slash = [](char ch) { return ch == '\\' || ch == '/'; };
  if (IsFullPathText(target.data(), uint32_t(std::min<size_t>(target.size(), UINT32_MAX)))) return "";
  if (target[0] == '%' && target.find('%', 1) != std::string::npos) return "";
  std::string example = target;
  while (!example.empty() && (slash(example[0]) || example[0] == '.')) example.erase(0, 1);
  if (example.size() >= 2 && example[1] == ':') example.erase(0, 2);
  return "is relative, and would depend on where the package runs; give a full path such as "
         "C:\\" + example + ", or begin it with an environment variable, as in %ProgramFiles%\\" +
         example;
}

bool SameNameNoCase(const std::string &a, const std::string &b) {
  auto fold = [](char ch) { return ch == '/' ? '\\' : char(std::tolower(static_cast<unsigned char>(ch))); };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace

std::string SafeCommand(const std::string &command, const std::vector<std::string> &installed) {
  const std::string app = TARN_SCRIPT_APP_FOLDER;
  auto refuse = [&](const std::string &why) {
    return ToolError("the follow-up command \"" + command + "\": " + why, kExitUsage);
  };
  ScriptLine line{command.data(), uint32_t(std::min<size_t>(command.size(), UINT32_MAX))};
  ScriptLine programPart{}, restPart{};
  bool quoted = false;
  if (!SplitScriptCommand(line, &programPart, &restPart, &quoted))
    throw command.empty() ? ToolError("the follow-up command is empty", kExitUsage)
          : refuse(quoted ? "its program's quotes are not closed, or hold nothing" : "it names no program");
  std::string program(programPart.p, programPart.length), rest(restPart.p, restPart.length);
  if (program.find('"') != std::string::npos) throw refuse("a program's path holds no quote");
  if (quoted && !rest.empty() && rest[0] != ' ' && rest[0] != '\t')
    throw refuse("put a blank between the quoted program and its arguments");
  bool extension = false;
  for (const char *e : {".exe", ".com", ".bat", ".cmd"})
    extension = extension || (program.size() > 4 && SameNameNoCase(program.substr(program.size() - 4), e));
  size_t appAt = program.find(app);
  bool bare = program.find_first_of("\\/:%") == std::string::npos && appAt == std::string::npos;
  if (appAt != std::string::npos) {
    if (appAt != 0 || program.size() <= app.size() + 1 || (program[app.size()] != '\\' && program[app.size()] != '/'))
      throw refuse("{app} stands for the install folder and may begin the program's path only, as in "
                   "{app}\\bin\\app.exe");
    std::string name = program.substr(app.size() + 1);
    if (std::none_of(installed.begin(), installed.end(),
                     [&](const std::string &n) { return SameNameNoCase(n, name); }))
      throw refuse("the package installs no " + name + " for its program");
  } else if (!bare && !IsFullPathText(program.data(), uint32_t(program.size())) &&
             !(program[0] == '%' && program.find('%', 1) != std::string::npos)) {
    throw refuse("its program is neither a full path, nor a file the package installs ({app}\\NAME), "
                 "nor the bare name of a program in the system folder; a relative path would "
                 "depend on where the package runs");
  }
  if (!quoted && !extension && !bare && !rest.empty())
    throw refuse("cannot tell where the program ends; put it in quotes, as in \"C:\\My Tools\\run\" /x");
  std::string safe = "\"" + program + "\"" + rest;
  if (!quoted && safe.size() >= TARN_COMMAND_SIZE && command.size() < TARN_COMMAND_SIZE)
    throw refuse("with its program quoted it has " + std::to_string(safe.size()) +
                 " bytes, and the follow-up command must be 1 to " + std::to_string(TARN_COMMAND_SIZE - 1) +
                 " bytes");
  return safe;
}

void CheckConfig(const BuildConfig &c) {
  if (c.output.empty())
    throw ToolError("no output file: give -o or \"output\" in the manifest", kExitUsage);
  if (HasVolumeExtension(c.output))
    throw ToolError(ShownPath(c.output) + ": a package may not end in " +
                        c.output.extension().string() +
                        ", the extension its volumes take; name it NAME.exe",
                    kExitUsage);
  // The version numbers and the runtime's flag bits: the settings table's
  // checks, made as they are read.
  if (c.compression.compressor == Compressor::Zlib && c.compression.level > 9)
    throw ToolError("zlib compresses at levels 0 to 9, not " + std::to_string(c.compression.level),
                    kExitUsage);
  if (c.script &&
      (c.target || c.restart || c.command || c.commandWhenSilent || c.restartWhenSilent || c.exitCode || c.pauseMs))
    throw ToolError(
        "target, restart, command, exit and pause belong to the script the build writes; "
        "with a script given as is, put them in it",
        kExitUsage);
  if (!c.script && !c.target)
    throw ToolError(
        "no script: give a script file, or a target folder (and payloads) for the "
        "sample runtime's script",
        kExitUsage);
  // Its length, control characters and the like are the checker's (below).
  if (c.command && c.command->find_first_of("\r\n") != std::string::npos)
    throw ToolError("the follow-up command must be one line", kExitUsage);
  if (c.command) RequireUtf8(*c.command, "the follow-up command");
  // The sample runtime refuses a whole script for one name it cannot use
  // safely, so such a package is refused here, with the reason.  Its path
  // limits count UTF-16 units, as the wide-character calls it makes do.
  for (const PayloadSpec &p : c.payloads) {
    if (p.name.size() > 65535)
      throw ToolError(ShownPath(p.file) + ": the payload name is too long", kExitUsage);
    if (c.script) continue;  // another runtime's names are its own business
    RequireUtf8(p.name, ShownPath(p.file) + ": the payload name");
    std::string why = ScriptNameProblem(ScriptName(p.name), true);
    if (!why.empty())
      throw ToolError(ShownPath(p.file) + ": the sample runtime cannot use the payload name \"" +
                      p.name + "\": " + why, kExitUsage);
  }
  if (!c.script) CheckPayloadCollisions(c.payloads);
  // Empty folders are lines of the sample runtime's script.
  if (c.script && !c.folders.empty())
    throw ToolError("the empty folder \"" + c.folders[0] + "\" is created by the sample runtime's script; "
                    "with a script given as is, the package holds files only", kExitUsage);
  for (const std::string &f : c.folders) {
    RequireUtf8(f, "the folder name \"" + f + "\"");
    std::string why = ScriptNameProblem(ScriptName(f), true);
    if (!why.empty())
      throw ToolError("the sample runtime cannot create the folder \"" + ScriptName(f) + "\": " + why, kExitUsage);
    for (const PayloadSpec &p : c.payloads)
      if (WindowsNameKey(p.name) == WindowsNameKey(f))
        throw ToolError("the payload " + ShownPath(p.file) + " is named \"" + p.name +
                        "\", the name of an empty folder the package creates", kExitUsage);
  }
  if (!c.script && c.payloads.empty() && c.folders.empty() && !c.noPayloads)
    throw ToolError("no payloads: give --payload (a file, a folder or a pattern), or "
                    "--no-payloads for a package that installs nothing",
                    kExitUsage);
  CheckRegistry(c);  // registry values and file types: product, scope, payloads
  if (c.target && c.target->find_first_of("\r\n") != std::string::npos)
    throw ToolError("the target folder must be one line", kExitUsage);
  if (c.target) RequireUtf8(*c.target, "the target folder");
  CheckPathEntries(c);
  // The checker's verdict on the script this build writes, before any file
  // is read: the target, the command, the names and the path lengths.
  CheckShortcuts(c);
  if (!c.script) CheckScriptToWrite(c, c.split ? VolumeName(c.output, 2).filename().string() : "");
  if (c.target) {
    std::string why = TargetProblem(*c.target);
    if (!why.empty()) throw ToolError("the target folder \"" + *c.target + "\" " + why, kExitUsage);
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

}  // namespace tarn
