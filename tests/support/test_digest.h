// Digests computed by the tests themselves, to check the program's own.
#pragma once

#include <string>
#include <string_view>

namespace parlevox::testing {

// MD5 of the bytes in 32 lower-case hex digits.
std::string Md5HexForTest(std::string_view bytes);

}  // namespace parlevox::testing
