// The files the window module is loaded from. The program is one file, so the
// module's bytes are written out first: to an anonymous memory file where the
// kernel lets one be mapped executable, else to a private file of the user's.
// Only platform/linux/ includes this file.
#pragma once

#include <string>
#include <string_view>

#include "base/scoped_resource.h"

namespace parlevox {

enum class ModuleFileStep { kCreate, kWrite, kMapExecutable };

// An anonymous memory file holding bytes that this process may map
// executable; an empty ScopedFd with *failed_step and *error (the errno
// value) otherwise.
ScopedFd MakeMemoryModuleFile(std::string_view bytes, ModuleFileStep* failed_step, int* error);

// A file holding bytes that this process may map executable, made
// exclusively (mode 0700, never through a symbolic link) at *path in folder,
// which the caller has checked to be the user's own private folder; the
// caller removes it once loaded. An empty ScopedFd with *failed_step and
// *error otherwise, and nothing left in folder.
ScopedFd MakePrivateModuleFile(const std::string& folder, std::string_view bytes, std::string* path,
                               ModuleFileStep* failed_step, int* error);

}  // namespace parlevox
