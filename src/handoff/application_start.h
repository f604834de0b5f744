// Starting the installed application with the hand-off options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parlevox {

class Launcher;

// True when the application has been set up: ApplicationDataDirectory() +
// "config.xml" exists.
bool IsApplicationConfigured();

// The application's argument vector: "-settoken" and the token (when not
// empty), "-exit", "-aftersetup", "-authorize", each only when asked, in that order.
std::vector<std::string> ApplicationArguments(const std::string& token, bool exit, bool authorize, bool after_setup);

// Starts the application named by "TargetPath" (HKCU, product key) with the
// launcher's plain Start: Start's result, 0 without waiting, the exit code
// when waiting. nullopt (logged) when that value is empty: nothing started.
// Throws LauncherException (its reason logged) when the value does not name
// an absolute path to an existing executable regular file, or when the
// process cannot be created.
std::optional<std::uint32_t> StartInstalledApplication(Launcher& launcher, const std::string& token, bool exit,
                                                       bool authorize, bool wait, bool after_setup);

// StartInstalledApplication, with 1 for an application whose path is not known.
std::uint32_t StartApplication(Launcher& launcher, const std::string& token, bool exit, bool authorize, bool wait,
                               bool after_setup);

// Whether the path is absolute and names an existing regular file that
// someone may execute.
bool IsExecutableFilePath(const std::string& path);

}  // namespace parlevox
