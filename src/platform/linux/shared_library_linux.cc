/*
 * Wraps dlopen and dlsym, turning a failed load into null and a message.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace parlevox {

void* LoadSharedLibrary(const char* name, std::string* error) {
  // RTLD_NOW reports unresolved functions here, not at their first call.
  void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = ::dlerror();
    *error = reason != nullptr ? reason : "unknown error";
  }
  return library;
}

void* SharedLibrarySymbol(void* library, const char* name) { return ::dlsym(library, name); }

}  // namespace parlevox
