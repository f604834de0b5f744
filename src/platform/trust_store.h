// The system's store of trusted certificate authorities, which each family of
// distributions keeps in a place of its own.
#pragma once

#include <optional>
#include <string>

namespace parlevox {

// The system's bundle of trusted roots (one PEM file), looked for under `root`
// ("" for the system itself) in the places of Debian and Ubuntu, Fedora and
// RHEL, openSUSE and Arch; nullopt when none is there. Does not log.
std::optional<std::string> SystemTrustBundle(const std::string& root = "");

}  // namespace parlevox
