#include <algorithm>
#include <array>

#include "base/text.h"
#include "platform/url_opener.h"
#include "system/localized_text.h"
#include "system/settings.h"

namespace parlevox {
namespace {

// Sorted, so that a byte is classified by binary search.
constexpr std::array<char, 21> kSpecialCharacters = {' ', '"', '#', '%', '&', '\'', '*', '+', ',', ':', ';',
                                                     '<', '>', '?', '[', ']', '^',  '`', '{', '|', '}'};
static_assert(std::is_sorted(kSpecialCharacters.begin(), kSpecialCharacters.end()));

constexpr std::string_view kRedirectPath = "/redir/dtype=stred/pid=2/cid=72021/path=";

bool NeedsEncoding(unsigned char value) {
  if (value < 32) return true;
  // Letters, digits and every byte above '}' are never special; only the rest is searched.
  if (value > '}' || (value >= 'a' && value <= 'z') || (value >= 'A' && value <= 'Z') ||
      (value >= '0' && value <= '9')) {
    return false;
  }
  return std::binary_search(kSpecialCharacters.begin(), kSpecialCharacters.end(), static_cast<char>(value));
}

}  // namespace

std::string PercentEncode(std::string_view text) {
  std::string result;
  result.reserve(text.size() + text.size() / 4);
  AppendPercentEscaped(text, NeedsEncoding, &result);
  return result;
}

std::string BuildRedirectUrl(std::string_view link_text) {
  return BuildRedirectUrl(link_text, GetSettings().redirect_host, UiLanguage());
}

std::string BuildRedirectUrl(std::string_view link_text, std::string_view redirect_host, std::string_view language) {
  const std::size_t blank = link_text.find(' ');
  if (blank == std::string_view::npos) return std::string(link_text);
  const std::string_view key = link_text.substr(0, blank);
  const std::string_view address = link_text.substr(blank + 1);
  if (key.empty()) return std::string(address);

  // The address is encoded twice: the redirect service decodes once itself.
  const std::string data = PercentEncode("url=" + PercentEncode(address));
  std::string url = address.starts_with("https://") ? "https://" : "http://";
  url += redirect_host;
  url += kRedirectPath;
  url += key;
  url += ".win.";
  url += language;
  url += "/*data=";
  url += data;
  return url;
}

void OpenLink(std::string_view link_text) { OpenUrl(BuildRedirectUrl(link_text)); }

}  // namespace parlevox
