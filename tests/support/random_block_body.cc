/*
 * Serves byte ranges of one 1 MiB pseudo-random block repeated without end, through a callback or
 * as a file. Both ways share a cached block and start at its first byte, so equal sizes give equal
 * content.
 */
#include "support/random_block_body.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace parlevox::testing {
namespace {

std::shared_ptr<const std::vector<char>> Block() {
  // The block is built once, on first use, and the fixed seed makes it the same in every run.
  static const auto block = [] {
    auto bytes = std::make_shared<std::vector<char>>(1u << 20);
    std::mt19937 random(512);
    for (char& byte : *bytes) byte = static_cast<char>(random() & 0xFF);
    return bytes;
  }();
  return block;
}

void Fill(const std::vector<char>& block, std::uint64_t offset, char* out, std::size_t length) {
  while (length > 0) {
    // A range may cross the block's end: offset 1048570 with length 10 copies the last 6 bytes,
    // then wraps to copy the first 4.
    const std::size_t at = static_cast<std::size_t>(offset % block.size());
    const std::size_t piece = std::min(length, block.size() - at);
    std::memcpy(out, block.data() + at, piece);
    out += piece;
    offset += piece;
    length -= piece;
  }
}

}  // namespace

BodySource RandomBlockBody(std::uint64_t size) {
  auto block = Block();
  // The callback shares ownership of the block. It does not check ranges against size, so the
  // caller must keep offset plus length within it.
  return BodySource{
      size, [block](std::uint64_t offset, char* out, std::size_t length) { Fill(*block, offset, out, length); }};
}

void WriteRandomBlockFile(const std::string& path, std::uint64_t size) {
  const auto block = Block();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  for (std::uint64_t written = 0; written < size && file;) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(block->size(), size - written));
    file.write(block->data(), static_cast<std::streamsize>(piece));
    written += piece;
  }
  // Closing flushes buffered data and can itself fail, so the stream is checked only afterwards.
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace parlevox::testing
