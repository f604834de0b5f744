#include "startup/run_services.h"

#include "platform/message_box.h"
#include "platform/windows_version.h"

namespace parlevox {

RunServices DefaultRunServices() {
  RunServices services;
  services.versions = &SystemWindowsVersionSource();
  services.prompt = &SystemPrompt();
  return services;
}

}  // namespace parlevox
