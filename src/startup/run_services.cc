#include "startup/run_services.h"

#include "installation/launcher.h"
#include "platform/message_box.h"
#include "platform/windows_version.h"
#include "startup/silent_setup.h"

namespace parlevox {

RunServices DefaultRunServices() {
  RunServices services;
  services.versions = &SystemWindowsVersionSource();
  services.prompt = &SystemPrompt();
  static SystemLauncher application_launcher(0);
  services.launcher = &application_launcher;
  static SilentSetupRunner silent_setup;
  services.setup = &silent_setup;
  return services;
}

}  // namespace parlevox
