// trial.cpp - one trial: a display, a fresh prefix, the steps in order, and
// what changed.
#include "tools/trial/trial.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "format/tarn_exit_codes.h"
#include "tools/base/common.h"
#include "tools/trial/display.h"
#include "tools/trial/prefix.h"
#include "tools/trial/process.h"
#include "tools/trial/snapshot.h"

namespace tarn::trial {

namespace {

// Set by SIGINT, SIGTERM or SIGHUP: the trial stops, ending what it
// started, instead of dying with its Wine processes still running.
volatile std::sig_atomic_t gStop = 0;

// Only sets the flag, since little else is allowed inside a signal handler; the step loop and
// StopIfAsked look at it in normal code.
void OnStopSignal(int) { gStop = 1; }

// Holds the stop handlers for the lifetime of the object and puts the caller's handlers back in
// the destructor, also when a ToolError unwinds the trial.
class StopSignals {
 public:
  StopSignals() {
    // The empty braces zero the structure, so sa_flags has no SA_RESTART and a blocking call such
    // as a sleep can return early when a signal arrives.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < 3; i++) sigaction(kSignals[i], &action, &old_[i]);
  }
  ~StopSignals() {
    for (size_t i = 0; i < 3; i++) sigaction(kSignals[i], &old_[i], nullptr);
  }

 private:
  static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
  // Entry i is the former action of kSignals[i]; the constructor and the destructor rely on that
  // shared order.
  struct sigaction old_[3];
};

// Turns the flag into an exception. The message says that everything has been ended, so a caller
// with a running step must end the session and the process before calling this.
void StopIfAsked() {
  if (gStop) throw ToolError("stopped by a signal; what the trial started has been ended", kExitUsage);
}

// The trial's own folder on drive C (the packages and the batch files that
// start them), left out of the file lists.
const char kOwnFolder[] = "tarn-try";

void Say(const Options &options, const std::string &text) {
  if (options.progress) std::fprintf(stderr, "tarn try: %s\n", text.c_str());
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", s);
  return text;
}

std::string Lower(std::string s) {
  for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The text of the box in a "trace:msgbox:MSGBOX_OnInit L"..."" line.
std::string BoxText(const std::string &line) {
  size_t open = line.find("L\"");
  size_t close = line.rfind('"');
  // With no text between the quotes, close is open + 2 and the result is empty anyway; this test
  // catches a line with a single quote, where close is open + 1 and the length below would wrap
  // around.
  if (open == std::string::npos || close <= open + 1) return "";
  std::string raw = line.substr(open + 2, close - open - 2), text;
  for (size_t i = 0; i < raw.size(); i++) {
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      char e = raw[++i];
      text += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
    } else {
      text += raw[i];
    }
  }
  // Wine's trace line is cut (after about 290 characters), then "...".
  if (line.compare(close + 1, 3, "...") == 0) text += "...";
  return text;
}

// Tracks one box from its trace line to its answer. It refers to the report by index because
// report.boxes grows while the step runs, and a pointer into the vector could be left dangling.
struct PendingBox {
  size_t index;      // into StepReport::boxes
  double seen;       // when its trace line was read
  int stage = 0;     // 0 waiting to be shown, 1 key sent, 2 done
  unsigned long window = 0;
  double pressedAt = 0;
};

// Runs one step and watches it by polling. The windows, boxes and times it gathers are never
// reset, so each step needs a new object; the display and prefix are only referenced and must
// outlive it.
class StepRunner {
 public:
  StepRunner(const Options &options, Display &display, Prefix &prefix, size_t number)
      : options_(options), display_(display), prefix_(prefix), number_(number) {}

