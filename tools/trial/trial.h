// trial.h - running packages under Wine on a private display and reporting
// what they did: exit code, files, registry values, windows, boxes and
// screenshots.  Plain structures in and out; the command line and the JSON
// report live in tools/cli/try_command.cpp.
#ifndef TARN_TOOLS_TRIAL_TRIAL_H
#define TARN_TOOLS_TRIAL_TRIAL_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarn::trial {

namespace fs = std::filesystem;

// One step of a trial, run in order in the same prefix.
struct Step {
  enum class Kind {
    Package,    // run a package (the first one, or an upgrade over it)
    Uninstall,  // run the uninstaller that an earlier step registered
  };
  Kind kind = Kind::Package;
  fs::path package;                   // Kind::Package; Kind::Uninstall: the
                                      // uninstaller's Windows path, found when it runs
  std::vector<std::string> switches;  // its command-line arguments
};

enum class Answer { Default, Yes, No };

struct Options {
  std::vector<Step> steps;
  Answer answer = Answer::Default;    // how questions are answered
  double timeoutSeconds = 120;        // per step; then the run is ended as a hang
  std::optional<uint32_t> cancelAfterMs;  // close the focused window this long after the first one shows
  std::optional<fs::path> screenshots;    // folder for PNGs at every change of the windows
  uint32_t everyMs = 250;             // at most one screenshot per this many milliseconds
  std::optional<fs::path> expectTree; // folder whose top folders are drive letters
  bool keep = false;                  // keep the prefix (its path is reported)
  fs::path basePrefix;                // the cached base prefix (made when missing)
  std::string screen = "1024x768x24";
  bool progress = false;              // say on stderr what is going on
};

struct FileChange {
  std::string path;  // "C:\\tarn-demo\\README.txt"
  std::optional<uint64_t> sizeBefore, sizeAfter;
  std::string shaBefore, shaAfter;  // hex SHA-256; empty when there is no such side
};

struct ValueChange {
  std::string key;   // "HKCU\\Software\\Example"
  std::string name;  // "" for the default value
  std::string typeBefore, typeAfter;  // "REG_SZ", ...
  std::string dataBefore, dataAfter;  // as text
};

struct Changes {
  std::vector<FileChange> filesCreated, filesChanged, filesRemoved;
  std::vector<ValueChange> valuesCreated, valuesChanged, valuesRemoved;
};

struct WindowSeen {
  std::string caption;
  int x = 0, y = 0, width = 0, height = 0;
  double seconds = 0;  // when first seen, from the step's start
};

struct BoxSeen {
  std::string text;     // the box's text as the program passed it
  double seconds = 0;
  std::string pressed;  // the key sent: "y", "n", "Return", or "" when none
};

struct Screenshot {
  std::string file;   // the PNG's name in the screenshot folder
  double seconds = 0;
  std::vector<std::string> windows;  // captions of the visible windows, top first
  std::string box;    // the text of the box up at that moment, if any
};

struct StepReport {
  std::string name;  // "install", "then 1", ...
  std::string package;
  std::vector<std::string> switches;
  std::optional<uint32_t> exitCode;  // none on a hang or when it could not be read
  std::string meaning;               // of the exit code, from the exit-code table
  bool hung = false;
  double seconds = 0;
  Changes changes;  // against the state before this step
  // After an uninstall: what differs from the state before the first step
  // (files and values left behind, or of the machine's changed or removed).
  std::optional<Changes> leftBehind;
  std::vector<WindowSeen> windows;
  std::vector<BoxSeen> boxes;
  std::vector<Screenshot> screenshots;
};

struct TreeDifference {
  enum class Kind { Missing, Unexpected, Differs };
  Kind kind;
  std::string path;  // Windows path under the prefix
  std::string detail;
};

struct Report {
  std::vector<StepReport> steps;
  bool treeChecked = false;
  std::vector<TreeDifference> treeDifferences;
  std::string display;
  std::string prefix;       // kept prefix, or "" when removed
  double prepareSeconds = 0;  // making or cloning the prefix, starting the display
  double seconds = 0;       // the whole trial
  std::vector<std::string> notes;  // things worth knowing that are no failure
  // The outcome: every step exited 0 without hanging, and the tree matched.
  bool passed() const;
  std::vector<std::string> failures() const;  // why it did not pass
};

// What a trial needs from the host, and what is missing ("wine",
// "wineserver", "wineboot", "Xvfb"); empty when everything is there.
std::vector<std::string> MissingPrograms();

// The default folder of the cached base prefix:
// $XDG_CACHE_HOME/tarn/wine-base (or ~/.cache/tarn/wine-base).
fs::path DefaultBasePrefix();

// The batch-file line that starts exe (a Windows path) with the switches
// joined by blanks as given (the caller quotes inside them as the package
// expects; the sample runtime's /D= takes blanks unquoted) and waits for it.
std::string BatchStartLine(const std::string &exe, const std::vector<std::string> &switches);

// Runs the trial.  Throws ToolError (status kExitUsage) when it could not
// run: Wine or Xvfb missing or failing, a package that cannot be read.
Report Run(const Options &options);

}  // namespace tarn::trial

#endif
