#include "startup/run_services.h"

#include "diagnostics/crash_handler.h"
#include "installation/launcher.h"
#include "platform/message_box.h"
#include "platform/windows_version.h"
#include "startup/system_code_exchanger.h"

namespace parlevox {

RunServices DefaultRunServices() {
  RunServices services;
  services.versions = &SystemWindowsVersionSource();
  services.prompt = &SystemPrompt();
  static SystemLauncher application_launcher(0);
  services.launcher = &application_launcher;
  static SystemCodeExchanger code_exchanger;
  services.exchange = &code_exchanger;
  services.install_crash_handlers = InstallCrashHandlers;
  return services;
}

}  // namespace parlevox