  // Writes a batch file that starts the program and echoes its exit code, runs it under cmd, and
  // polls until cmd ends, the time is up or a signal came. The exit code is then read back from
  // cmd's captured output.
  StepReport Run(const Step &step) {
    StepReport report;
    report.name = number_ == 0 ? "install" : "then " + std::to_string(number_);
    report.switches = step.switches;
    // What the step starts: a Windows path and its switches.  A new kind of
    // step (an uninstaller found in the registry, say) adds its case here.
    std::string exe;
    switch (step.kind) {
      case Step::Kind::Package:
        report.package = step.package.string();
        exe = "C:\\" + std::string(kOwnFolder) + "\\" + Stage(step.package);
        break;
      case Step::Kind::Uninstall:
        exe = step.package.string();
        report.package = "uninstall: " + exe;
        break;
    }
    std::string batch = "run" + std::to_string(number_ + 1) + ".bat";
    fs::create_directories(prefix_.Drive() / kOwnFolder);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before cmd reads it. The echo needs a line of its own: cmd expands %errorlevel% when it
    // reads a line, which here is after the program has ended.
    std::ofstream(prefix_.Drive() / kOwnFolder / batch, std::ios::binary)
        << BatchStartLine(exe, step.switches) << "\r\n@echo tarn-exit %errorlevel%\r\n";

    prefix_.StartSession();
    fs::path work = prefix_.path() / "tarn-try-work";
    fs::create_directories(work);
    std::string out = (work / ("out" + std::to_string(number_ + 1))).string();
    std::string err = (work / ("err" + std::to_string(number_ + 1))).string();
    Say(options_, report.name + ": running " + exe + " under Wine on display " + display_.name());
    start_ = Now();
    // The debug setting turns off Wine's other channels and leaves the msgbox trace, which goes to
    // the err file where ReadTrace looks for the boxes.
    Process process({"wine", "cmd", "/c", "C:\\" + std::string(kOwnFolder) + "\\" + batch},
                    prefix_.Env("-all,trace+msgbox"), out, err);
    // One stream serves the whole loop, so its position marks what has been read already; partial
    // carries an unfinished line from one pass to the next.
    std::ifstream trace(err, std::ios::binary);
    std::string partial;
    while (!process.Poll()) {
      double now = Now();
      // The session and the process are ended before StopIfAsked throws, which makes its message
      // true.
      if (gStop) {
        prefix_.EndSession();
        process.End();
        StopIfAsked();
      }
      if (now - start_ > options_.timeoutSeconds) {
        report.hung = true;
        Say(options_, report.name + ": no end after " + Seconds(options_.timeoutSeconds) + " s, ending it");
        prefix_.EndSession();  // ends every process of the prefix
        process.Wait(15);
        break;
      }
      // The order matters: Watch refreshes the window list that Boxes and Shoot use, and ReadTrace
      // adds the boxes that Boxes answers. All four get the same time, so their comparisons within
      // a pass agree.
      Watch(report, now);
      ReadTrace(trace, partial, report, now);
      Boxes(report, now);
      Shoot(report, now);
      SleepSeconds(0.03);
    }
    report.seconds = Now() - start_;
    process.End();
    // An uninstaller cannot delete its own file while it runs: it leaves
    // that to a process that outlives it, which the end of the session
    // would cut short.  Wait for the file to go (a bounded time).
    if (step.kind == Step::Kind::Uninstall && !report.hung) {
      // An empty host path skips the wait; otherwise it polls every 0.1 s and gives up after 20 s.
      // This must come before EndSession, which would end the process doing the deletion.
      const fs::path own = prefix_.HostPath(exe);
      for (double waited = Now(); !own.empty() && fs::exists(own) && Now() - waited < 20;) SleepSeconds(0.1);
    }
    // Whatever is left of the run ends with the server, which writes the
    // registry out.
    prefix_.EndSession();
    std::ifstream result(out, std::ios::binary);
    std::string text;
    while (std::getline(result, text)) {
      // Other output of the program is passed over, and if several lines match, the last readable
      // one counts. After a hang the code is left unset even if a line was written.
      if (text.rfind("tarn-exit ", 0) != 0 || report.hung) continue;
      try {
        // Read as a signed 64-bit number and then cut to 32 bits, so codes printed as negative
        // keep their bits: -1 becomes 4294967295. Text that is not a number throws and leaves the
        // code unset.
        report.exitCode = uint32_t(std::stoll(text.substr(10)));
      } catch (const std::exception &) {
      }
    }
    if (report.hung) {
      report.meaning = "hung: ended after " + Seconds(options_.timeoutSeconds) + " s";
    } else if (!report.exitCode) {
      report.meaning = "no exit code could be read";
    } else {
      const char *meaning = TarnExitCodeMeaning(*report.exitCode);
      report.meaning = meaning ? meaning : "not a code of the sample runtime";
    }
    return report;
  }

