// Where the demo product lives once installed, and its log.
#pragma once

#include <string>

namespace parlevox::demo {

// <local data>/Zelvan/Zelvan.Parlevox.App; empty when the local data folder is unknown.
std::string ApplicationFolder();

// The installed application's file in ApplicationFolder().
inline constexpr char kApplicationFileName[] = "ZelvanParlevox";

// Appends "<local time> <text>" to ApplicationFolder()/ZelvanParlevox.log,
// the demo's record of what it did. False when it cannot.
bool AppendDemoLog(const std::string& text);

}  // namespace parlevox::demo
