// build_command.cpp - the options of `tarn build`, made from the settings
// table and laid over the manifest.
#include "tools/build/build.h"
#include <CLI/CLI.hpp>

#include "tools/cli/commands.h"
#include "tools/cli/manifest.h"
#include "tools/cli/settings.h"

namespace tarn {
namespace {

// What the command line gave: one slot per row of the settings table.
struct BuildOptions {
  // Only one of the value fields is filled for a row. AddSettingOption picks it by the row's kind,
  // delimiter and repeatable, and MakeConfig must pick the same one.
  struct Slot {
    std::string value;                           // a single value, the last one given
    std::vector<std::string> values;             // Custom, repeatable: every value
    std::vector<std::vector<std::string>> uses;  // Custom, delimited: each use's values
    bool on = false;                             // Flag
    CLI::Option *option = nullptr;               // null for a manifest-only setting
  };
  std::string manifest;
  // Sized once and not to be resized afterwards: CLI11 holds references into the slots, which a
  // reallocation would leave dangling.
  std::vector<Slot> slots = std::vector<Slot>(BuildSettings().size());
};

// "--output" of "-o,--output": the name messages use.
std::string LongName(const char *names) {
  std::string all = names;
  // Without a comma rfind gives npos, and npos + 1 wraps to 0, so "--stub" is returned whole.
  return all.substr(all.rfind(',') + 1);
}

// Slot i belongs to row i of the table. A row whose option was not given leaves the config as the
// manifest or the defaults made it.
BuildConfig MakeConfig(const BuildOptions &o) {
  BuildConfig c;
  if (!o.manifest.empty()) LoadManifest(o.manifest, c);
  const std::vector<BuildSetting> &table = BuildSettings();
  for (size_t i = 0; i < table.size(); ++i) {
    const BuildSetting &s = table[i];
    const BuildOptions::Slot &slot = o.slots[i];
    // The null test comes first, as a manifest-only row has no option to ask for its count.
    if (!slot.option || slot.option->count() == 0) continue;
    SettingValue v;
    switch (s.kind) {
      case SettingKind::Input:
      case SettingKind::Output:
        v.path = slot.value;
        break;
      case SettingKind::Text:
      case SettingKind::Choice:
        v.text = slot.value;
        break;
      case SettingKind::Integer:
        v.number = OptionNumber(slot.value, LongName(s.option), s.lo, s.hi);
        break;
      case SettingKind::Flag:
        // Being here means the flag was given, so its value follows from the row alone: false for
        // an inverted option, true for others.
        v.on = !s.invertedOption;
        break;
      case SettingKind::Custom:
        // The count above is not 0, so `uses` has a last element. With ',' as the delimiter, a use
        // of "1,2" followed by one of "3,4" passes on only "3" and "4".
        s.FromOption(c, s.delimiter    ? slot.uses.back()  // the last use wins
                        : s.repeatable ? slot.values
                                       : std::vector<std::string>{slot.value});
        // FromOption has already written to the config, and `v` holds nothing for Set to store.
        continue;
    }
    // Runs before Set, so a refused value does not reach the config; an empty text means there is
    // no problem.
    if (s.Problem) {
      const std::string problem = s.Problem(v);
      if (!problem.empty()) throw ToolError(LongName(s.option) + " " + problem, kExitUsage);
    }
    s.Set(c, v);
  }
  return c;
}

// The option of one row, bound to its slot.
CLI::Option *AddSettingOption(CLI::App &cmd, const BuildSetting &s, BuildOptions::Slot &slot) {
  std::string help = s.FullHelp();
  switch (s.kind) {
    case SettingKind::Flag:
      return cmd.add_flag(s.option, slot.on, help);
    case SettingKind::Custom:
      // The delimiter is tested before repeatable, in the same order as in MakeConfig.
      if (s.delimiter)
        return cmd.add_option(s.option, slot.uses, help)
            ->delimiter(s.delimiter)
            ->type_name(s.typeName);
      if (s.repeatable) return cmd.add_option(s.option, slot.values, help)->type_name(s.typeName);
      return cmd.add_option(s.option, slot.value, help)->type_name(s.typeName)->take_last();
    default:
      break;
  }
  CLI::Option *option = cmd.add_option(s.option, slot.value, help)->take_last();
  if (s.kind == SettingKind::Input || s.kind == SettingKind::Output) option->type_name("FILE");
  if (s.kind == SettingKind::Integer) option->type_name("NUMBER");
  if (s.kind == SettingKind::Choice) option->check(CLI::IsMember(s.choices));
  return option;
}

}  // namespace

CommandRun AddBuildCommand(CLI::App &app) {
  // Shared with the returned routine, because parsing fills the slots only after this function has
  // returned.
  auto o = std::make_shared<BuildOptions>();
  CLI::App *cmd = app.add_subcommand("build", "build a package from a manifest and/or options");
  cmd->footer(
      "The manifest's schema is in tools/README.md; each option's manifest key\n"
      "is named with it.  Options override the manifest; of a repeated option\n"
      "the last wins.  A target folder makes the build write the sample runtime's\n"
      "script; --script stores one as is.");
  cmd->add_option("MANIFEST", o->manifest, "JSON manifest, or TOML for a name ending in .toml; its relative\n"
                  "paths start at its folder");
  const std::vector<BuildSetting> &table = BuildSettings();
  // A row without an option name keeps a null pointer in its slot, which is how MakeConfig knows
  // to skip it.
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].option) o->slots[i].option = AddSettingOption(*cmd, table[i], o->slots[i]);
  return [o] { return RunBuild(MakeConfig(*o)); };
}

}  // namespace tarn