 private:
  // Copies the package (and its volumes NAME.w02, ...) into the prefix;
  // returns its name there.  A name the batch file could not carry as it
  // is (beyond plain ASCII, or with cmd's % and quotes) becomes
  // "package.exe", its volumes "package.w02", ... (the sample runtime
  // finds volumes renamed together with their package).
  std::string Stage(const fs::path &package) {
    fs::path folder = prefix_.Drive() / kOwnFolder;
    fs::create_directories(folder);
    std::string name = package.filename().string();
    // A single character outside this list renames the whole set: "Demo 100%.exe" is staged as
    // "package.exe" and "Demo 100%.w02" as "package.w02".
    bool plain = std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
             std::string(" ._-+,()[]{}=~#@!'$;").find(c) != std::string::npos;
    });
    std::string stem = package.stem().string(), ext = package.extension().string();
    std::string newStem = plain ? stem : "package";
    fs::copy_file(package, folder / (newStem + (plain ? ext : ".exe")), fs::copy_options::overwrite_existing);
    std::string lowerStem = Lower(stem);
    std::error_code ec;
    // With the error code, a folder that cannot be listed gives an empty loop instead of an
    // exception. A bare file name has an empty parent path, hence the ".".
    for (const auto &entry : fs::directory_iterator(package.parent_path().empty() ? "." : package.parent_path(), ec)) {
      std::string other = entry.path().filename().string(), lower = Lower(other);
      // Matches the stem, ".w" and exactly two digits, ignoring case. For the stem "demo" that is
      // 4 + 4 characters: "demo.w02" fits, "demo.w2" is too short and "demo.wav" does not end in
      // digits.
      if (lower.size() == lowerStem.size() + 4 && lower.rfind(lowerStem + ".w", 0) == 0 &&
          std::isdigit(static_cast<unsigned char>(lower[lower.size() - 2])) &&
          std::isdigit(static_cast<unsigned char>(lower.back())))
        fs::copy_file(entry.path(), folder / (newStem + other.substr(stem.size())),
                      fs::copy_options::overwrite_existing);
    }
    return newStem + (plain ? ext : ".exe");
  }

  // Compares the visible windows with those of the last pass, records windows not met before, and
  // closes one when the --cancel time has come.
  void Watch(StepReport &report, double now) {
    std::vector<VisibleWindow> windows = display_.Windows();
    if (windows != windows_) {
      windows_ = windows;
      changes_++;
      lastChange_ = now;
      // The wish for a screenshot stays set until Shoot can meet it, so a change that comes too
      // soon after the last shot is not lost.
      shotWanted_ = true;
    }
    for (const auto &w : windows) {
      // emplace fails for an id already in the map, so a window is reported once, with the place,
      // size and caption it had when first seen.
      if (!firstSeen_.emplace(w.id, now).second) continue;
      report.windows.push_back({w.caption, w.x, w.y, w.width, w.height, now - start_});
      if (!firstWindow_) firstWindow_ = now;
    }
    // Counts from the first window of the step, not from the current one: with 1500 the close
    // comes 1.5 s after it. If no window is up at that moment, it waits for a pass that has one,
    // and it happens once per step.
    if (options_.cancelAfterMs && firstWindow_ && !cancelled_ &&
        now - *firstWindow_ >= *options_.cancelAfterMs / 1000.0 && !windows.empty()) {
      cancelled_ = true;
      // The first listed window is the fallback; the focus is used only when it is one of the
      // visible windows.
      unsigned long target = windows.front().id;
      unsigned long focus = display_.Focus();
      for (const auto &w : windows)
        if (w.id == focus) target = focus;
      Say(options_, report.name + ": closing the window with the focus");
      display_.Close(target);
    }
  }

