/*
 * Turns a link text of the form "key address" into a URL on the redirect host that carries the
 * key, the language and the encoded address, and hands it to the URL opener. A text without a
 * blank, or with nothing before it, bypasses the redirect.
 */
#include "base/percent_encode.h"
#include "platform/url_opener.h"
#include "system/localized_text.h"
#include "system/settings.h"

namespace parlevox {
namespace {

constexpr std::string_view kRedirectPath = "/redir/dtype=stred/pid=2/cid=72021/path=";

}  // namespace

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
