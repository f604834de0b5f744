// User-visible texts by numeric key in four languages, and the links that are
// opened through the maker's click-counting redirect.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace parlevox {

// The process language: "en", "ru", "tr" or "uk". Chosen from the environment
// on the first call (first non-empty of LANGUAGE's first entry, LC_ALL,
// LC_MESSAGES, LANG) and fixed for the rest of the process; thread-safe.
std::string UiLanguage();

// The language for one locale name ("ru_RU.UTF-8", "be_BY", "kk", "tr", "uk",
// "C", ...): ru, be and kk give "ru", tr "tr", uk "uk", anything else "en".
std::string LanguageForLocale(std::string_view locale);

// The text that tells the user that the product was installed but could not
// be started (the hand-off to it failed).
inline constexpr int kApplicationNotStartedText = 20;

// The UTF-8 text for the key in UiLanguage(). A key without a text gives the
// visible placeholder "{[<language>] <key>}". Link entries are built from the
// host settings at each call.
std::string LocalizedText(int key);
// The same in the given language code (compared case-insensitively); an
// unknown code is treated as "en".
std::string LocalizedText(int key, std::string_view language);

// The text with "%1" ... "%9" replaced by the values in order (a value's own
// "%" signs are kept as they are); a placeholder without a value stays.
std::string FillPlaceholders(std::string_view text, std::initializer_list<std::string_view> values);

// The redirect address for a link text "<key> <address>": the address is
// percent-encoded twice behind "url=" and appended to the redirect service address
// with "<key>.win.<language>". A text without a blank comes back unchanged; a
// text with an empty key gives the address alone.
std::string BuildRedirectUrl(std::string_view link_text);  // settings' redirect host, UiLanguage()
std::string BuildRedirectUrl(std::string_view link_text, std::string_view redirect_host, std::string_view language);

// Opens BuildRedirectUrl(link_text) in the user's browser; failures are logged
// by the opener and otherwise ignored.
void OpenLink(std::string_view link_text);

}  // namespace parlevox