  // Reads what Wine has added to the trace since the last pass and queues a box for each matching
  // line.
  void ReadTrace(std::ifstream &trace, std::string &partial, StepReport &report, double now) {
    // Reaching the end of the file leaves the stream in a failed state; without this reset no
    // later pass would read anything.
    trace.clear();
    std::string chunk(4096, '\0');
    // A read that gets fewer than 4096 bytes counts as failed, yet its bytes are in the buffer;
    // the gcount test keeps them.
    while (trace.read(chunk.data(), std::streamsize(chunk.size())) || trace.gcount() > 0) {
      partial.append(chunk.data(), size_t(trace.gcount()));
      if (trace.eof()) break;
    }
    size_t end;
    // Only whole lines are taken. A line that Wine has half written stays in partial until its
    // newline arrives.
    while ((end = partial.find('\n')) != std::string::npos) {
      std::string line = partial.substr(0, end);
      partial.erase(0, end + 1);
      if (line.find("trace:msgbox:MSGBOX_OnInit") == std::string::npos) continue;
      report.boxes.push_back({BoxText(line), now - start_, ""});
      boxes_.push_back({report.boxes.size() - 1, now});
    }
  }

  // Whether a window now on the screen first showed at `since` or later.
  bool ShownSince(double since) const {
    for (const auto &w : windows_) {
      auto first = firstSeen_.find(w.id);
      if (first != firstSeen_.end() && first->second >= since) return true;
    }
    return false;
  }

  bool Listed(unsigned long id) const {
    return std::any_of(windows_.begin(), windows_.end(), [&](const VisibleWindow &w) { return w.id == id; });
  }

  // Answers each box once it is on the screen (and in a screenshot when
  // screenshots are taken): the --answer key, else Return (its default
  // button); Return again when the key did not close it (a box with OK
  // only).
  void Boxes(StepReport &report, double now) {
    for (auto &box : boxes_) {
      if (box.stage == 0) {
        // The window may have been noticed a little before its trace line was read, so one first
        // seen up to 0.25 s earlier counts. The key still waits until 0.3 s after the line was
        // read.
        bool shown = ShownSince(box.seen - 0.25) && now - box.seen >= 0.3;
        bool photographed = !options_.screenshots || lastShot_ > box.seen + 0.1;
        // Returning here, and not going on to the next box, keeps a key from being sent for a
        // later box while an earlier one is unanswered.
        if (!shown || !photographed) return;  // one box at a time, in order
        // Remembered so that the next stage can tell whether this same window is still there after
        // the key.
        box.window = display_.Focus();
        std::string key = options_.answer == Answer::Yes ? "y" : options_.answer == Answer::No ? "n" : "Return";
        display_.PressKey(key);
        report.boxes[box.index].pressed = key;
        box.stage = 1;
        box.pressedAt = now;
        return;
      }
      if (box.stage == 1) {
        // Gives the box 0.7 s to close before judging whether the key worked.
        if (now - box.pressedAt < 0.7) return;
        // Return is not repeated when it was the first key. The report then reads "y, then
        // Return", for example.
        if (box.window && Listed(box.window) && report.boxes[box.index].pressed != "Return") {
          display_.PressKey("Return");
          report.boxes[box.index].pressed += ", then Return";
        }
        box.stage = 2;
      }
    }
  }

