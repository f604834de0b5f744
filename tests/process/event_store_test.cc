// The events file shared by the program's processes: load, store, merge and
// the lock, with real files and real processes.
#include "telemetry/event_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/file_lock.h"
#include "support/child_process.h"
#include "support/process_runner.h"
#include "support/stored_events.h"
#include "support/temp_home.h"
#include "telemetry/events_archive.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

// A lock that is busy fails quickly in these tests.
constexpr LockRetry kQuickRetry{2, std::chrono::milliseconds(20)};

// The map key and the item's own name are given separately by the callers, who keep them equal.
// Each call makes a new item, so two chunks built with these helpers share nothing.
std::shared_ptr<ActivityItem> Item(const std::string& name, std::int32_t kind, std::uint32_t count,
                                   const std::string& value = {}) {
  return std::make_shared<ActivityItem>(ActivityItem{name, kind, count, value});
}
std::shared_ptr<ActivityItem> Counter(const std::string& name, std::uint32_t count) {
  return Item(name, ActivityItem::kCounter, count);
}
// The count is 0 because a text is carried by its value alone.
std::shared_ptr<ActivityItem> Text(const std::string& name, const std::string& value) {
  return Item(name, ActivityItem::kText, 0, value);
}

// Each test gets a new fixture and so a new temporary home, events file and lock path; events
// stored by one test can't be seen by the next.
class EventStoreTest : public ::testing::Test {
 protected:
  // GetEventsFilePath has made the data directory.
  void SetUp() override { ASSERT_TRUE(fs::is_directory(home_.data_directory())); }

  // The file's items, read without the store's functions.
  std::string StoredText() const { return DescribeEventsFile(path_); }

  // The order of these members matters: they are initialised as declared, and the events path is
  // found inside the home that home_ sets up. The lock path is then built from the events path.
  TempHome home_;
  const std::string path_ = GetEventsFilePath();
  const std::string lock_path_ = path_ + ".lock";
};

TEST_F(EventStoreTest, EventsFileLivesInTheDataDirectory) {
  EXPECT_EQ(path_, home_.data_directory() + "events_setup.dat");
}

TEST_F(EventStoreTest, StoreMergesIntoTheFileAndLoadLeavesItThere) {
  ASSERT_TRUE(StoreEvents(path_, {{"78806", Counter("78806", 2)}, {"src", Text("src", "stored")}}));
  ASSERT_TRUE(StoreEvents(path_, {{"78253", Counter("78253", 1)},
                                  {"78806", Counter("78806", 1)},
                                  {"src", Text("src", "new")},
                                  {"flag", Item("flag", ActivityItem::kFlag, 0)}}));
  // A counter is printed as name=count, the other kinds as name=kind:value. So 78806 is 2 + 1 = 3,
  // flag is kind 1 with an empty value, and src keeps the text that was in the file first, not the
  // new one.
  EXPECT_EQ(StoredText(), "78253=1 78806=3 flag=1: src=3:stored");
  // The mask leaves only the permission bits; the result must be read and write for the owner and
  // nothing for group or others.
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(lock_path_));

  // Until the tracker has them, the stored events stay stored.
  EXPECT_EQ(DescribeEvents(LoadEvents(path_)), "78253=1 78806=3 flag=1: src=3:stored");
  EXPECT_EQ(StoredText(), "78253=1 78806=3 flag=1: src=3:stored");
  EXPECT_FALSE(fs::exists(lock_path_));
  EXPECT_EQ(DescribeEvents(LoadEvents(path_)), "78253=1 78806=3 flag=1: src=3:stored");
}

