// The events file: tracker events kept between runs, shared by the program's
// processes through the lock of FileLocker. Used only at the end of a run.
#pragma once

#include <string>

#include "telemetry/activity_item.h"
#include "telemetry/file_locker.h"

namespace parlevox {

// The data directory followed by "events_setup.dat"; empty when the data
// directory is unknown.
std::string GetEventsFilePath();

// The items stored at path, after which the file no longer exists. Empty when
// there is no file, when the path is empty, when the lock cannot be had (the
// file is kept for a later run) and when the file is unreadable, too large or
// corrupt (it is deleted; logged).
TelemetryChunk LoadEvents(const std::string& path, LockRetry retry = {});

// Merges the items into those stored at path (an unreadable or corrupt file
// is replaced by the items alone). True when written, and for an empty chunk,
// which touches no file. False (the items are lost) for an empty path, when
// the lock cannot be had, when the result would exceed the file's limits or
// cannot be written; logged.
bool StoreEvents(const std::string& path, const TelemetryChunk& chunk, LockRetry retry = {});

// Adds the source's items to the target, in name order: a counter adds its
// count to the target's item of the same name (saturating at the largest
// count); every other item, and a counter the target lacks, is inserted only
// when the target has no item of that name. Inserted items are copies.
void MergeEvents(const TelemetryChunk& source, TelemetryChunk* target);

}  // namespace parlevox
