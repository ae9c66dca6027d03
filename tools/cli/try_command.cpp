// try_command.cpp - `tarn try`: runs a package under Wine on a private
// display and reports what it did, as text or JSON.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>

#include "tools/cli/commands.h"
#include "tools/trial/trial.h"

namespace tarn {

namespace {

using nlohmann::json;
namespace trial = tarn::trial;

// The options' values: CLI11 writes them while it parses, and the function AddTryCommand returns
// reads them afterwards. The initialisers are what an option not given leaves in place. The help
// texts of --timeout, --every and --screen spell out the same defaults by hand, so change both
// together.
struct TryArgs {
  std::string package;
  std::vector<std::string> switches, then;
  std::string answer, screenshots, expectTree, basePrefix, screen = "1024x768x24";
  double timeout = 120;
  uint32_t every = 250;
  // Optional, so that a given 0 stays distinct from no --cancel-after at all.
  std::optional<uint32_t> cancelAfter;
  bool json = false, keep = false, quiet = false;
};

// One file change as an object. The plain keys hold the state after the step, those with _before
// the state before it. A side that is not known is left out rather than written as null: with only
// sizeAfter and shaAfter set, the result has just path, size and sha256.
json FileJson(const trial::FileChange &f) {
  json j{{"path", f.path}};
  if (f.sizeBefore) j["size_before"] = *f.sizeBefore;
  if (f.sizeAfter) j["size"] = *f.sizeAfter;
  if (!f.shaBefore.empty()) j["sha256_before"] = f.shaBefore;
  if (!f.shaAfter.empty()) j["sha256"] = f.shaAfter;
  return j;
}

// One registry value change, with keys named as in FileJson. The type decides whether a side is
// written, not the data: a string value with empty data still yields "data": "", so it can be told
// from a value that was not there.
json ValueJson(const trial::ValueChange &v) {
  json j{{"key", v.key}, {"name", v.name}};
  // The comma puts both assignments under the one condition, so type and data appear together or
  // not at all.
  if (!v.typeBefore.empty()) j["type_before"] = v.typeBefore, j["data_before"] = v.dataBefore;
  if (!v.typeAfter.empty()) j["type"] = v.typeAfter, j["data"] = v.dataAfter;
  return j;
}

// Builds the --json report. Each step has the same keys even when its lists are empty, except
// left_behind, which appears only if that comparison was made. Scripts may read these names, so
// renaming one changes the command's output format.
json ReportJson(const trial::Report &report) {
  json steps = json::array();
  for (const auto &s : report.steps) {
    json step{{"name", s.name},     {"package", s.package}, {"switches", s.switches},
              {"hung", s.hung},     {"meaning", s.meaning}, {"seconds", s.seconds}};
    // Null when there is no exit code, so the key is present either way. Both branches are wrapped
    // in json because ?: needs one common type.
    step["exit_code"] = s.exitCode ? json(*s.exitCode) : json(nullptr);
    auto files = [](const std::vector<trial::FileChange> &list) {
      json a = json::array();
      for (const auto &f : list) a.push_back(FileJson(f));
      return a;
    };
    auto values = [](const std::vector<trial::ValueChange> &list) {
      json a = json::array();
      for (const auto &v : list) a.push_back(ValueJson(v));
      return a;
    };
    const auto &c = s.changes;
    // Each inner {"name", value} pair has a string first, and nlohmann::json turns a list made
    // only of such pairs into an object. An element of another shape would make the whole list an
    // array.
    step["files"] = {{"created", files(c.filesCreated)},
                     {"changed", files(c.filesChanged)},
                     {"removed", files(c.filesRemoved)}};
    step["registry"] = {{"created", values(c.valuesCreated)},
                        {"changed", values(c.valuesChanged)},
                        {"removed", values(c.valuesRemoved)}};
    if (s.leftBehind) {
      const auto &l = *s.leftBehind;
      step["left_behind"] = {{"files", {{"created", files(l.filesCreated)},
                                        {"changed", files(l.filesChanged)},
                                        {"removed", files(l.filesRemoved)}}},
                             {"registry", {{"created", values(l.valuesCreated)},
                                           {"changed", values(l.valuesChanged)},
                                           {"removed", values(l.valuesRemoved)}}}};
    }
    // Set to an array before the loop, so a step with no windows gives [] and not a missing key.
    // Boxes and screenshots do the same.
    step["windows"] = json::array();
    for (const auto &w : s.windows)
      step["windows"].push_back({{"caption", w.caption},
                                 {"x", w.x},
                                 {"y", w.y},
                                 {"width", w.width},
                                 {"height", w.height},
                                 {"seconds", w.seconds}});
    step["boxes"] = json::array();
    for (const auto &b : s.boxes)
      step["boxes"].push_back({{"text", b.text}, {"seconds", b.seconds}, {"pressed", b.pressed}});
    step["screenshots"] = json::array();
    for (const auto &shot : s.screenshots)
      step["screenshots"].push_back(
          {{"file", shot.file}, {"seconds", shot.seconds}, {"windows", shot.windows}, {"box", shot.box}});
    steps.push_back(step);
  }
  json j{{"passed", report.passed()},
         {"failures", report.failures()},
         {"steps", steps},
         {"display", report.display},
         {"prepare_seconds", report.prepareSeconds},
         {"seconds", report.seconds},
         {"notes", report.notes}};
  j["prefix"] = report.prefix.empty() ? json(nullptr) : json(report.prefix);
  // Without a tree check the key is absent, which keeps "not compared" apart from "matches": true.
  if (report.treeChecked) {
    json diffs = json::array();
    for (const auto &d : report.treeDifferences) {
      // Any kind other than the two tested comes out as "differs". PrintText has the same mapping,
      // so a new kind must be added in both places.
      const char *kind = d.kind == trial::TreeDifference::Kind::Missing      ? "missing"
                         : d.kind == trial::TreeDifference::Kind::Unexpected ? "unexpected"
                                                                             : "differs";
      diffs.push_back({{"kind", kind}, {"path", d.path}, {"detail", d.detail}});
    }
    j["expected_tree"] = {{"matches", report.treeDifferences.empty()}, {"differences", diffs}};
  }
  return j;
}

std::string Size(std::optional<uint64_t> size) { return size ? std::to_string(*size) + " bytes" : "-"; }

// Keeps a text of several lines on one output line: a line feed becomes the two characters \n, a
// carriage return \r. Quotes and backslashes pass through unchanged, so the result is for reading
// and cannot be parsed back without doubt.
std::string Quoted(const std::string &text) {
  std::string out = "\"";
  for (char c : text) out += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
  return out + "\"";
}

// Prints the report for people, step by step, then the tree check, notes, times and result. Empty
// sections are mostly left out, and some details, such as the display and the hung flag, are found
// only in the JSON.
void PrintText(const trial::Report &report) {
  for (const auto &s : report.steps) {
    std::printf("%s: %s", s.name.c_str(), s.package.c_str());
    for (const auto &sw : s.switches) std::printf(" %s", sw.c_str());
    std::printf("\n  ");
    if (s.exitCode)
      std::printf("exit code %u: %s", *s.exitCode, s.meaning.c_str());
    else
      std::printf("%s", s.meaning.c_str());
    std::printf(" (%.2f s)\n", s.seconds);
    // Prints nothing for an empty list, so a heading always has entries below it. The left-behind
    // section uses it again with other words.
    auto files = [](const char *what, const std::vector<trial::FileChange> &list) {
      if (list.empty()) return;
      std::printf("  files %s (%zu):\n", what, list.size());
      for (const auto &f : list) {
        // With both sizes known this reads "120 bytes -> 340 bytes"; with one, just that size;
        // with neither, "-".
        std::string sizes = f.sizeBefore && f.sizeAfter ? Size(f.sizeBefore) + " -> " + Size(f.sizeAfter)
                                                        : Size(f.sizeAfter ? f.sizeAfter : f.sizeBefore);
        // The new hash wins, so a changed file shows only its hash after the step, while an entry
        // with just an old hash shows that one.
        const std::string &sha = f.shaAfter.empty() ? f.shaBefore : f.shaAfter;
        std::printf("    %s  %s%s%s\n", f.path.c_str(), sizes.c_str(), sha.empty() ? "" : "  sha256 ", sha.c_str());
      }
    };
    files("created", s.changes.filesCreated);
    files("changed", s.changes.filesChanged);
    files("removed", s.changes.filesRemoved);
    auto values = [](const char *what, const std::vector<trial::ValueChange> &list) {
      if (list.empty()) return;
      std::printf("  registry values %s (%zu):\n", what, list.size());
      for (const auto &v : list) {
        // An empty name is the key's default value in the registry. The temporary string from
        // Quoted lives until the printf call ends, so its c_str() is valid here but must not be
        // stored for later.
        std::printf("    %s  %s", v.key.c_str(), v.name.empty() ? "(default)" : Quoted(v.name).c_str());
        if (!v.typeBefore.empty()) std::printf("  was %s %s", v.typeBefore.c_str(), Quoted(v.dataBefore).c_str());
        if (!v.typeAfter.empty()) std::printf("  %s %s", v.typeAfter.c_str(), Quoted(v.dataAfter).c_str());
        std::printf("\n");
      }
    };
    values("created", s.changes.valuesCreated);
    values("changed", s.changes.valuesChanged);
    values("removed", s.changes.valuesRemoved);
    if (s.leftBehind) {
      const auto &l = *s.leftBehind;
      // All six lists must be empty for "nothing left behind"; a list added to the changes must be
      // added here too. Otherwise the line ends after the colon and the lists follow.
      bool none = l.filesCreated.empty() && l.filesChanged.empty() && l.filesRemoved.empty() &&
                  l.valuesCreated.empty() && l.valuesChanged.empty() && l.valuesRemoved.empty();
      std::printf("  against the state before the install: %s\n", none ? "nothing left behind" : "");
      files("left behind", l.filesCreated);
      files("changed since", l.filesChanged);
      files("gone since", l.filesRemoved);
      values("left behind", l.valuesCreated);
      values("changed since", l.valuesChanged);
      values("gone since", l.valuesRemoved);
    }
    // Size then position, in the X11 manner: a 400 by 300 window at x 312, y 234 prints as
    // 400x300+312+234.
    for (const auto &w : s.windows)
      std::printf("  window %s %dx%d+%d+%d at %.2f s\n", Quoted(w.caption).c_str(), w.width, w.height, w.x, w.y,
                  w.seconds);
    for (const auto &b : s.boxes)
      std::printf("  box %s at %.2f s, pressed %s\n", Quoted(b.text).c_str(), b.seconds,
                  b.pressed.empty() ? "nothing" : b.pressed.c_str());
    for (const auto &shot : s.screenshots) std::printf("  screenshot %s\n", shot.file.c_str());
  }
  if (report.treeChecked) {
    if (report.treeDifferences.empty()) std::printf("expected tree: matches\n");
    for (const auto &d : report.treeDifferences) {
      const char *kind = d.kind == trial::TreeDifference::Kind::Missing      ? "missing"
                         : d.kind == trial::TreeDifference::Kind::Unexpected ? "unexpected"
                                                                             : "differs";
      // The width of 10 fits "unexpected", the longest of the three words, so the paths line up.
      std::printf("expected tree: %-10s %s: %s\n", kind, d.path.c_str(), d.detail.c_str());
    }
  }
  for (const auto &n : report.notes) std::printf("note: %s\n", n.c_str());
  if (!report.prefix.empty()) std::printf("prefix kept: %s\n", report.prefix.c_str());
  std::printf("prepared in %.2f s, %.2f s in all\n", report.prepareSeconds, report.seconds);
  // The result lines come from failures(), while the exit status comes from passed(); the two have
  // to agree for the output to make sense.
  auto why = report.failures();
  if (why.empty()) std::printf("result: passed\n");
  for (const auto &w : why) std::printf("result: failed: %s\n", w.c_str());
}

// One --then value: a package file (further kinds of step are words).
trial::Step ThenStep(const std::string &value, const std::vector<std::string> &switches) {
  // With an error code, is_regular_file returns false for a path it cannot examine instead of
  // throwing, so that case also ends in the usage error below.
  std::error_code ec;
  // Tested before the file system, so the bare word means the uninstaller even if a file of that
  // name exists.
  if (value == "uninstall") {
    // The uninstaller takes /S of the switches; /D=, /LOG= and the like
    // are the package's.
    std::vector<std::string> its;
    // From /S and /D=C:\App only /S is kept. The match is exact, in either case, and the switch is
    // passed on as it was written.
    for (const auto &s : switches)
      if (s == "/S" || s == "/s") its.push_back(s);
    return {trial::Step::Kind::Uninstall, "", its};
  }
  // A directory is refused as well, since only a regular file counts as a package.
  if (fs::is_regular_file(value, ec)) return {trial::Step::Kind::Package, value, switches};
  throw ToolError("--then " + value + ": no such package file (nor \"uninstall\")", kExitUsage);
}

}  // namespace

// Registers the subcommand and returns the function that runs it. That function must be called
// after parsing, since until then the arguments hold only their defaults.
CommandRun AddTryCommand(CLI::App &app) {
  // Shared because CLI11 keeps references to these fields after this function returns. From then
  // on the returned function's copy of the pointer owns them, so it has to be kept until parsing
  // is over.
  auto args = std::make_shared<TryArgs>();
  CLI::App *cmd = app.add_subcommand(
      "try", "run a package under Wine in a fresh prefix on a private display and report what it did");
  cmd->footer(
      "Exit status: 0 when every package exited 0 and every expectation held; 1 when a package failed,\n"
      "hung, or an expectation did not hold (the report says which); 2 when the trial could not run\n"
      "(Wine or Xvfb missing, a package that cannot be read).\n"
      "Example: tarn try setup.exe --expect-tree expected/ --screenshots shots/ -- /S");
  // Checked while parsing, unlike the values of --then, which may be the word "uninstall" and are
  // checked in ThenStep.
  cmd->add_option("PACKAGE", args->package, "the package to run")
      ->required()
      ->check(CLI::ExistingFile)
      ->type_name("FILE");
  cmd->add_option("SWITCHES", args->switches,
                  "its command-line switches (after --), joined by blanks as given: -- /S '/D=C:\\My App'")
      ->type_name("SWITCH");
  cmd->add_option("--then", args->then,
                  "after the package, run PACKAGE2 in the same prefix (an upgrade) with the same switches and "
                  "report its own changes; \"uninstall\" runs the uninstaller an earlier step registered (with /S if the "
                  "switches have it) and reports what it left behind (a file named so: ./uninstall); may be "
                  "given more than once")
      ->type_name("PACKAGE2");
  cmd->add_option("--answer", args->answer,
                  "how to answer the questions the package asks (Yes/No boxes), by key presses; without it a "
                  "box gets Return, its default button")
      ->check(CLI::IsMember({"yes", "no"}))
      ->type_name("yes|no");
  cmd->add_option("--cancel-after", args->cancelAfter,
                  "close the window with the focus this many milliseconds after the first window shows "
                  "(to try the cancel path)")
      ->type_name("MS");
  cmd->add_option("--screenshots", args->screenshots,
                  "save a PNG of the screen into DIR at every change of the visible windows")
      ->type_name("DIR");
  cmd->add_option("--every", args->every, "at most one screenshot per this many milliseconds (default 250)")
      ->check(CLI::Range(1u, 600000u))
      ->type_name("MS");
  cmd->add_option("--expect-tree", args->expectTree,
                  "fail unless the files installed are exactly DIR's; DIR's top folders are drive letters "
                  "(DIR/C/Program Files/App/...)")
      ->check(CLI::ExistingDirectory)
      ->type_name("DIR");
  cmd->add_flag("--json", args->json, "print the whole report as JSON");
  cmd->add_flag("--keep", args->keep, "keep the Wine prefix (its path is reported)");
  cmd->add_option("--timeout", args->timeout,
                  "seconds each package may run before it is ended and reported as hung (default 120)")
      ->check(CLI::Range(1.0, 86400.0))
      ->type_name("S");
  cmd->add_option("--base-prefix", args->basePrefix,
                  "where the cached base Wine prefix is kept (made on first use; default "
                  "$XDG_CACHE_HOME/tarn/wine-base)")
      ->type_name("DIR");
  cmd->add_option("--screen", args->screen, "the private display's screen, WIDTHxHEIGHTxDEPTH (default 1024x768x24)")
      ->type_name("WxHxD");
  cmd->add_flag("-q,--quiet", args->quiet, "no progress lines on stderr");
  return [args]() {
    trial::Options options;
    options.steps.push_back({trial::Step::Kind::Package, args->package, args->switches});
    // Every value is turned into a step before the trial starts, so a mistyped second package is
    // reported before the first one has run.
    for (const auto &then : args->then) options.steps.push_back(ThenStep(then, args->switches));
    // IsMember has already refused other words, so the last case means that --answer was not
    // given.
    options.answer = args->answer == "yes" ? trial::Answer::Yes
                     : args->answer == "no" ? trial::Answer::No
                                            : trial::Answer::Default;
    options.timeoutSeconds = args->timeout;
    options.cancelAfterMs = args->cancelAfter;
    // Assigned only when given, so that options keeps its own initial value otherwise; the same
    // holds for expectTree.
    if (!args->screenshots.empty()) options.screenshots = args->screenshots;
    options.everyMs = args->every;
    if (!args->expectTree.empty()) options.expectTree = args->expectTree;
    options.keep = args->keep;
    options.basePrefix = args->basePrefix.empty() ? trial::DefaultBasePrefix() : fs::path(args->basePrefix);
    // A relative --base-prefix is resolved against the current directory here, before the trial
    // starts. Wine itself accepts only an absolute path as its prefix.
    options.basePrefix = fs::absolute(options.basePrefix);
    options.screen = args->screen;
    options.progress = !args->quiet;
    trial::Report report = trial::Run(options);
    if (args->json)
      std::cout << ReportJson(report).dump(2) << "\n";
    else
      PrintText(report);
    std::cout.flush();
    // A failed trial is a normal return with kExitFailed, after the report is printed. An
    // exception from ThenStep or Run leaves this function before any report.
    return report.passed() ? kExitOk : kExitFailed;
  };
}

}  // namespace tarn
