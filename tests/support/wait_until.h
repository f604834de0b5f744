// Waiting in a test for something another process or thread does.
#pragma once

#include <chrono>
#include <functional>

namespace parlevox::testing {

// Polls the condition every few milliseconds until it holds or the timeout
// has passed; whether it held.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::minutes(1));

}  // namespace parlevox::testing