  // Takes a screenshot once the windows have been unchanged for 0.15 s and the minimum interval
  // has passed; until then the request stays open for a later pass.
  void Shoot(StepReport &report, double now) {
    if (!options_.screenshots || !shotWanted_ || now - lastChange_ < 0.15 ||
        now - lastShot_ < options_.everyMs / 1000.0)
      return;
    shotWanted_ = false;
    // Set before the capture, so a capture that fails still counts for the interval and for Boxes,
    // which waits for a shot before it presses a key.
    lastShot_ = now;
    Screenshot shot;
    shot.seconds = now - start_;
    char name[80];
    // The first shot of the install step at 1.25 s is "install-001-001.250s.png". The number comes
    // from the shots already recorded, so a failed capture uses up none.
    std::snprintf(name, sizeof name, "%s-%03zu-%07.3fs.png", report.name == "install" ? "install"
                  : ("then" + std::to_string(number_)).c_str(), report.screenshots.size() + 1, shot.seconds);
    shot.file = name;
    for (const auto &w : windows_) shot.windows.push_back(w.caption);
    // When several unfinished boxes qualify, the last one gives the text.
    for (const auto &box : boxes_)
      if (box.stage < 2 && ShownSince(box.seen - 0.25)) shot.box = report.boxes[box.index].text;
    if (display_.Capture((*options_.screenshots / name).string())) report.screenshots.push_back(shot);
  }

  const Options &options_;
  Display &display_;
  Prefix &prefix_;
  size_t number_;
  double start_ = 0;
  std::vector<VisibleWindow> windows_;
  // Entries stay after a window has gone, so one that is hidden and shown again keeps its first
  // time and is not reported twice.
  std::map<unsigned long, double> firstSeen_;
  size_t changes_ = 0;
  // The far negative start lets the first screenshot through without waiting for the interval.
  double lastChange_ = 0, lastShot_ = -1e9;
  bool shotWanted_ = false;
  std::optional<double> firstWindow_;
  bool cancelled_ = false;
  std::vector<PendingBox> boxes_;
};

// The files of DIR (top folders: drive letters) against the installed
// tree: what differs from the state before the first step.
void CompareTree(const fs::path &expected, const FileTree &initial, const FileTree &final, const fs::path &original,
                 Report &report) {
  report.treeChecked = true;
  // Works on copies because DiffTrees takes both trees as non-const, while the caller's are const
  // here.
  FileTree before = initial, after = final;
  Changes installed;
  // Needed for the call but not used: Run keeps its own flag from the comparison after each step.
  bool shared = false;
  DiffTrees(before, after, original, "C:", installed, shared);
  std::map<std::string, std::string> finalByName;  // lower-case Windows path -> relative path
  for (const auto &[rel, state] : after.files) {
    std::string win = "C:\\" + rel;
    std::replace(win.begin(), win.end(), '/', '\\');
    // Keys are in lower case because Windows names ignore case: "Tarn/App.exe" is stored under
    // "c:\tarn\app.exe" and leads back to the name on disk.
    finalByName[Lower(win)] = rel;
  }
  std::set<std::string> expectedNames;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(expected, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    fs::path rel = it->path().lexically_relative(expected);
    auto first = rel.begin();
    std::string drive = first->string();
    if (drive.size() != 1 || !std::isalpha(static_cast<unsigned char>(drive[0]))) {
      report.treeDifferences.push_back({TreeDifference::Kind::Unexpected, it->path().string(),
                                        "not under a drive folder (C, D, ...) of the expected tree"});
      continue;
    }
    // Builds the Windows path from the expected tree's layout: "c/App/a.txt" becomes
    // "C:\App\a.txt".
    std::string win = std::string(1, char(std::toupper(static_cast<unsigned char>(drive[0])))) + ":";
    for (auto p = std::next(first); p != rel.end(); ++p) win += "\\" + p->string();
    // Added before the lookup, so a missing or differing file is in the set too and the last loop
    // does not report it again as unexpected.
    expectedNames.insert(Lower(win));
    auto found = finalByName.find(Lower(win));
    if (found == finalByName.end()) {
      report.treeDifferences.push_back({TreeDifference::Kind::Missing, win, "expected, not installed"});
      continue;
    }
    const FileState &state = after.files.at(found->second);
    // Uses the hash that the tree comparison left in the state, if there is one, and reads the
    // file only otherwise.
    std::string sha = state.sha.empty() ? FileSha256(after.root / found->second) : state.sha;
    uint64_t size = uint64_t(it->file_size());
    if (sha != FileSha256(it->path()))
      report.treeDifferences.push_back({TreeDifference::Kind::Differs, win,
                                        "installed " + std::to_string(state.size) + " bytes, expected " +
                                            std::to_string(size) + " bytes" +
                                            (state.size == size ? " (other contents)" : "")});
  }
  // Runs after expectedNames is complete. Only files created or changed since the first state are
  // looked at, so the files that the prefix came with are not called unexpected.
  for (const auto *list : {&installed.filesCreated, &installed.filesChanged})
    for (const auto &f : *list)
      if (!expectedNames.count(Lower(f.path)))
        report.treeDifferences.push_back({TreeDifference::Kind::Unexpected, f.path, "installed, not expected"});
}