// What a sending run loaded goes out of the file again after the send, in
// the same step as what it did not send goes in; what others stored
// meanwhile stays.
TEST_F(EventStoreTest, ReplaceTakesOutWhatWasLoadedAndKeepsWhatOthersStored) {
  const TelemetryChunk loaded{{"1", Counter("1", 2)}, {"src", Text("src", "stored")}, {"f", Item("f", 1, 0)}};
  // Each row goes through two steps: take out loaded, then merge in put_in. With others counting,
  // 5 - 2 leaves 3 and event 2 is untouched. With nothing sent, 3 - 2 + 3 gives 4, and src becomes
  // "own" only because the stored text was taken out first; merging before removing would have
  // kept "stored". A count of 1 less 2 doesn't wrap around: the entry goes, and with it the empty
  // file. An entry whose text or kind differs from the loaded one stays.
  const struct {
    const char* label;
    TelemetryChunk file;  // what the file holds at the end of the send
    TelemetryChunk put_in;
    std::string left;  // "" when the file is gone
  } cases[] = {
      {"sent, nothing else", loaded, {}, ""},
      {"sent, others counted meanwhile",
       {{"1", Counter("1", 5)}, {"2", Counter("2", 1)}, {"src", Text("src", "stored")}, {"f", Item("f", 1, 0)}},
       {},
       "1=3 2=1"},
      {"not sent: everything back, own text wins",
       {{"1", Counter("1", 3)}, {"src", Text("src", "stored")}, {"f", Item("f", 1, 0)}},
       {{"1", Counter("1", 3)}, {"src", Text("src", "own")}, {"f", Item("f", 1, 0)}},
       "1=4 f=1: src=3:own"},
      {"a text changed meanwhile stays", {{"src", Text("src", "other")}}, {}, "src=3:other"},
      {"the file was gone", {}, {{"3", Counter("3", 1)}}, "3=1"},
      {"fewer counts than loaded", {{"1", Counter("1", 1)}}, {}, ""},
      {"a text where a counter was", {{"1", Text("1", "t")}}, {}, "1=3:t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each row starts without a file, so nothing from the row before is merged into it.
    fs::remove(path_);
    if (!c.file.empty()) {
      ASSERT_TRUE(StoreEvents(path_, c.file));
    }
    EXPECT_TRUE(ReplaceEvents(path_, loaded, c.put_in));
    EXPECT_EQ(fs::exists(path_) ? StoredText() : "", c.left);
    EXPECT_FALSE(fs::exists(lock_path_));
  }

  // A busy lock changes nothing.
  fs::remove(path_);
  ASSERT_TRUE(StoreEvents(path_, loaded));
  FileLock holder;
  ASSERT_TRUE(holder.TryAcquire(lock_path_));
  EXPECT_FALSE(ReplaceEvents(path_, loaded, {}, kQuickRetry));
  EXPECT_EQ(StoredText(), "1=2 f=1: src=3:stored");
  // The lock is given back before the folder check; otherwise the next call would fail because of
  // the lock and prove nothing about the folder.
  holder.ReleaseAndDelete();
  // A folder in the file's place is no file to delete.
  fs::remove(path_);
  // This folder is empty, and a plain fs::remove would delete it, so the last check catches a
  // replace that removes whatever stands at the path.
  fs::create_directories(path_);
  EXPECT_FALSE(ReplaceEvents(path_, loaded, {}));
  EXPECT_TRUE(fs::is_directory(path_));
}

TEST_F(EventStoreTest, EmptyChunkTouchesNoFile) {
  // Storing nothing counts as success.
  EXPECT_TRUE(StoreEvents(path_, {}));
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_FALSE(fs::exists(lock_path_));
}

TEST_F(EventStoreTest, WithoutADataDirectoryNothingIsReadOrWritten) {
  const fs::path before = fs::current_path();
  // An empty path plus ".lock" would be a relative name, so the test moves to a folder of its own
  // where a stray ".lock" would show up.
  fs::current_path(home_.root());
  EXPECT_TRUE(LoadEvents("").empty());
  EXPECT_FALSE(StoreEvents("", {{"1", Counter("1", 1)}}));
  EXPECT_TRUE(fs::is_empty(home_.root() + "/tmp"));
  EXPECT_FALSE(fs::exists(home_.root() + "/.lock"));
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  fs::current_path(before);

  // A folder that is not there is not made; a lock file that cannot be made
  // is no busy lock to wait for.
  const std::string elsewhere = home_.root() + "/missing/events_setup.dat";
  EXPECT_TRUE(LoadEvents(elsewhere).empty());
  EXPECT_FALSE(StoreEvents(elsewhere, {{"1", Counter("1", 1)}}));
  EXPECT_FALSE(fs::exists(home_.root() + "/missing"));
}

TEST_F(EventStoreTest, CorruptFileLoadsAsNothingAndIsReplacedByTheNextStore) {
  // An empty file, plain garbage, an archive line that the reader refuses, a real archive cut to
  // 40 characters, and a file one byte over the size limit.
  const std::string corrupt[] = {
      "",
      "garbage",
      "1000000000 serialization::archive 18 0 0 0 0 0 0\n",
      WriteEventsArchive({{"1", Counter("1", 5)}}).substr(0, 40),
      std::string(kMaxEventsFileSize + 1, ' '),
  };
  for (const std::string& content : corrupt) {
    WriteFileText(path_, content);
    EXPECT_TRUE(LoadEvents(path_).empty());
    EXPECT_FALSE(fs::exists(path_));

    // The load has just deleted the file, so it is written again to let the store meet the same
    // bad content.
    WriteFileText(path_, content);
    ASSERT_TRUE(StoreEvents(path_, {{"2", Counter("2", 1)}}));
    EXPECT_EQ(StoredText(), "2=1");
    fs::remove(path_);
  }
}

TEST_F(EventStoreTest, FolderInPlaceOfTheFileIsNeitherReadNorReplaced) {
  fs::create_directories(path_ + "/inside");
  EXPECT_TRUE(LoadEvents(path_).empty());
  EXPECT_FALSE(StoreEvents(path_, {{"1", Counter("1", 1)}}));
  EXPECT_TRUE(fs::is_directory(path_ + "/inside"));
  // The lock is released and its file deleted on the failing paths too.
  EXPECT_FALSE(fs::exists(lock_path_));
}

TEST_F(EventStoreTest, StoreRefusesWhatTheLoaderWouldRefuse) {
  TelemetryChunk large;
  // The value alone is as long as the largest file allowed, so with the archive's own text around
  // it the result is too large. If the store wrote it, the next load would treat the file as
  // corrupt and delete it with every event in it.
  large["src"] = Text("src", std::string(kMaxEventsFileSize, 'x'));
  EXPECT_FALSE(StoreEvents(path_, large));
  EXPECT_FALSE(fs::exists(path_));
  // What was stored before stays.
  ASSERT_TRUE(StoreEvents(path_, {{"1", Counter("1", 1)}}));
  EXPECT_FALSE(StoreEvents(path_, large));
  EXPECT_EQ(StoredText(), "1=1");
}

// The lock is not the existence of its file: one that nobody holds is taken within the quick
// retries and deleted afterwards.
TEST_F(EventStoreTest, LockFileLeftBehindDoesNotBlock) {
  WriteFileText(lock_path_, "");
  ASSERT_TRUE(StoreEvents(path_, {{"1", Counter("1", 1)}}, kQuickRetry));
  EXPECT_FALSE(fs::exists(lock_path_));
  WriteFileText(lock_path_, "");
  EXPECT_EQ(DescribeEvents(LoadEvents(path_, kQuickRetry)), "1=1");
  EXPECT_FALSE(fs::exists(lock_path_));
}

TEST_F(EventStoreTest, HeldLockMakesLoadEmptyAndStoreFailWithoutTouchingTheFile) {
  ASSERT_TRUE(StoreEvents(path_, {{"1", Counter("1", 1)}}));
  // The holder lives in the test's own process, so the lock has to keep out a second holder in the
  // same process as well as in another.
  FileLock holder;
  ASSERT_TRUE(holder.TryAcquire(lock_path_));
  // A caller can't tell a busy lock from a file without events: both give an empty chunk. The
  // events are still in the file for a later run.
  EXPECT_TRUE(LoadEvents(path_, kQuickRetry).empty());
  EXPECT_FALSE(StoreEvents(path_, {{"2", Counter("2", 1)}}, kQuickRetry));
  EXPECT_EQ(StoredText(), "1=1");
  // The holder's lock file is not deleted by those who did not get it.
  EXPECT_TRUE(fs::exists(lock_path_));
  holder.ReleaseAndDelete();
  EXPECT_FALSE(fs::exists(lock_path_));
}

TEST_F(EventStoreTest, LockReleasedWithinTheRetriesIsTaken) {
  ASSERT_TRUE(StoreEvents(path_, {{"1", Counter("1", 1)}}));
  FileLock holder;
  ASSERT_TRUE(holder.TryAcquire(lock_path_));
  std::thread releaser([&holder] {
    // At 150 ms the lock outlasts the first wait of 100 ms but not all of them, so the load
    // succeeds only if it tries again.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    holder.ReleaseAndDelete();
  });
  // Five attempts of 100 ms: the lock comes free during the second.
  EXPECT_EQ(DescribeEvents(LoadEvents(path_, LockRetry{5, std::chrono::milliseconds(100)})), "1=1");
  // The checks between the thread's start and this join don't leave the test on failure;
  // destroying a thread that was not joined would end the whole process.
  releaser.join();
  EXPECT_EQ(StoredText(), "1=1");
}

// Only a counter in the source changes an entry that the target already has; other kinds are just
// inserted when the name is new. A sum stops at the largest 32-bit value: 4294967290 + 10 gives
// 4294967295 instead of wrapping to 4. A null item in the source is skipped.
TEST(MergeEventsTest, CountersAddUpAndTheTargetKeepsItsOwnTextsAndFlags) {
  const struct {
    const char* label;
    TelemetryChunk source;
    TelemetryChunk target;
    std::string merged;
  } cases[] = {
      {"into nothing", {{"1", Counter("1", 2)}, {"src", Text("src", "a")}}, {}, "1=2 src=3:a"},
      {"counter adds", {{"1", Counter("1", 2)}}, {{"1", Counter("1", 3)}}, "1=5"},
      {"counter is new", {{"2", Counter("2", 2)}}, {{"1", Counter("1", 3)}}, "1=3 2=2"},
      {"text kept", {{"src", Text("src", "source")}}, {{"src", Text("src", "target")}}, "src=3:target"},
      {"flag kept", {{"f", Item("f", ActivityItem::kFlag, 0, "s")}}, {{"f", Text("f", "t")}}, "f=3:t"},
      {"text is new", {{"src", Text("src", "source")}}, {{"1", Counter("1", 1)}}, "1=1 src=3:source"},
      {"unknown kind is new", {{"x", Item("x", 9, 4, "v")}}, {{"1", Counter("1", 1)}}, "1=1 x=9:v"},
      {"unknown kind kept", {{"x", Counter("x", 4)}}, {{"x", Item("x", 9, 1, "v")}}, "x=9:v"},
      {"counter into text", {{"src", Counter("src", 2)}}, {{"src", Text("src", "t")}}, "src=3:t"},
      {"saturates", {{"1", Counter("1", 10)}}, {{"1", Counter("1", 4294967290u)}}, "1=4294967295"},
      {"empty entries", {{"1", nullptr}}, {{"2", Counter("2", 1)}}, "2=1"},
  };
  for (const auto& c : cases) {
    TelemetryChunk target = c.target;
    MergeEvents(c.source, &target);
    EXPECT_EQ(DescribeEvents(target), c.merged) << c.label;
  }
  // The counter case adds up in the target's own item.
  TelemetryChunk target{{"src", Text("src", "t")}};
  // The printed form of a text hides its count, so the table can't show that the 2 was added; this
  // looks at the field itself.
  MergeEvents({{"src", Counter("src", 2)}}, &target);
  EXPECT_EQ(target.at("src")->count, 2u);
  // Inserted items are copies: the source stays as it was.
  const TelemetryChunk source{{"1", Counter("1", 1)}};
  TelemetryChunk copy;
  MergeEvents(source, &copy);
  // The second merge adds to the item that the first one inserted. If that were the source's own
  // item and not a copy, the source's count would become 2 as well.
  MergeEvents(source, &copy);
  EXPECT_EQ(source.at("1")->count, 1u);
  EXPECT_EQ(copy.at("1")->count, 2u);
}

// Eight programs storing at once into one file.
class SharedEventsFileTest : public EventStoreTest {
 protected:
  static constexpr int kStoresPerProcess = 50;

  // Runs the storers on threads, each a real process; their outputs.
  std::vector<ProcessResult> RunStorers(int count, std::atomic<int>* finished) {
    // The vector has its full size before the threads start, so each thread writes only its own
    // slot and none of them moves the others' results.
    std::vector<ProcessResult> results(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([&, i] {
        results[i] =
            RunProcess({BuiltProgram("standins/event_storer"), path_, "store", std::to_string(kStoresPerProcess)},
                       home_.environment());
        // Counted after the storer process has ended, so another thread can see whether any of
        // them got through.
        ++*finished;
      });
    }
    for (std::thread& thread : threads) thread.join();
    return results;
  }
};

TEST_F(SharedEventsFileTest, EightProcessesStoringAtOnceLoseNothing) {
  std::atomic<int> finished{0};
  for (const ProcessResult& result : RunStorers(8, &finished)) {
    EXPECT_EQ(result.out, "stored 50 failed 0\n") << result.err;
    EXPECT_EQ(result.exit_code, 0);
  }
  // 8 processes with 50 stores of 1 make 400. If two of them read the file before either wrote it
  // back, one count would be lost and the sum would be lower.
  EXPECT_EQ(StoredText(), "1=400");
  EXPECT_FALSE(fs::exists(lock_path_));
}

TEST_F(SharedEventsFileTest, HolderKilledWhileHoldingTheLockHoldsNobodyUp) {
  ASSERT_TRUE(StoreEvents(path_, {{"1", Counter("1", 7)}}));
  ChildProcess holder({BuiltProgram("standins/event_storer"), path_, "hold"}, home_.environment());
  // The storers may start only after this line, or one of them could take the lock before the
  // holder does.
  ASSERT_EQ(holder.ReadLine(), "locked");
  std::atomic<int> finished{0};
  std::vector<ProcessResult> results;
  std::thread storers([&] { results = RunStorers(7, &finished); });
  // While the holder lives nobody stores.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(finished.load(), 0);
  EXPECT_EQ(StoredText(), "1=7");
  // The lock must end with the process that holds it, even though nobody has deleted the lock
  // file; the waiting storers then go on within their retries.
  holder.Kill();
  storers.join();
  for (const ProcessResult& result : results) {
    EXPECT_EQ(result.out, "stored 50 failed 0\n") << result.err;
  }
  // The 7 stored at the start plus 7 processes with 50 stores each: 7 + 350 = 357.
  EXPECT_EQ(StoredText(), "1=357");
  EXPECT_FALSE(fs::exists(lock_path_));
}

}  // namespace
}  // namespace parlevox::testing
