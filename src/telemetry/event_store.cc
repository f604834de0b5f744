#include "telemetry/event_store.h"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "base/file_util.h"
#include "base/logging.h"
#include "system/folders.h"
#include "telemetry/events_archive.h"

namespace parlevox {
namespace {

constexpr char kEventsFileName[] = "events_setup.dat";

enum class StoredFile { kAbsent, kRead, kUnreadable };

// The file's items into *chunk; the caller holds the lock.
StoredFile ReadEventsFile(const std::string& path, TelemetryChunk* chunk) {
  std::string text;
  switch (ReadFileBounded(path, kMaxEventsFileSize, &text)) {
    case ReadFileResult::kNotFound:
      return StoredFile::kAbsent;
    case ReadFileResult::kOk:
      if (ReadEventsArchive(text, chunk)) return StoredFile::kRead;
      break;
    case ReadFileResult::kNotRegularFile:
    case ReadFileResult::kTooLarge:
    case ReadFileResult::kFailed:
      break;
  }
  LogLine("EventStore: unreadable events file [%s]", path.c_str());
  return StoredFile::kUnreadable;
}

}  // namespace

std::string GetEventsFilePath() {
  const std::string data_directory = DataDirectory();
  return data_directory.empty() ? std::string() : data_directory + kEventsFileName;
}

TelemetryChunk LoadEvents(const std::string& path, LockRetry retry) {
  TelemetryChunk chunk;
  if (path.empty()) return chunk;
  const FileLocker lock(path, retry);
  if (!lock.IsHeld()) return chunk;
  if (ReadEventsFile(path, &chunk) != StoredFile::kAbsent) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  return chunk;
}

bool StoreEvents(const std::string& path, const TelemetryChunk& chunk, LockRetry retry) {
  if (chunk.empty()) return true;
  if (path.empty()) return false;
  try {
    const FileLocker lock(path, retry);
    if (!lock.IsHeld()) return false;
    TelemetryChunk stored;
    ReadEventsFile(path, &stored);
    MergeEvents(chunk, &stored);
    const std::string text = WriteEventsArchive(stored);
    if (text.size() > kMaxEventsFileSize || stored.size() > kMaxEventsFileItems) {
      LogLine("EventStore: too many events to store [%zu items, %zu bytes]", stored.size(), text.size());
      return false;
    }
    // Counts are not worth a wait for the disk at every store; the rename keeps the file whole.
    if (!WriteFileAtomically(path, text, 0600, FileSync::kUnsynced)) {
      LogLine("EventStore: cannot write the events file [%s]", path.c_str());
      return false;
    }
    return true;
  } catch (const std::exception& error) {
    LogLine("EventStore: store failed [%s]", error.what());
    return false;
  }
}

void MergeEvents(const TelemetryChunk& source, TelemetryChunk* target) {
  for (const auto& [name, item] : source) {
    if (!item) continue;
    std::shared_ptr<ActivityItem>& existing = (*target)[name];
    if (!existing) {
      existing = std::make_shared<ActivityItem>(*item);
    } else if (item->kind == ActivityItem::kCounter) {
      const std::uint32_t room = std::numeric_limits<std::uint32_t>::max() - existing->count;
      existing->count += std::min(item->count, room);
    }
  }
}

}  // namespace parlevox
