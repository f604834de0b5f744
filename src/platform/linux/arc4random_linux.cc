// The C++ runtime that ParlevoxSetup carries was built against a newer glibc:
// its std::random_device refers to arc4random, which glibc has only since 2.36.
// This definition, from getrandom (glibc 2.25), keeps the program running on
// glibc 2.34 and 2.35. Only the program links it, and it is not exported.
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

extern "C" __attribute__((visibility("hidden"))) std::uint32_t arc4random() {
  std::uint32_t value = 0;
  for (;;) {
    const ssize_t got = ::getrandom(&value, sizeof value, 0);
    if (got == static_cast<ssize_t>(sizeof value)) return value;
    if (got < 0 && errno != EINTR) std::abort();  // the kernel has no random source: nothing sound is left
  }
}
