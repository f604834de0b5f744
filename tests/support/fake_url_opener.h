// A fake desktop opener: an executable "xdg-open" script put first on PATH
// that records each call (its process id and arguments) in a folder. Fake
// browsers made by MakeBrowser record the same way.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/scoped_environment.h"

namespace parlevox::testing {

struct OpenerCall {
  int pid = 0;
  std::string program;  // "xdg-open" or the fake browser's name
  std::vector<std::string> arguments;
};

class FakeUrlOpener {
 public:
  // folder must exist; the fake keeps its files below it.
  explicit FakeUrlOpener(const std::string& folder);
  FakeUrlOpener(const FakeUrlOpener&) = delete;
  FakeUrlOpener& operator=(const FakeUrlOpener&) = delete;

  // A fake browser executable with this name; returns its absolute path.
  std::string MakeBrowser(const std::string& name) const;

  // Waits (up to 20 s) until at least count calls are recorded; returns the
  // calls recorded by then, oldest first.
  std::vector<OpenerCall> WaitForCalls(std::size_t count) const;
  std::vector<OpenerCall> Calls() const;

  // While held, each started fake waits (up to 30 s) for Release before it ends.
  void Hold() const;
  void Release() const;
  // Whether the fake with that process id has ended after being released.
  bool Finished(int pid) const;

 private:
  void WriteScript(const std::string& path, const std::string& name) const;

  std::string folder_;
  std::optional<ScopedEnvironmentVariable> path_;
};

}  // namespace parlevox::testing
