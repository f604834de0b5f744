// The compiled-in text table behind LocalizedText.
#pragma once

#include <optional>
#include <string_view>

namespace parlevox {

// Languages in table order.
enum class TextLanguage { kEnglish = 0, kRussian = 1, kTurkish = 2, kUkrainian = 3 };
inline constexpr int kTextLanguageCount = 4;

// The host setting a link entry inserts between its head and its tail.
enum class TextHost { kNone, kSupport, kAccountsInternational, kAccountsRu, kAccountsTr };

// One text: head, then the host setting's value (when any), then tail.
struct TableText {
  TextHost host = TextHost::kNone;
  std::string_view head;
  std::string_view tail;
};

// The language for a code ("en", "ru", "tr", "uk", any case); nullopt for others.
std::optional<TextLanguage> TextLanguageForCode(std::string_view code);
std::string_view TextLanguageCode(TextLanguage language);

// The entry for the key in the language; nullptr when the key has no entry.
const TableText* FindTableText(int key, TextLanguage language);

}  // namespace parlevox
