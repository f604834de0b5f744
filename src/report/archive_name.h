// The report archive's name: made by the asking process, checked by the
// report process before it names a file.
#pragma once

#include <string>
#include <string_view>

namespace parlevox {

// "<year>-<mm>-<dd>_<hh>-<mm>_Win_Par_<name>_<build>_<fragment>.zip": the
// local time, the user name (else the report identity) with "." and "@" as
// "-", the build number, and six characters of the report identity from its
// second on (all of it when shorter than 8). Empty when the name would not fit
// 1023 UTF-16 units. Logs the user name in the report log.
std::string GenerateZipName(const std::string& user_name);

// Whether the name can name the archive in the data directory and travel in
// a header line: not empty, valid UTF-8, ending in ".zip", and without "/",
// "\", "..", or control characters.
bool IsSafeArchiveName(std::string_view name);

}  // namespace parlevox
