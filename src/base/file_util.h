// The small file layer every floor uses: bounded reads, atomic replacement,
// folder creation. Each says what it returns on failure.
#pragma once

#include <cstddef>
#include <string>

namespace parlevox {

enum class ReadFileResult {
  kOk,
  kNotFound,
  kNotRegularFile,  // a folder, device, FIFO... (symbolic links are followed)
  kTooLarge,        // over the caller's maximum
  kFailed,          // it exists but cannot be read
};

// The whole file into *content when it is a regular file of at most max_size
// bytes; *content is unchanged otherwise. Never blocks on a FIFO.
ReadFileResult ReadFileBounded(const std::string& path, std::size_t max_size, std::string* content);

// Whether a replaced file's content reaches the storage device before the
// file is renamed into place. Unsynced is still atomic for other processes and
// for a crash of the writer; only a power loss may leave the file empty.
enum class FileSync { kSynced, kUnsynced };

// Replaces the file's content at once: writes a temporary file beside it with
// the mode, syncs it (unless told not to) and renames it over the target.
// False on any failure; the target is then unchanged.
bool WriteFileAtomically(const std::string& path, const std::string& content, unsigned mode = 0600,
                         FileSync sync = FileSync::kSynced);

// Creates the file with the content and mode, whole or not at all, only when
// nothing exists at the path yet: of several processes racing, one wins and
// the others get false. False on any failure; nothing is left behind.
bool CreateFileExclusively(const std::string& path, const std::string& content, unsigned mode = 0600);

// Creates the folder and its missing parents; new folders get the mode,
// existing ones keep theirs. True when the path is a folder afterwards.
bool CreateDirectories(const std::string& path, unsigned mode = 0700);

}  // namespace parlevox
