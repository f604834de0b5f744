/*
 * A worker thread follows the writer through the file and feeds what Written announces to the
 * digest. The mutex guards the offsets and stop flags, while reading and hashing run outside it;
 * joining the thread is what hands digest_ and read_error_ back to the caller.
 */
#include "installation/written_file_hasher.h"

#include <memory>

#include "base/logging.h"
#include "base/system_error_text.h"

namespace parlevox {

WrittenFileHasher::WrittenFileHasher(const InstallerFile& file, StreamedDigest& digest)
    : file_(file), digest_(digest), written_(digest.length()), wanted_(digest.length()) {
  thread_ = std::thread([this] { Run(); });
}

void WrittenFileHasher::Written(std::uint64_t end) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    written_ = end;
    // Below wanted_ the thread would only sleep again: with 512 KiB hashed it waits for 768 KiB.
    wake = written_ >= wanted_;
  }
  if (wake) wake_.notify_one();
}

bool WrittenFileHasher::LoggingFinish() {
  Stop(/*catch_up=*/true);
  if (read_error_ == 0) return true;
  LogLine("SetupManager: cannot read the download back for its digest [%s]", SystemErrorText(read_error_).c_str());
  digest_.Reset();
  return false;
}

void WrittenFileHasher::Cancel() { Stop(/*catch_up=*/false); }

void WrittenFileHasher::Stop(bool catch_up) {
  // The destructor's Cancel after a LoggingFinish ends here.
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    (catch_up ? finishing_ : cancelled_) = true;
  }
  wake_.notify_one();
  thread_.join();
}

void WrittenFileHasher::Run() {
  const auto buffer = std::make_unique<char[]>(kPieceSize);
  std::uint64_t hashed = digest_.length();
  for (;;) {
    std::uint64_t end = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wanted_ = hashed + kPieceSize;
      wake_.wait(lock, [&] { return cancelled_ || finishing_ || written_ >= wanted_; });
      // Finishing still hashes a tail shorter than one piece; a cancel is noticed only here, after
      // the current batch.
      if (cancelled_ || (finishing_ && hashed == written_)) return;
      end = written_;
    }
    while (hashed < end) {
      const std::size_t piece = end - hashed < kPieceSize ? static_cast<std::size_t>(end - hashed) : kPieceSize;
      if (!file_.ReadAt(hashed, buffer.get(), piece, &read_error_)) return;
      digest_.Update(std::string_view(buffer.get(), piece));
      hashed += piece;
    }
  }
}

}  // namespace parlevox
