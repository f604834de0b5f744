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

// The items stored at path. The file stays until ReplaceEvents takes them out,
// once the tracker has them, so that a run ended before that loses nothing.
// Empty when there is no file, when the path is empty, when the lock cannot
// be had and when the file is unreadable, too large or corrupt (it is
// deleted; logged).
TelemetryChunk LoadEvents(const std::string& path, LockRetry retry = {});

// In one step under the lock: takes the items LoadEvents gave out of those
// stored at path again (a counter loses its count and goes at 0, any other
// item goes when it is unchanged; what other processes stored meanwhile
// stays), then merges put_in into the rest. The file goes when nothing is
// left; an unreadable or corrupt file is replaced by put_in alone. True when
// done, and when both chunks are empty, which touches no file. False (logged)
// for an empty path, when the lock cannot be had, when the result would
// exceed the file's limits or cannot be written; the file is then as before.
bool ReplaceEvents(const std::string& path, const TelemetryChunk& taken_out, const TelemetryChunk& put_in,
                   LockRetry retry = {});

// ReplaceEvents with nothing taken out: merges the items into those stored.
// False means the items are lost.
bool StoreEvents(const std::string& path, const TelemetryChunk& chunk, LockRetry retry = {});

// Adds the source's items to the target, in name order: a counter adds its
// count to the target's item of the same name (saturating at the largest
// count); every other item, and a counter the target lacks, is inserted only
// when the target has no item of that name. Inserted items are copies.
void MergeEvents(const TelemetryChunk& source, TelemetryChunk* target);

}  // namespace parlevox
