// The automatic sign-in: the one-time code stamped into the program is
// confirmed by the user on the maker's account page and exchanged at the
// OAuth token endpoint for an access token, which goes to the installed
// application protected (handoff/token_protection.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace parlevox {

// Outcome codes, stored as "ALState". An exception leaves the caller's value
// (0) in place.
inline constexpr std::uint32_t kExchangeNotConfirmed = 2;  // not confirmed within the 15 attempts
inline constexpr std::uint32_t kExchangeRefused = 3;       // any other answer, or never one
inline constexpr std::uint32_t kExchangeNotProtected = 4;  // a token came but could not be protected
inline constexpr std::uint32_t kExchangeSignedIn = 5;

// The protected token travels as one argument of the application's command
// line; the kernel takes at most 128 KiB per argument. A longer answer is
// refused (outcome 3), well before that limit.
inline constexpr std::size_t kMaxHandedOverTokenSize = 64u * 1024u;

inline constexpr int kExchangeAttempts = 15;
inline constexpr std::chrono::milliseconds kExchangePause{1000};

// What the exchange takes from the floors above it and the system.
struct CodeExchangeContext {
  // The account service's confirmation page for the user's language:
  // "https://<accounts host>/auth/token" (text 2 of the text table).
  std::string confirmation_page;
  // The computer name as PercentEncode writes it.
  std::string device_name;
  // Waits before each request; the program sleeps, tests count.
  std::function<void(std::chrono::milliseconds)> sleep;
};

// Opens the confirmation page for the code (in the browser "ParentBrowserPath"
// names when that is an executable file, else with the desktop's opener),
// then asks the token endpoint up to kExchangeAttempts times, each after
// kExchangePause, while the answer is "Code not activated", or no answer of
// the server's own (a connection that failed or broke, a 5xx). After the last
// attempt the outcome is 2 when the server said "Code not activated" at least
// once, else 3. A token whose protected form is longer than
// kMaxHandedOverTokenSize is refused (3). Returns the protected token, or
// empty; sets *outcome, except when an exception (a response that is not
// JSON, no memory) ends the exchange: that is caught, logged, and *outcome
// keeps its value.
//
// The code goes into the page address and the form body as it is; a code that
// would add or cut fields there ('&', '#', blanks, control or non-ASCII bytes),
// or an OAuth host setting that is not a bare host, ends the exchange with
// outcome 3 before anything is opened or sent. The code, the token, the client
// secret and the entropy are never logged.
std::string ExchangeAuthorizationCode(const std::string& code, std::uint32_t* outcome,
                                      const CodeExchangeContext& context);

}  // namespace parlevox
