// The events file's text archive: the exact format, files of older library
// versions, and hostile input that must neither crash nor allocate much.
#include "telemetry/events_archive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "support/process_runner.h"

// Every allocation of this test program passes here, so that a test can see
// the largest single request a load makes.
namespace {
std::atomic<bool> tracking_allocations{false};
std::atomic<std::size_t> largest_allocation{0};
}  // namespace

void* operator new(std::size_t size) {
  if (tracking_allocations.load(std::memory_order_relaxed)) {
    std::size_t seen = largest_allocation.load();
    while (size > seen && !largest_allocation.compare_exchange_weak(seen, size)) {
    }
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace parlevox::testing {
namespace {

std::shared_ptr<ActivityItem> Item(const std::string& name, std::int32_t kind, std::uint32_t count,
                                   const std::string& value = {}) {
  return std::make_shared<ActivityItem>(ActivityItem{name, kind, count, value});
}

TelemetryChunk SampleChunk() {
  TelemetryChunk chunk;
  chunk["78806"] = Item("78806", ActivityItem::kCounter, 2);
  chunk["src"] = Item("src", ActivityItem::kText, 0, "Zelvan Browser");
  chunk["78253"] = Item("78253", ActivityItem::kCounter, 1);
  return chunk;
}

// name, kind, count, value of every item in name order.
std::vector<std::string> Describe(const TelemetryChunk& chunk) {
  std::vector<std::string> lines;
  for (const auto& [name, item] : chunk) {
    lines.push_back(name + "|" + item->name + "|" + std::to_string(item->kind) + "|" + std::to_string(item->count) +
                    "|" + item->value);
  }
  return lines;
}

TEST(EventsArchiveTest, WritesItemsInNameOrderWithFieldsAndClassVersionsInPlace) {
  // Header with this Boost's library version, the chunk's class (no tracking,
  // version 0), the list's class, 3 items, item version 0, the item's class,
  // then name, kind, count and value of each item.
  EXPECT_EQ(WriteEventsArchive(SampleChunk()),
            "22 serialization::archive 18 0 0 0 0 3 0 0 0 5 78253 2 1 0  5 78806 2 2 0  3 src 3 0 14 Zelvan Browser\n");
  TelemetryChunk with_empty_entry = SampleChunk();
  with_empty_entry["0"] = nullptr;
  EXPECT_EQ(WriteEventsArchive(with_empty_entry), WriteEventsArchive(SampleChunk()));
  EXPECT_EQ(WriteEventsArchive({}), "22 serialization::archive 18 0 0 0 0 0 0\n");
}

TEST(EventsArchiveTest, ReadsBackWhatItWrote) {
  TelemetryChunk chunk = SampleChunk();
  chunk[""] = Item("", ActivityItem::kFlag, 0);
  chunk["multi line"] = Item("multi line", ActivityItem::kText, 7, "a\nb \r\n\t\xD0\xB4\xF0\x9F\x98\x80 ");
  chunk["max"] = Item("max", ActivityItem::kCounter, 4294967295u);
  chunk["odd kind"] = Item("odd kind", -3, 1, "x");
  TelemetryChunk read;
  ASSERT_TRUE(ReadEventsArchive(WriteEventsArchive(chunk), &read));
  EXPECT_EQ(Describe(read), Describe(chunk));
}

TEST(EventsArchiveTest, FileOfLibraryVersion14Loads) {
  const std::string fixture = ReadFileText(std::string(PARLEVOX_SOURCE_DIR) + "/tests/fixtures/events_setup_v14.dat");
  ASSERT_NE(fixture.find("serialization::archive 14 "), std::string::npos);
  TelemetryChunk read;
  ASSERT_TRUE(ReadEventsArchive(fixture, &read));
  EXPECT_EQ(Describe(read),
            (std::vector<std::string>{"78253|78253|2|1|", "78806|78806|2|2|", "src|src|3|0|Zelvan Browser"}));
}

TEST(EventsArchiveTest, LaterItemOfTheSameNameWins) {
  TelemetryChunk read;
  ASSERT_TRUE(
      ReadEventsArchive("22 serialization::archive 18 0 0 0 0 3 0 0 0 1 a 2 1 0  1 b 2 5 0  1 a 3 0 3 new\n", &read));
  EXPECT_EQ(Describe(read), (std::vector<std::string>{"a|a|3|0|new", "b|b|2|5|"}));
}

// Inputs that must be refused, each with the chunk left as it was.
std::vector<std::pair<std::string, std::string>> HostileArchives() {
  const std::string head = "22 serialization::archive 18 0 0 0 0 ";
  std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"blank", " \n"},
      {"wrong signature", "22 serialization::archivf 18 0 0 0 0 0 0\n"},
      {"short signature", "4 seri 18 0 0 0 0 0 0\n"},
      {"newer library", "22 serialization::archive 99 0 0 0 0 0 0\n"},
      {"newer chunk class", "22 serialization::archive 18 0 1 0 0 0 0\n"},
      {"newer item class", head + "1 0 0 1 1 a 2 1 0 \n"},
      // The 52-byte file that makes a plain text_iarchive allocate 1 GB.
      {"huge signature length", "1000000000 serialization::archive 18 0 0 0 0 0 0\n"},
      {"huge name length", head + "1 0 0 0 1000000000 a 2 1 0 \n"},
      {"huge value length", head + "1 0 0 0 1 a 3 0 4000000000 x\n"},
      {"length past the end", head + "1 0 0 0 1 a 3 0 10 short\n"},
      {"huge item count", head + "1000000000 0 0 0 1 a 2 1 0 \n"},
      {"item count past the limit", head + "10001 0 0 0 1 a 2 1 0 \n"},
      {"more items claimed than present", head + "3 0 0 0 1 a 2 1 0 \n"},
      {"negative item count", head + "-1 0 0 0 1 a 2 1 0 \n"},
      {"negative count", head + "1 0 0 0 1 a 2 -3 0 \n"},
      {"negative length", head + "1 0 0 0 -1 a 2 1 0 \n"},
      {"count beyond 32 bits", head + "1 0 0 0 1 a 2 4294967296 0 \n"},
      {"kind beyond 32 bits", head + "1 0 0 0 1 a 4294967296 1 0 \n"},
      {"letters for a number", head + "1 0 0 0 1 a two 1 0 \n"},
      {"name not UTF-8", head + "1 0 0 0 2 \xC3\x28 2 1 0 \n"},
      {"value not UTF-8", head + "1 0 0 0 1 a 3 0 1 \xFF\n"},
      {"too large", head + "1 0 0 0 1 a 3 0 300000 " + std::string(300000, 'x') + "\n"},
  };
  // Every cut of a good archive before its last character.
  const std::string good = WriteEventsArchive(SampleChunk());
  for (std::size_t size = 0; size + 2 < good.size(); ++size) {
    cases.emplace_back("cut at " + std::to_string(size), good.substr(0, size));
  }
  std::mt19937 random(20240611);
  for (int i = 0; i < 200; ++i) {
    std::string bytes(random() % 200, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    cases.emplace_back("random " + std::to_string(i), bytes);
    // Random digits and blanks after a good head reach deeper into the reader.
    std::string tokens = head;
    for (int t = random() % 30; t > 0; --t) tokens += std::to_string(random() % 5) + " ";
    cases.emplace_back("random tokens " + std::to_string(i), tokens);
  }
  return cases;
}

TEST(EventsArchiveTest, HostileInputIsRefusedWithoutLargeAllocations) {
  for (const auto& [label, text] : HostileArchives()) {
    TelemetryChunk chunk = SampleChunk();
    largest_allocation = 0;
    tracking_allocations = true;
    const bool read = ReadEventsArchive(text, &chunk);
    tracking_allocations = false;
    // Random tokens may happen to form a valid archive; the rest must not.
    if (label.rfind("random", 0) != 0) {
      EXPECT_FALSE(read) << label;
    }
    if (!read) {
      EXPECT_EQ(Describe(chunk), Describe(SampleChunk())) << label;
    }
    // The input itself is copied once (at most 256 KiB); the items stay small.
    EXPECT_LE(largest_allocation.load(), 2 * kMaxEventsFileSize) << label;
  }
}

TEST(EventsArchiveTest, LastCharacterIsNotNeeded) {
  std::string text = WriteEventsArchive(SampleChunk());
  text.pop_back();  // the line feed
  TelemetryChunk read;
  EXPECT_TRUE(ReadEventsArchive(text, &read));
  EXPECT_EQ(Describe(read), Describe(SampleChunk()));
}

}  // namespace
}  // namespace parlevox::testing
