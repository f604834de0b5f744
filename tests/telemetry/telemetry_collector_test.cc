/*
 * Tests the collector that gathers telemetry in memory and the functions that use its process-wide
 * instance. Counted events and text parameters live in one map of named items, which can be copied
 * out, merged with other items, or added to the events file by Store(), which then empties the
 * collector.
 */
#include "telemetry/telemetry_collector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

#include "support/temp_home.h"
#include "telemetry/event_store.h"

namespace parlevox {
namespace {

TEST(TelemetryCollectorTest, CountsFromFourThreadsExactly) {
  TelemetryCollector collector;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&collector] {
      for (int i = 0; i < 10000; ++i) collector.Count(78806);
    });
  }
  for (auto& thread : threads) thread.join();
  const TelemetryChunk items = collector.Items();
  ASSERT_EQ(items.size(), 1u);
  // Four threads of 10000 counts each; a single update lost between threads would make the sum
  // smaller than 40000.
  EXPECT_EQ(items.at("78806")->count, 40000u);
  EXPECT_EQ(items.at("78806")->kind, ActivityItem::kCounter);
}

TEST(TelemetryCollectorTest, ItemsAreNamedByCodeAndOrderedBytewise) {
  TelemetryCollector collector;
  collector.Count(78806);
  collector.Count(78253);
  collector.Count(78253);
  // A negative code is a name like any other. The hyphen sorts before the digits and these before
  // the letters, so "-5" comes first and "src" last.
  collector.Count(-5);
  collector.SetParameter("src", "Zelvan.Browser");
  std::vector<std::string> names;
  for (const auto& [name, item] : collector.Items()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"-5", "78253", "78806", "src"}));
  EXPECT_EQ(collector.Items().at("78253")->count, 2u);
  EXPECT_EQ(collector.Items().at("src")->value, "Zelvan.Browser");
  EXPECT_EQ(collector.Items().at("src")->kind, ActivityItem::kText);
}

TEST(TelemetryCollectorTest, ExistingItemIsUsedWhateverItsKind) {
  TelemetryCollector collector;
  collector.SetParameter("100", "text");
  // Codes and parameters share one set of names: the number 100 finds the text item "100", raises
  // its count and leaves its kind and value alone.
  collector.Count(100);
  const auto items = collector.Items();
  EXPECT_EQ(items.at("100")->kind, ActivityItem::kText);
  EXPECT_EQ(items.at("100")->count, 1u);
  EXPECT_EQ(items.at("100")->value, "text");
}

TEST(TelemetryCollectorTest, SnapshotIsIndependentAndClearEmpties) {
  TelemetryCollector collector;
  collector.Count(1);
  const TelemetryChunk snapshot = collector.Items();
  collector.Count(1);
  // The chunk holds its items by shared pointer, so a copy of the map alone would show 2 here. The
  // items themselves must be copied.
  EXPECT_EQ(snapshot.at("1")->count, 1u);
  collector.Clear();
  EXPECT_TRUE(collector.IsEmpty());
}

TEST(TelemetryCollectorTest, ProcessWideFunctionsUseTheInstance) {
  // The instance outlives a single test, so it is cleared before and after to keep counts from
  // leaking between tests.
  TelemetryCollector::Instance().Clear();
  CountEvent(78861);
  SetEventParameter("src", "s\xFF");
  const auto items = TelemetryCollector::Instance().Items();
  EXPECT_EQ(items.at("78861")->count, 1u);
  // The lone byte FF is not valid UTF-8 and becomes the replacement character U+FFFD, three bytes
  // long.
  EXPECT_EQ(items.at("src")->value, "s\xEF\xBF\xBD");  // stored as valid UTF-8
  TelemetryCollector::Instance().Clear();
}

TEST(TelemetryCollectorTest, MergeAddsCountersAndKeepsItsOwnTexts) {
  TelemetryCollector collector;
  collector.Count(78806);
  collector.SetParameter("src", "own");
  // Covers the three outcomes: counters of the same name add up (1 + 2 = 3), a text already
  // present stays, and an unknown item is taken over.
  collector.Merge({{"78806", std::make_shared<ActivityItem>(ActivityItem{"78806", ActivityItem::kCounter, 2, {}})},
                   {"src", std::make_shared<ActivityItem>(ActivityItem{"src", ActivityItem::kText, 0, "stored"})},
                   {"78253", std::make_shared<ActivityItem>(ActivityItem{"78253", ActivityItem::kCounter, 1, {}})}});
  const TelemetryChunk items = collector.Items();
  EXPECT_EQ(items.at("78806")->count, 3u);
  EXPECT_EQ(items.at("78253")->count, 1u);
  EXPECT_EQ(items.at("src")->value, "own");
}

TEST(TelemetryCollectorTest, CountStopsAtTheLargestCountInsteadOfWrapping) {
  constexpr std::uint32_t kFull = std::numeric_limits<std::uint32_t>::max();
  TelemetryCollector collector;
  // Merging sets the count one below the limit, which single counts could not reach in reasonable
  // time. The next Count() reaches 4294967295, and the two after it change nothing.
  collector.Merge(
      {{"78806", std::make_shared<ActivityItem>(ActivityItem{"78806", ActivityItem::kCounter, kFull - 1, {}})}});
  collector.Count(78806);
  EXPECT_EQ(collector.Items().at("78806")->count, kFull);
  collector.Count(78806);
  collector.Count(78806);
  EXPECT_EQ(collector.Items().at("78806")->count, kFull);
}

TEST(TelemetryCollectorTest, StoreAddsItsItemsToTheEventsFileAndEmptiesIt) {
  parlevox::testing::TempHome home;
  const std::string path = GetEventsFilePath();
  TelemetryCollector collector;
  // With nothing collected, Store() must not even create the file.
  collector.Store();
  EXPECT_FALSE(std::filesystem::exists(path));

  for (int run = 0; run < 2; ++run) {
    collector.Count(78253);
    collector.SetParameter("src", run == 0 ? "first" : "second");
    collector.Store();
    EXPECT_TRUE(collector.IsEmpty());
  }
  const TelemetryChunk stored = LoadEvents(path);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored.at("78253")->count, 2u);
  // Across runs the counts add up, but the text stored first stays: "second" does not replace it.
  EXPECT_EQ(stored.at("src")->value, "first");
}

}  // namespace
}  // namespace parlevox
