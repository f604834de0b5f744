/*
 * Picks the interface language from the environment and assembles the user's texts in it.
 * UiLanguage caches the detected language, while LocalizedText looks up the table entry at each
 * call and puts the configured host between its head and tail. FillPlaceholders works on any text
 * and uses none of that state.
 */
#include "system/localized_text.h"

#include <cstdlib>

#include "base/text.h"
#include "system/settings.h"
#include "system/text_table.h"

namespace parlevox {
namespace {

std::string_view NonEmptyVariable(const char* name) {
  // A string_view must not be built from a null pointer, so an unset variable becomes an empty
  // view, just like one set to nothing.
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

// LANGUAGE is a colon-separated priority list; its first named entry counts.
std::string_view FirstLanguageEntry(std::string_view list) {
  // Empty entries are skipped: ":tr:en" first yields an empty entry, is cut to "tr:en" and gives
  // "tr".
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const std::string_view entry = list.substr(0, colon);
    if (!entry.empty()) return entry;
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return {};
}

std::string DetectLanguage() {
  std::string_view locale = FirstLanguageEntry(NonEmptyVariable("LANGUAGE"));
  // Stops at the first non-empty value, so a named LANGUAGE entry keeps the other variables from
  // being read.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (!locale.empty()) break;
    locale = NonEmptyVariable(name);
  }
  return LanguageForLocale(locale);
}

std::string HostValue(TextHost host) {
  const Settings& settings = GetSettings();
  switch (host) {
    case TextHost::kNone:
      return {};
    case TextHost::kSupport:
      return settings.support_host;
    case TextHost::kAccountsInternational:
      return settings.accounts_host_international;
    case TextHost::kAccountsRu:
      return settings.accounts_host_ru;
    case TextHost::kAccountsTr:
      return settings.accounts_host_tr;
  }
  return {};
}

}  // namespace

std::string LanguageForLocale(std::string_view locale) {
  // "ru_RU.UTF-8", "ru-RU", "ru@latin": the language is the part before the first separator.
  const std::string language = AsciiToLower(locale.substr(0, locale.find_first_of("_.@-")));
  // "be_BY.UTF-8" is cut to "be" and so gives "ru"; "C" or an empty locale falls through to "en".
  if (language == "ru" || language == "be" || language == "kk") return "ru";
  if (language == "tr" || language == "uk") return language;
  return "en";
}

std::string UiLanguage() {
  static const std::string language = DetectLanguage();
  return language;
}

std::string LocalizedText(int key) { return LocalizedText(key, UiLanguage()); }

std::string LocalizedText(int key, std::string_view language) {
  const TextLanguage table_language = TextLanguageForCode(language).value_or(TextLanguage::kEnglish);
  const TableText* text = FindTableText(key, table_language);
  if (text == nullptr) {
    // Shows the language actually searched, so an unknown code appears here as English.
    return "{[" + std::string(TextLanguageCode(table_language)) + "] " + std::to_string(key) + "}";
  }
  std::string result(text->head);
  result += HostValue(text->host);
  result += text->tail;
  return result;
}

std::string FillPlaceholders(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    // An index equal to values.size() means "no placeholder here". With two values, "%2" gives
    // index 1 and is replaced, while "%3" gives 2 and stays, as do "%0" and a final "%".
    const std::size_t index = next >= '1' && next <= '9' ? static_cast<std::size_t>(next - '1') : values.size();
    if (text[i] == '%' && index < values.size()) {
      // The value goes straight to the result and is not scanned again, so a "%1" inside it stays
      // as text. The extra step skips the digit.
      result += values.begin()[index];
      ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

}  // namespace parlevox
