// Feeds arbitrary bytes to the events file reader. It must never crash or
// allocate much (run-fuzzers caps single allocations), and whatever it
// accepts must come back unchanged after a write and a second read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "telemetry/events_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  parlevox::TelemetryChunk chunk;
  if (!parlevox::ReadEventsArchive(text, &chunk)) {
    if (!chunk.empty()) __builtin_trap();  // a refused text leaves the chunk alone
    return 0;
  }
  parlevox::TelemetryChunk again;
  if (!parlevox::ReadEventsArchive(parlevox::WriteEventsArchive(chunk), &again)) __builtin_trap();
  if (again.size() != chunk.size()) __builtin_trap();
  for (const auto& [name, item] : chunk) {
    const auto found = again.find(name);
    if (found == again.end() || found->second->name != item->name || found->second->kind != item->kind ||
        found->second->count != item->count || found->second->value != item->value) {
      __builtin_trap();
    }
  }
  return 0;
}
