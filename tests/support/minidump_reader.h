// Reads a minidump file for tests: the header, the stream directory and the
// records the streams point to, every offset checked against the file.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "crash/minidump_format.h"

namespace parlevox::testing {

class MinidumpReader {
 public:
  // Throws std::runtime_error when the signature, version or directory is wrong.
  explicit MinidumpReader(std::string bytes);

  const minidump::Header& header() const { return header_; }
  const std::vector<minidump::Directory>& streams() const { return streams_; }
  // The stream of that type; throws when there is none or more than one.
  minidump::LocationDescriptor Stream(std::uint32_t type) const;

  // The record at the offset; throws when it does not fit in the file.
  template <typename T>
  T Read(std::uint64_t rva) const {
    T value;
    std::memcpy(&value, Bytes(rva, sizeof(T)).data(), sizeof(T));
    return value;
  }
  // The entries of a list stream (a count, then the entries).
  template <typename T>
  std::vector<T> ReadList(std::uint32_t type) const {
    const minidump::LocationDescriptor where = Stream(type);
    const auto count = Read<std::uint32_t>(where.rva);
    if (where.data_size != 4 + count * sizeof(T)) throw std::runtime_error("minidump: list size mismatch");
    std::vector<T> entries;
    for (std::uint32_t i = 0; i < count; ++i) entries.push_back(Read<T>(where.rva + 4 + i * sizeof(T)));
    return entries;
  }
  std::string Bytes(std::uint64_t rva, std::uint64_t size) const;
  std::string Bytes(const minidump::LocationDescriptor& where) const { return Bytes(where.rva, where.data_size); }
  // A string record, converted to UTF-8; throws on a missing terminator or a bad surrogate.
  std::string String(std::uint32_t rva) const;

 private:
  std::string bytes_;
  minidump::Header header_;
  std::vector<minidump::Directory> streams_;
};

// Reads the file; throws std::runtime_error when it cannot be read or parsed.
MinidumpReader ReadMinidumpFile(const std::string& path);

}  // namespace parlevox::testing
