// The program's option vocabulary and what the options decide.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "installation/setup_types.h"
#include "startup/command_line_parser.h"

namespace parlevox {

struct RunOptions {
  // Switches.
  bool permachine = false;
  bool nodesktop = false;
  bool norestart = false;
  bool nowizardfocus = false;
  bool silentinauditmode = false;
  bool delayautostart = false;
  bool silent = false;
  bool hidewizard = false;
  bool hidewizardcomplete = false;
  bool nolicence = false;
  bool launchharbor = false;
  bool startharbor = false;
  bool retranslate = false;
  bool authorize = false;
  bool upgrade = false;
  bool uselocalinstaller = false;
  bool migrateembeddedparlevoxsettings = false;
  bool nosendtelemetry = false;
  bool install = false;
  bool uninstall = false;
  bool upgradefromharbor1 = false;
  // Values.
  std::int32_t user_pid = 0;
  std::string user_pid_text;
  std::string token;
  std::string dstr;
  std::string iid;
};

enum class RunMode { kPostInstall, kTokenHandover, kSilentInstall, kWizardInstall };

// Runs the report mode for the archive name; returns 0 when the upload succeeded.
using ReportHandler = std::function<std::uint32_t(const std::string& archive_name)>;

// Registers the 21 switches and the 6 value options, bound to *options.
void RegisterRunOptions(CommandLineParser& parser, RunOptions* options, ReportHandler report);

// A signed decimal prefix (leading blanks and a sign allowed, stops at the first
// non-digit, clamped to 32 bits); no digits give 0. A result of 0 becomes own_pid.
std::int32_t ParseUserPid(std::string_view text, std::int32_t own_pid);

// Bits: 1 nodesktop, 2 permachine, 4 norestart, 8 nowizardfocus, 16 silentinauditmode, 32 delayautostart.
std::uint32_t InstallerFlags(const RunOptions& options);
// " -permachine -nodesktop -nowizardfocus -norestart -silentinauditmode -delayautostart" for the bits set.
std::string ForwardedOptionsText(std::uint32_t flags);

// 2 hidewizardcomplete, else 1 hidewizard, else 0.
std::int32_t WizardMode(const RunOptions& options);
RunMode ChooseRunMode(const RunOptions& options);
// The install mode's parameters; iid as given (the caller supplies the default).
SetupParameters MakeSetupParameters(const RunOptions& options);

}  // namespace parlevox
