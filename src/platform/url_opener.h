// Opening web addresses in the user's browser.
#pragma once

#include <string>
#include <string_view>

namespace parlevox {

// Whether the text is an http:// or https:// address (scheme in any case)
// with something after the scheme and no control characters.
bool IsWebAddress(std::string_view url);

// Opens an http or https address in the user's default browser (the desktop's
// opener, which honours $BROWSER); any other address is refused and logged.
// Returns whether the opener was started; a failure to start is logged. Never
// waits for the browser, and the opener is reaped when it ends.
bool OpenUrl(const std::string& url);

// Starts the browser executable (an absolute path) with the address as its
// only argument; only http and https addresses. Same result and logging as OpenUrl.
bool OpenUrlWithBrowser(const std::string& browser_path, const std::string& url);

}  // namespace parlevox
