// The folder the product installer is downloaded into, private to the user.
#pragma once

#include <string>

namespace parlevox {

// root/Zelvan/Zelvan.Parlevox/{94FB9483-8C59-4F1B-81B0-CFF00949B7C8}/, each
// folder created with mode 0700. Empty (with a log line) when root is empty,
// a folder cannot be made, or one of the three is a symbolic link, belongs to
// another user or cannot be made private.
std::string PrepareDownloadFolder(const std::string& root);

// The folder PrepareDownloadFolder makes below root, whether it exists or not.
std::string DownloadFolderPath(const std::string& root);

// The lock file of the download, beside its folder (which a clean-up
// removes): ".../{94FB9483-8C59-4F1B-81B0-CFF00949B7C8}.lock". Empty for an
// empty folder.
std::string DownloadLockPath(const std::string& download_folder);

}  // namespace parlevox
