// The code exchange as the program runs it: the confirmation page in the
// user's language, the computer's own name, real one-second pauses.
#pragma once

#include "startup/run_services.h"

namespace parlevox {

class SystemCodeExchanger : public CodeExchanger {
 public:
  std::string ExchangeAuthorizationCode(const std::string& code, std::uint32_t* outcome) override;
};

}  // namespace parlevox
