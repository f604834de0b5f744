/*
 * Adapts the code exchange to the CodeExchanger interface: each call builds a fresh context from
 * the localized confirmation page, this computer's name and the stored sleeper, then passes the
 * code on.
 */
#include "startup/system_code_exchanger.h"

#include <thread>

#include "base/percent_encode.h"
#include "handoff/code_exchange.h"
#include "platform/system_info.h"
#include "system/localized_text.h"

namespace parlevox {
namespace {

// The account service's confirmation page for the user's region.
constexpr int kConfirmationPageText = 2;

}  // namespace

SystemCodeExchanger::SystemCodeExchanger(Sleeper sleep) : sleep_(std::move(sleep)) {}

void SystemCodeExchanger::RealSleep(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }

std::string SystemCodeExchanger::ExchangeAuthorizationCode(const std::string& code, std::uint32_t* outcome) {
  CodeExchangeContext context;
  context.confirmation_page = LocalizedText(kConfirmationPageText);
  context.device_name = PercentEncode(ComputerName());
  context.sleep = sleep_;
  // The namespace must be spelled out, since the bare name would find this two-argument method
  // instead of the three-argument function.
  return parlevox::ExchangeAuthorizationCode(code, outcome, context);
}

}  // namespace parlevox