// The uninstaller of the product that the trial's steps registered: the
// UninstallString of an Uninstall key (HKCU or HKLM) that the first state
// did not have, or whose value changed since; its program's Windows path.
// Empty, with the reason in `why`, when there is none or more than one.
std::string RegisteredUninstaller(const Registry &initial, const Registry &now, std::string &why) {
  const std::string kUninstall = "\\software\\microsoft\\windows\\currentversion\\uninstall\\";
  std::vector<std::string> found;
  for (const auto &[key, values] : now) {
    std::string lower = key;
    for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    size_t at = lower.find(kUninstall);
    // Takes direct subkeys only: "...\Uninstall\Demo" qualifies, "...\Uninstall\Demo\Extra" has a
    // further backslash and does not.
    if (at == std::string::npos || lower.find('\\', at + kUninstall.size()) != std::string::npos) continue;
    auto command = values.find("UninstallString");
    if (command == values.end()) continue;
    auto before = initial.find(key);
    // Compares all values of the key, so a step that changed only its display name, say, also
    // makes the key count as registered by the trial.
    if (before != initial.end() && before->second == values) continue;
    found.push_back(command->second.data);
  }
  if (found.size() != 1) {
    why = found.empty() ? "no step registered an uninstaller (no new UninstallString under ...\\Uninstall)"
                        : "more than one product registered an uninstaller; which to run is not clear";
    return "";
  }
  std::string command = found[0];
  if (!command.empty() && command[0] == '"') {
    size_t end = command.find('"', 1);
    return end == std::string::npos ? command.substr(1) : command.substr(1, end - 1);
  }
  return command.substr(0, command.find(' '));
}

}  // namespace

// The empty pair of quotes is the window title: start takes its first quoted argument as one, and
// would otherwise take the program's path for it.
std::string BatchStartLine(const std::string &exe, const std::vector<std::string> &switches) {
  std::string tail;
  for (const auto &s : switches) tail += " " + s;
  // cmd reads the line first: its own characters outside quotes are
  // escaped, and % is doubled everywhere (a batch file expands it).
  std::string line = "@start \"\" /wait \"" + exe + "\"";
  // Follows whether the current character is inside quotes, where cmd takes & and the like
  // literally and a caret would reach the program. So /D=C:\A&B becomes /D=C:\A^&B, while
  // "/D=C:\A&B" in quotes stays as it is.
  bool quoted = false;
  for (char c : tail) {
    if (c == '"') quoted = !quoted;
    // Tested before the quote state, since quotes do not stop cmd from expanding %: 50% is written
    // as 50%%.
    if (c == '%')
      line += "%%";
    else if (!quoted && std::string("&|<>^()").find(c) != std::string::npos)
      line += std::string("^") + c;
    else if (c == '\r' || c == '\n')
      line += ' ';
    else
      line += c;
  }
  return line;
}

