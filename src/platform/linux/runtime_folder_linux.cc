#include "platform/runtime_folder.h"

#include <cstdlib>

#include "base/text.h"

namespace parlevox {

std::string RuntimeFolder() {
  const char* folder = std::getenv("XDG_RUNTIME_DIR");
  if (folder == nullptr || folder[0] != '/') return "/tmp";
  return StripTrailingSlashes(folder);
}

}  // namespace parlevox
