// Takes the single-instance guard and reports the result on stdout:
// "acquired" (then, with "hold", sleeps until killed) or "busy" (exit code 2).
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "startup/single_instance_guard.h"

int main(int argc, char** argv) {
  const bool hold = argc > 1 && std::strcmp(argv[1], "hold") == 0;
  parlevox::SingleInstanceGuard guard;
  if (!guard.Acquire()) {
    std::printf("busy\n");
    return 2;
  }
  std::printf("acquired\n");
  std::fflush(stdout);
  while (hold) ::pause();
  return 0;
}
