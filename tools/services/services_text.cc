/*
 * Encodes and decodes the text that the services exchange: JSON and HTML on the way out,
 * percent-encoded paths and forms on the way in. ParseForm builds on PercentDecode; the other
 * functions stand alone.
 */
#include "services/services_text.h"

#include <openssl/rand.h>

#include <vector>

#include "base/hex.h"
#include "base/text.h"

namespace parlevox::services {

std::string JsonString(std::string_view text) {
  const std::string clean = SanitizeUtf8(text);
  std::string json = "\"";
  for (const char c : clean) {
    // Unsigned, because UTF-8 bytes from 0x80 up may be negative as char and would then pass for
    // control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      json += StringPrintf("\\u%04x", byte);
    } else {
      json += c;
    }
  }
  return json + "\"";
}

std::string HtmlEscape(std::string_view text) {
  std::string html;
  for (const char c : text) {
    switch (c) {
      case '&':
        html += "&amp;";
        break;
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '"':
        html += "&quot;";
        break;
      case '\'':
        html += "&#39;";
        break;
      default:
        html += c;
    }
  }
  return html;
}

std::string PercentDecode(std::string_view text, bool plus_as_space) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present: "%41" gives 4 * 16 + 1 = 65, an "A", while a final "%4" is
    // copied as it is. Decoded output is not scanned again, so "%2541" becomes "%41".
    if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else if (text[i] == '+' && plus_as_space) {
      decoded += ' ';
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

std::map<std::string, std::string> ParseForm(std::string_view body) {
  std::map<std::string, std::string> fields;
  std::size_t start = 0;
  // The last pair sets start to size + 1, which ends the loop; an empty body passes once and adds
  // nothing.
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view pair = body.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    if (!pair.empty()) {
      // Split first and decoded afterwards, so that "%26" and "%3D" stay inside a name or value.
      fields.emplace(PercentDecode(pair.substr(0, equals), true),
                     equals == std::string_view::npos ? std::string() : PercentDecode(pair.substr(equals + 1), true));
    }
    start = end + 1;
  }
  return fields;
}

std::string RandomHex(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return {};
  return HexEncode(bytes);
}

}  // namespace parlevox::services
