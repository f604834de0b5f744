// The demo application: started with -settoken it opens the protected token
// as the installed application does and remembers that the user is signed in
// (config.xml in the application data folder); every start says whether the
// user is signed in, on standard output and, without -exit and with a
// display, in a small window.
#pragma once

#include <string>
#include <vector>

namespace parlevox::demo {

// arguments: argv without the program path. Returns the exit code: 0, or 1
// when a token was given and could not be opened.
int RunApplication(const std::vector<std::string>& arguments);

// Whether config.xml says that the user is signed in.
bool IsSignedIn();

}  // namespace parlevox::demo
