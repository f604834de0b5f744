/*
 * Parses text into an owned URL handle and copies parts out of it, turning libcurl's error codes
 * into an empty handle or nullopt.
 */
#include "network/curl_url.h"

namespace parlevox {

ScopedCurlUrl ParseCurlUrl(std::string_view text, unsigned flags) {
  ScopedCurlUrl url(curl_url());
  if (url && curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), flags) != CURLUE_OK) url.reset();
  return url;
}

std::optional<std::string> CurlUrlPart(CURLU* url, CURLUPart part, unsigned flags) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string result(text);
  // libcurl allocated the text, so curl_free must release it.
  curl_free(text);
  return result;
}

}  // namespace parlevox