std::vector<std::string> MissingPrograms() {
  std::vector<std::string> missing;
  for (const char *name : {"wine", "wineserver", "wineboot", "Xvfb"})
    if (!InPath(name)) missing.push_back(name);
  return missing;
}

fs::path DefaultBasePrefix() {
  const char *cache = std::getenv("XDG_CACHE_HOME");
  fs::path root;
  // A relative or empty XDG_CACHE_HOME is ignored. Without a usable HOME either, the result is
  // /tmp/.cache/tarn/wine-base.
  if (cache && *cache == '/') {
    root = cache;
  } else {
    const char *home = std::getenv("HOME");
    root = fs::path(home && *home ? home : "/tmp") / ".cache";
  }
  return root / "tarn" / "wine-base";
}

// Builds the reasons in a fixed order: runs that failed, then uninstalls that left differences,
// then the tree. Since passed() only asks whether this list is empty, a reason added here also
// makes the trial fail.
std::vector<std::string> Report::failures() const {
  std::vector<std::string> why;
  for (const auto &s : steps) {
    if (s.hung)
      why.push_back(s.name + ": " + s.meaning);
    else if (!s.exitCode)
      why.push_back(s.name + ": " + s.meaning);
    else if (*s.exitCode != 0)
      why.push_back(s.name + ": exit code " + std::to_string(*s.exitCode) + " (" + s.meaning + ")");
  }
  for (const auto &s : steps) {
    // Set only for an uninstall step that ran; other steps have no such comparison.
    if (!s.leftBehind) continue;
    const Changes &c = *s.leftBehind;
    size_t files = c.filesCreated.size() + c.filesChanged.size() + c.filesRemoved.size();
    size_t values = c.valuesCreated.size() + c.valuesChanged.size() + c.valuesRemoved.size();
    if (files || values)
      why.push_back(s.name + ": the uninstall left the machine other than it was before the install: " +
                    std::to_string(files) + (files == 1 ? " file" : " files") + " and " + std::to_string(values) +
                    (values == 1 ? " registry value" : " registry values") + " differ");
  }
  if (!treeDifferences.empty())
    why.push_back("the installed tree differs from the expected one in " + std::to_string(treeDifferences.size()) +
                  (treeDifferences.size() == 1 ? " file" : " files"));
  return why;
}

bool Report::passed() const { return failures().empty(); }

