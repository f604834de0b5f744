// The code exchange as the program runs it: the confirmation page in the
// user's language, the computer's own name, real one-second pauses.
#pragma once

#include <chrono>
#include <functional>

#include "startup/run_services.h"

namespace parlevox {

class SystemCodeExchanger : public CodeExchanger {
 public:
  using Sleeper = std::function<void(std::chrono::milliseconds)>;

  // Pauses with the thread's sleep; tests pass a sleeper that only counts.
  explicit SystemCodeExchanger(Sleeper sleep = RealSleep);

  std::string ExchangeAuthorizationCode(const std::string& code, std::uint32_t* outcome) override;

 private:
  static void RealSleep(std::chrono::milliseconds pause);

  const Sleeper sleep_;
};

}  // namespace parlevox
