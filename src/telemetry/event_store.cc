/*
 * Keeps telemetry items in one file between runs and updates it under a file lock. An update reads
 * the stored items, takes some out, merges others in, and then rewrites the file or deletes it
 * when nothing is left. Storing alone is an update that takes nothing out. Failures are reported
 * by the return value, not by exceptions from the update.
 */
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

// Takes the items out of *chunk: a counter its count (the item goes at 0),
// any other item when it is still the same.
void SubtractEvents(const TelemetryChunk& taken, TelemetryChunk* chunk) {
  for (const auto& [name, item] : taken) {
    const auto found = chunk->find(name);
    if (!item || found == chunk->end() || !found->second) continue;
    ActivityItem& held = *found->second;
    if (item->kind == ActivityItem::kCounter && held.kind == ActivityItem::kCounter) {
      // Taking 3 from 5 leaves 2; taking 7 from 5 stops at 0, since the unsigned count would
      // otherwise wrap.
      held.count -= std::min(held.count, item->count);
      if (held.count == 0) chunk->erase(found);
    } else if (held.kind == item->kind && held.count == item->count && held.value == item->value) {
      chunk->erase(found);
    }
  }
}

}  // namespace

std::string GetEventsFilePath() {
  const std::string data_directory = DataDirectory();
  return data_directory.empty() ? std::string() : data_directory + kEventsFileName;
}

// An empty result can mean no path, no lock, no file or an unreadable one; the caller cannot tell
// which.
TelemetryChunk LoadEvents(const std::string& path, LockRetry retry) {
  TelemetryChunk chunk;
  if (path.empty()) return chunk;
  const FileLocker lock(path, retry);
  if (!lock.IsHeld()) return chunk;
  // An unreadable file is removed while the lock is still held, so it does not fail again at the
  // next load.
  if (ReadEventsFile(path, &chunk) == StoredFile::kUnreadable) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  return chunk;
}

bool ReplaceEvents(const std::string& path, const TelemetryChunk& taken_out, const TelemetryChunk& put_in,
                   LockRetry retry) {
  if (taken_out.empty() && put_in.empty()) return true;
  if (path.empty()) return false;
  try {
    // Held from the read to the write, so no other holder's update can fall in between and be
    // lost.
    const FileLocker lock(path, retry);
    if (!lock.IsHeld()) return false;
    TelemetryChunk stored;
    const StoredFile found = ReadEventsFile(path, &stored);
    // Subtracting comes first so that a new text can take the name of the one it replaces. Merging
    // first would keep the old text, which the subtraction would then erase, losing both.
    SubtractEvents(taken_out, &stored);
    MergeEvents(put_in, &stored);
    if (stored.empty()) {
      // Only a file that was read is known to be ours to delete.
      if (found != StoredFile::kRead) return found == StoredFile::kAbsent;
      std::error_code error;
      std::filesystem::remove(path, error);
      if (error) LogLine("EventStore: cannot delete the events file [%s]", path.c_str());
      return !error;
    }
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

bool StoreEvents(const std::string& path, const TelemetryChunk& chunk, LockRetry retry) {
  return ReplaceEvents(path, {}, chunk, retry);
}

void MergeEvents(const TelemetryChunk& source, TelemetryChunk* target) {
  for (const auto& [name, item] : source) {
    if (!item) continue;
    std::shared_ptr<ActivityItem>& existing = (*target)[name];
    if (!existing) {
      // A copy, so later additions to the target do not change the source's item.
      existing = std::make_shared<ActivityItem>(*item);
    } else if (item->kind == ActivityItem::kCounter) {
      // The sum stops at the maximum: with 4294967290 held and 10 to add, room is 5 and the count
      // ends at 4294967295. An existing item that meets a flag or text stays as it is.
      const std::uint32_t room = std::numeric_limits<std::uint32_t>::max() - existing->count;
      existing->count += std::min(item->count, room);
    }
  }
}

}  // namespace parlevox