// Checks the host and the options before starting anything, then sets up the display and the
// prefix, runs the steps, and compares the state after each step with the one before it.
Report Run(const Options &options) {
  double started = Now();
  std::vector<std::string> missing = MissingPrograms();
  if (!missing.empty()) {
    std::string names;
    for (const auto &m : missing) names += (names.empty() ? "" : ", ") + m;
    throw ToolError("tarn try needs Wine and Xvfb, and " + names +
                        (missing.size() == 1 ? " is" : " are") +
                        " not in PATH (on Debian: apt install wine wine32 xvfb)",
                    kExitUsage);
  }
  for (const auto &step : options.steps) {
    std::error_code ec;
    if (step.kind != Step::Kind::Package) continue;
    if (!fs::is_regular_file(step.package, ec))
      throw ToolError(step.package.string() + ": no such package file", kExitUsage);
    // Starts as zeros, so a file shorter than two bytes fails the test below.
    char magic[2] = {};
    std::ifstream(step.package, std::ios::binary).read(magic, 2);
    if (magic[0] != 'M' || magic[1] != 'Z')
      throw ToolError(step.package.string() + ": not a Windows program (no MZ header)", kExitUsage);
  }
  if (options.screenshots) fs::create_directories(*options.screenshots);
  if (options.expectTree && !fs::is_directory(*options.expectTree))
    throw ToolError(options.expectTree->string() + ": not a folder (--expect-tree)", kExitUsage);

  // Declared before the display and the prefix, so it is destroyed after them and the stop
  // handlers stay in place while both are taken down.
  StopSignals signals;
  Report report;
  Display display(options.screen);
  report.display = display.name();
  double baseSeconds = 0;
  if (!fs::exists(options.basePrefix / ".tarn-base-complete"))
    Say(options, "making the base Wine prefix " + options.basePrefix.string() + " (once; about 10 s)");
  EnsureBasePrefix(options.basePrefix, display.name(), baseSeconds);
  RemoveStaleClones(options.basePrefix);
  // Catches a signal that came while the base prefix was being made, before a clone of it is
  // started.
  StopIfAsked();
  Prefix prefix(options.basePrefix, display.name());
  if (options.keep) prefix.Keep();
  report.prepareSeconds = Now() - started;
  Say(options, "prefix " + prefix.path().string() + " ready after " + Seconds(report.prepareSeconds) + " s");

  fs::path original = options.basePrefix / "drive_c";
  // Taken after cloning and before the first step; the uninstall check and the expected tree are
  // both measured against it.
  FileTree initial = ScanTree(prefix.Drive(), {kOwnFolder});
  // tree and registry move on with each step, while initial and initialRegistry stay as they were.
  FileTree tree = initial;
  Registry registry = ReadRegistry(prefix.path());
  bool sharedWrite = false;
  const Registry initialRegistry = registry;
  for (size_t i = 0; i < options.steps.size(); i++) {
    StopIfAsked();
    StepRunner runner(options, display, prefix, i);
    // A copy, because the options are const and an uninstall step gets its program filled in here.
    Step planned = options.steps[i];
    if (planned.kind == Step::Kind::Uninstall) {
      std::string why;
      // Compares with the first registry, not the last step's, so an install several steps back is
      // still found.
      planned.package = RegisteredUninstaller(initialRegistry, registry, why);
      // Nothing runs in this case. The step is recorded without an exit code, which failures()
      // counts as a failure with the reason as its text; tree and registry stay as they were for
      // the next step.
      if (planned.package.empty()) {
        StepReport step;
        step.name = "then " + std::to_string(i);
        step.package = "uninstall";
        step.meaning = why;
        report.steps.push_back(std::move(step));
        continue;
      }
    }
    StepReport step = runner.Run(planned);
    FileTree after = ScanTree(prefix.Drive(), {kOwnFolder});
    DiffTrees(tree, after, original, "C:", step.changes, sharedWrite);
    Registry now = ReadRegistry(prefix.path());
    DiffRegistry(registry, now, step.changes);
    if (planned.kind == Step::Kind::Uninstall) {
      // Copies again, since DiffTrees may alter its arguments and `after` is still to become the
      // next step's starting state.
      FileTree start = initial;
      FileTree end = after;
      Changes left;
      DiffTrees(start, end, original, "C:", left, sharedWrite);
      DiffRegistry(initialRegistry, now, left);
      step.leftBehind = std::move(left);
    }
    // Must follow all comparisons of this step, as it empties `after` and `now`.
    tree = std::move(after);
    registry = std::move(now);
    Say(options, step.name + ": " + (step.exitCode ? "exit code " + std::to_string(*step.exitCode) : step.meaning) +
                     " after " + Seconds(step.seconds) + " s");
    report.steps.push_back(std::move(step));
  }
  if (options.expectTree) CompareTree(*options.expectTree, initial, tree, original, report);
  // The flag gathers over all steps and is acted on once at the end, when no step needs the base
  // as a reference any more.
  if (sharedWrite) {
    // A file linked to the base was written in place: the base is no longer
    // what wineboot made, so the next trial makes it again.
    InvalidateBasePrefix(options.basePrefix);
    report.notes.push_back("a package wrote into a file of the base prefix in place; it will be made again");
  }
  if (options.keep) report.prefix = prefix.path().string();
  report.seconds = Now() - started;
  return report;
}

}  // namespace tarn::trial
