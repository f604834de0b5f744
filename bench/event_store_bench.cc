// The events file: writing and reading its archive, and a whole store and
// load under the lock, in a temporary HOME.
#include <benchmark/benchmark.h>

#include <string>

#include "support/temp_home.h"
#include "telemetry/event_store.h"
#include "telemetry/events_archive.h"

namespace parlevox {
namespace {

// A run's worth of counters and the one text parameter, or many more.
TelemetryChunk MakeChunk(int counters) {
  TelemetryChunk chunk;
  for (int i = 0; i < counters; ++i) {
    const std::string name = std::to_string(78253 + i);
    chunk[name] = std::make_shared<ActivityItem>(ActivityItem{name, ActivityItem::kCounter, 3, {}});
  }
  chunk["src"] = std::make_shared<ActivityItem>(ActivityItem{"src", ActivityItem::kText, 0, "Zelvan.Browser"});
  return chunk;
}

void BM_WriteEventsArchive(benchmark::State& state) {
  const TelemetryChunk chunk = MakeChunk(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(WriteEventsArchive(chunk));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(chunk.size()));
}
BENCHMARK(BM_WriteEventsArchive)->Arg(10)->Arg(1000);

void BM_ReadEventsArchive(benchmark::State& state) {
  const std::string text = WriteEventsArchive(MakeChunk(static_cast<int>(state.range(0))));
  TelemetryChunk chunk;
  for (auto _ : state) {
    if (!ReadEventsArchive(text, &chunk)) {
      state.SkipWithError("the archive did not read back");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(chunk.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadEventsArchive)->Arg(10)->Arg(1000);

// One store merges into the file left by the one before: lock, read, merge,
// write and rename, delete the lock file.
void BM_StoreEvents(benchmark::State& state) {
  testing::TempHome home;
  const std::string path = GetEventsFilePath();
  const TelemetryChunk chunk = MakeChunk(10);
  for (auto _ : state) {
    if (!StoreEvents(path, chunk)) {
      state.SkipWithError("store failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreEvents)->UseRealTime();

// The end of a sending run: the load that takes the file away, after the store that made it.
void BM_StoreThenLoad(benchmark::State& state) {
  testing::TempHome home;
  const std::string path = GetEventsFilePath();
  const TelemetryChunk chunk = MakeChunk(10);
  for (auto _ : state) {
    StoreEvents(path, chunk);
    if (LoadEvents(path).size() != chunk.size()) {
      state.SkipWithError("load lost items");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreThenLoad)->UseRealTime();

}  // namespace
}  // namespace parlevox

BENCHMARK_MAIN();
