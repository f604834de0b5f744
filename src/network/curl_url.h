// libcurl's URL handle: its owner, a URL parsed into one, and its parts.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/scoped_resource.h"

namespace parlevox {

using ScopedCurlUrl = ScopedPointer<CURLU, curl_url_cleanup>;

// text parsed with curl_url_set's flags; empty when libcurl refuses it.
ScopedCurlUrl ParseCurlUrl(std::string_view text, unsigned flags);

// One part as curl_url_get gives it with flags; nullopt when the URL has none.
std::optional<std::string> CurlUrlPart(CURLU* url, CURLUPart part, unsigned flags = 0);

}  // namespace parlevox
