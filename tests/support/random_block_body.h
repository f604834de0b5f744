// Large bodies and files for benchmarks: one pseudo-random MiB repeated, so
// that producing them costs a copy and nothing more, and no compression or
// caching of a constant pattern helps either side.
#pragma once

#include <cstdint>
#include <string>

#include "support/response_plan.h"

namespace parlevox::testing {

BodySource RandomBlockBody(std::uint64_t size);
// The same bytes written to a file; throws std::runtime_error when it cannot be written.
void WriteRandomBlockFile(const std::string& path, std::uint64_t size);

}  // namespace parlevox::testing
