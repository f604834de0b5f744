// Keeps a StreamedDigest of what a writer puts into a file on a thread of its
// own: the thread reads the written bytes back through the writer's open file
// (from the page cache, a little behind the writer), so the digest is of the
// file's content and the writer's thread spends nothing on it.
//
//   WrittenFileHasher hasher(file, digest);  // digest already holds [0, digest.length())
//   hasher.Written(end);                     // after each write: the file holds [0, end)
//   if (hasher.LoggingFinish()) ... digest.Covers(end) ...
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "installation/streamed_digest.h"
#include "platform/installer_file.h"

namespace parlevox {

class WrittenFileHasher {
 public:
  // The hasher reads in pieces of this size, and wakes for no less.
  static constexpr std::uint64_t kPieceSize = 256 * 1024;

  // Starts the thread; file and digest must outlive this object and are not
  // touched by anyone else until LoggingFinish or Cancel returns.
  WrittenFileHasher(const InstallerFile& file, StreamedDigest& digest);
  WrittenFileHasher(const WrittenFileHasher&) = delete;
  WrittenFileHasher& operator=(const WrittenFileHasher&) = delete;
  ~WrittenFileHasher() { Cancel(); }

  // The file now holds its bytes up to end (never less than before).
  void Written(std::uint64_t end);
  // Waits until all that was written is hashed and ends the thread. False
  // (logged) when the file could not be read back: the digest is then reset.
  bool LoggingFinish();
  // Ends the thread without hashing the rest; the digest holds some prefix.
  void Cancel();

 private:
  void Run();
  void Stop(bool catch_up);

  const InstallerFile& file_;
  StreamedDigest& digest_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t written_ = 0;
  std::uint64_t wanted_ = 0;  // the thread sleeps until written_ reaches this
  bool finishing_ = false;
  bool cancelled_ = false;
  int read_error_ = 0;
  std::thread thread_;
};

}  // namespace parlevox
