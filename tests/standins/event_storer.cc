// Shares an events file with other processes:
//   event_storer PATH store COUNT  stores COUNT times a chunk with counter "1" = 1,
//                                  then prints "stored S failed F"
//   event_storer PATH hold         takes the file's lock, prints "locked" and
//                                  sleeps until killed
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "telemetry/event_store.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[2], "store") == 0) {
    const int count = std::atoi(argv[3]);
    int stored = 0;
    for (int i = 0; i < count; ++i) {
      parlevox::TelemetryChunk chunk;
      chunk["1"] = std::make_shared<parlevox::ActivityItem>(
          parlevox::ActivityItem{"1", parlevox::ActivityItem::kCounter, 1, {}});
      if (parlevox::StoreEvents(argv[1], chunk)) ++stored;
    }
    std::printf("stored %d failed %d\n", stored, count - stored);
    return stored == count ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[2], "hold") == 0) {
    const parlevox::FileLocker lock(argv[1]);
    std::printf(lock.IsHeld() ? "locked\n" : "busy\n");
    std::fflush(stdout);
    while (lock.IsHeld()) ::pause();
    return 2;
  }
  std::fprintf(stderr, "usage: event_storer PATH store COUNT | PATH hold\n");
  return 2;
}
