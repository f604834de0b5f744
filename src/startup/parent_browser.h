// Remembers the web browser that started this program, for the sign-in page.
#pragma once

#include <string>
#include <string_view>

namespace parlevox {

// Whether the executable path names one of the known browsers.
bool IsKnownBrowserPath(std::string_view path);

// Writes the parent's executable path as "ParentBrowserPath" when the parent
// is a known browser; otherwise leaves the value as it was.
void RecordParentBrowser();

}  // namespace parlevox
