// The addresses of the upload client's requests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parlevox {

// The base URL, one "/", and the path without its leading "/" and "\"
// characters, every "\" of the path turned into "/". An empty base URL gives
// the path as it is (an absolute URL).
std::string JoinRequestUrl(std::string_view base_url, std::string_view path);

struct CrackedUrl {
  bool secure = false;      // https
  std::string object_path;  // path and query, as sent in the request line
};

// Splits an absolute http or https URL with a host; nullopt for anything else
// (a relative address, another scheme, spaces or control characters). Does
// not log.
std::optional<CrackedUrl> CrackUrl(const std::string& url);

}  // namespace parlevox
