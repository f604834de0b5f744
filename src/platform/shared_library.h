// Loading a system library by its name when it is first needed, so that a run
// that does not need it does not pay for loading it (and everything it loads)
// at start.
#pragma once

#include <string>

namespace parlevox {

// The library loaded for good (never unloaded); null with *error set when it
// cannot be loaded.
void* LoadSharedLibrary(const char* name, std::string* error);
// A function or object of a loaded library; null when it has none of that name.
void* SharedLibrarySymbol(void* library, const char* name);

}  // namespace parlevox
