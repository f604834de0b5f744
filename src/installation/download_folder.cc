/*
 * Names the download folder below a given root, creates it as a private folder, and names the lock
 * file beside it. Failure is reported as an empty path, which DownloadLockPath passes on as an
 * empty lock path.
 */
#include "installation/download_folder.h"

#include "base/file_util.h"
#include "base/logging.h"
#include "platform/private_folder.h"

namespace parlevox {
namespace {

const std::vector<std::string>& Components() {
  static const std::vector<std::string> components = {"Zelvan", "Zelvan.Parlevox",
                                                      "{94FB9483-8C59-4F1B-81B0-CFF00949B7C8}"};
  return components;
}

// Takes off one trailing slash, so "/" becomes "". The root must not be empty, since back() needs
// a character; both callers test for that first.
std::string Base(const std::string& root) { return root.back() == '/' ? root.substr(0, root.size() - 1) : root; }

}  // namespace

std::string DownloadFolderPath(const std::string& root) {
  std::string folder = root.empty() ? std::string() : Base(root);
  for (const std::string& component : Components()) folder += "/" + component;
  return folder + "/";
}

std::string PrepareDownloadFolder(const std::string& root) {
  if (root.empty()) {
    LogLine("SetupManager: the folder for the download is unknown");
    return {};
  }
  const std::string base = Base(root);
  const std::string folder = DownloadFolderPath(root);
  // An empty base can only come from the root "/", which is why "/" stands in for it.
  CreateDirectories(base.empty() ? "/" : base);  // a new user may have no cache folder yet
  const PrivateFolderResult result = MakePrivateFolder(base.empty() ? "/" : base, Components());
  if (result != PrivateFolderResult::kReady) {
    LogLine("SetupManager: the download folder [%s] %s", folder.c_str(), DescribePrivateFolderResult(result));
    return {};
  }
  return folder;
}

std::string DownloadLockPath(const std::string& download_folder) {
  if (download_folder.empty()) return {};
  const bool slash = download_folder.back() == '/';
  // The trailing slash has to go first, or the name would end up inside the folder: "a/b/" gives
  // "a/b.lock", not "a/b/.lock".
  return download_folder.substr(0, download_folder.size() - (slash ? 1 : 0)) + ".lock";
}

}  // namespace parlevox
