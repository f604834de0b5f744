/*
 * Binds the command line to RunOptions and derives from it what a run needs. RegisterRunOptions
 * gives the parser pointers into the options: switches are written during Parse, option values
 * during Dispatch. ChooseRunMode and MakeSetupParameters therefore give final answers only after
 * both. The flag bits from InstallerFlags serve as the input from which ForwardedOptionsText
 * rebuilds option text.
 */
#include "startup/run_options.h"

#include <algorithm>
#include <limits>

#include "platform/system_info.h"

namespace parlevox {
namespace {

// Stores the first value, if any, and lets the run go on after dispatch.
CommandLineParser::Handler StoreFirstValue(std::string* target) {
  // The handler keeps the raw pointer, so the target must outlive the last Dispatch. Without a
  // value the target keeps its content, and values after the first are ignored.
  return [target](const std::vector<std::string>& values, bool*, bool* exit_after_dispatch) -> std::uint32_t {
    if (!values.empty()) *target = values.front();
    *exit_after_dispatch = false;
    return 0;
  };
}

}  // namespace

void RegisterRunOptions(CommandLineParser& parser, RunOptions* options, ReportHandler report) {
  const std::pair<const char*, bool*> switches[] = {
      {"permachine", &options->permachine},
      {"nodesktop", &options->nodesktop},
      {"norestart", &options->norestart},
      {"nowizardfocus", &options->nowizardfocus},
      {"silentinauditmode", &options->silentinauditmode},
      {"delayautostart", &options->delayautostart},
      {"silent", &options->silent},
      {"hidewizard", &options->hidewizard},
      {"hidewizardcomplete", &options->hidewizardcomplete},
      {"nolicence", &options->nolicence},
      {"launchharbor", &options->launchharbor},
      {"startHarbor", &options->startharbor},
      {"retranslate", &options->retranslate},
      {"authorize", &options->authorize},
      {"upgrade", &options->upgrade},
      {"uselocalinstaller", &options->uselocalinstaller},
      {"migrateembeddedparlevoxsettings", &options->migrateembeddedparlevoxsettings},
      {"nosendtelemetry", &options->nosendtelemetry},
      {"install", &options->install},
      {"uninstall", &options->uninstall},
      {"upgradeFromHarbor1", &options->upgradefromharbor1},
  };
  // AddSwitch also sets each target to false, so registering resets these fields. It lower-cases
  // the names too, which is why "startHarbor" may be written in mixed case here.
  for (const auto& [name, target] : switches) parser.AddSwitch(name, target);

  // The report handler leaves exit_after_dispatch set: a run whose last
  // handler was the report ends after dispatch.
  parser.AddOption("sendreport", [report](const std::vector<std::string>& values, bool*, bool*) {
    return report(values.empty() ? std::string() : values.front());
  });
  // The first value is the number and the second, if present, is kept as text. Without values both
  // fields stay as they were.
  parser.AddOption("userpid", [options](const std::vector<std::string>& values, bool*, bool* exit_after_dispatch) {
    if (!values.empty()) {
      options->user_pid = ParseUserPid(values[0], CurrentProcessId());
      if (values.size() > 1) options->user_pid_text = values[1];
    }
    *exit_after_dispatch = false;
    return 0u;
  });
  parser.AddOption("settoken", StoreFirstValue(&options->token));
  parser.AddOption("dstr", StoreFirstValue(&options->dstr));
  parser.AddOption("iid", StoreFirstValue(&options->iid));
  // Does nothing but must be registered, since Dispatch stops with 1 at a name it does not know.
  parser.AddOption("embedded", [](const std::vector<std::string>&, bool*, bool* exit_after_dispatch) {
    *exit_after_dispatch = false;
    return 0u;
  });
}

// Reads leading blanks, an optional sign and then digits, stopping at the first other character: "
// 42x" gives 42. Text without digits, or with the value 0, gives own_pid.
std::int32_t ParseUserPid(std::string_view text, std::int32_t own_pid) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  // The limit is 2147483648, one above the largest 32-bit value, so that the smallest one,
  // -2147483648, can still be reached after negation.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Capping at every digit keeps the product within 64 bits however long the text is.
    value = std::min(value * 10 + (text[i] - '0'), kLimit);
  }
  if (negative) value = -value;
  // A positive value stopped at the limit comes down to 2147483647 here.
  value = std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max());
  return value == 0 ? own_pid : static_cast<std::int32_t>(value);
}

// Each option has its own bit, so nodesktop with norestart gives 1 + 4 = 5.
std::uint32_t InstallerFlags(const RunOptions& options) {
  return (options.nodesktop ? 1u : 0u) | (options.permachine ? 2u : 0u) | (options.norestart ? 4u : 0u) |
         (options.nowizardfocus ? 8u : 0u) | (options.silentinauditmode ? 16u : 0u) |
         (options.delayautostart ? 32u : 0u);
}

// The pieces follow the table's order, not the order of the bits: flags 7 gives " -permachine
// -nodesktop -norestart". Each piece brings its own leading space, so the text can be appended to
// a command, and no flags give an empty text.
std::string ForwardedOptionsText(std::uint32_t flags) {
  const std::pair<std::uint32_t, const char*> order[] = {
      {2, " -permachine"}, {1, " -nodesktop"},          {8, " -nowizardfocus"},
      {4, " -norestart"},  {16, " -silentinauditmode"}, {32, " -delayautostart"},
  };
  std::string text;
  for (const auto& [bit, piece] : order) {
    if (flags & bit) text += piece;
  }
  return text;
}

// hidewizardcomplete wins over hidewizard: with both set the mode is 2.
std::int32_t WizardMode(const RunOptions& options) {
  if (options.hidewizardcomplete) return 2;
  return options.hidewizard ? 1 : 0;
}

// The order settles conflicts: startharbor comes before retranslate, and silent counts only when
// neither is set.
RunMode ChooseRunMode(const RunOptions& options) {
  if (options.startharbor) return RunMode::kPostInstall;
  if (options.retranslate) return RunMode::kTokenHandover;
  return options.silent ? RunMode::kSilentInstall : RunMode::kWizardInstall;
}

SetupParameters MakeSetupParameters(const RunOptions& options) {
  SetupParameters parameters;
  parameters.user_pid = options.user_pid;
  parameters.user_pid_text = options.user_pid_text;
  parameters.launch_harbor = options.launchharbor;
  parameters.token = options.token;
  // delayautostart travels twice, inside this text and as the separate field below.
  parameters.forwarded_options = ForwardedOptionsText(InstallerFlags(options));
  parameters.nolicence = options.nolicence;
  parameters.wizard_mode = WizardMode(options);
  parameters.delay_autostart = options.delayautostart;
  parameters.use_local_installer = options.uselocalinstaller;
  parameters.upgrade = options.upgrade;
  parameters.migrate_embedded_settings = options.migrateembeddedparlevoxsettings;
  parameters.iid = options.iid;
  return parameters;
}

}  // namespace parlevox
