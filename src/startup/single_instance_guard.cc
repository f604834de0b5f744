/*
 * Holds the per-session wizard lock by combining the runtime folder with a name derived from the
 * session id. Acquire builds the path and takes the file lock, and the destructor gives it back
 * through Release.
 */
#include "startup/single_instance_guard.h"

#include <algorithm>

#include "platform/runtime_folder.h"
#include "platform/system_info.h"

namespace parlevox {
namespace {

constexpr char kIdentifier[] = "AD5D46F9-0C0F-4BC6-B5CE-5C76515EFC82";
constexpr std::size_t kMaxSessionIdLength = 64;

// The session id comes from the environment and becomes part of a file name.
bool IsUsableSessionId(const std::string& id) {
  if (id.empty() || id.size() > kMaxSessionIdLength || id == "." || id == "..") return false;
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
  // refused as control characters.
  return std::none_of(id.begin(), id.end(),
                      [](char c) { return c == '/' || static_cast<unsigned char>(c) < 32 || c == 0x7F; });
}

}  // namespace

SingleInstanceGuard::~SingleInstanceGuard() { Release(); }

std::string SingleInstanceGuard::Name() {
  const std::string session = SessionId();
  if (!IsUsableSessionId(session)) return kIdentifier;
  return std::string(kIdentifier) + "SessionId-" + session;
}

bool SingleInstanceGuard::Acquire() {
  // A repeated call succeeds without touching the lock file again.
  if (lock_.IsHeld()) return true;
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return false;
  return lock_.TryAcquire(folder + "/" + Name());
}

void SingleInstanceGuard::Release() { lock_.Release(); }

}  // namespace parlevox
