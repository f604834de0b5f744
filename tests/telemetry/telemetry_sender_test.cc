// The tracker request: parameters, the request path segment by segment, the
// answers that count as sent, and the end-of-run send against a real HTTPS
// test tracker.
#include "telemetry/telemetry_sender.h"
#include "support/fake_windows_versions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>

#include "base/hex.h"
#include "base/logging.h"
#include "https_server/https_server.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "support/process_runner.h"
#include "support/scoped_main_logger.h"
#include "support/scoped_settings.h"
#include "support/scoped_telemetry_collector.h"
#include "support/temp_home.h"
#include "support/test_digest.h"
#include "support/test_pki.h"
#include "system/settings.h"
#include "telemetry/event_store.h"
#include "telemetry/events_archive.h"
#include "telemetry/os_version_event.h"
#include "telemetry/telemetry_collector.h"
#include "telemetry/tracker_hash.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

// LastRequestSegments cuts this prefix off every recorded target, so segment 0 in the tests is the
// first one the sender adds itself.
constexpr char kTrackerPath[] = "/click/dtype=zharbor3";
// Both identities are 38 characters: 32 digits plus two braces and four hyphens. The sender drops
// the braces and hyphens and keeps the letter case, so this one goes out as
// 0123abcd0000111122223333aaaa5555.
constexpr char kInstallationGuid[] = "{0123abcd-0000-1111-2222-3333aaaa5555}";
constexpr char kHarborGuid[] = "{AAAABBBB-CCCC-DDDD-EEEE-FFFF00001111}";

// Expects valid hex, since value() is taken unchecked. At most digest.size() bytes are copied, and
// a shorter input would leave the rest of the digest zero.
Md5Digest DigestFromHex(const std::string& hex) {
  const std::string bytes = HexDecode(hex).value();
  Md5Digest digest{};
  bytes.copy(reinterpret_cast<char*>(digest.data()), digest.size());
  return digest;
}

// Keeps empty parts, so a doubled or trailing separator shows up in the segment count: "a//b"
// gives "a", "", "b", and "a/" gives "a", "". The result has at least one part, even for empty
// text.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// The arguments follow the member order of ActivityItem, because the item is built by aggregate
// initialization. The value may be left out for counters.
std::shared_ptr<ActivityItem> Item(const std::string& name, std::int32_t kind, std::uint32_t count,
                                   const std::string& value = {}) {
  return std::make_shared<ActivityItem>(ActivityItem{name, kind, count, value});
}

// The hash writes the 128 bits as 26 base-32 digits from 0-9 and a-v, lowest five bits first: 25
// digits take 125 bits and the last takes the remaining three. MD5 of "abc" begins with byte 0x90,
// whose low five bits are 16, hence the leading "g". In the table, 0x20 in the first byte is bit 5
// and so sets the second digit, and 0x80 in the last byte is bit 127, worth 4 in the final digit.
TEST(TrackerHashTest, ShortHashReadsTheDigestAsALittleEndianNumber) {
  EXPECT_EQ(ShortHash(ComputeMd5("abc")), "gc005ci7iuj0bbriv9vgigvfi3");
  EXPECT_EQ(HexEncode(ComputeMd5("abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(HexEncode(ComputeMd5("")), "d41d8cd98f00b204e9800998ecf8427e");
  const struct {
    const char* digest;
    const char* hash;
  } cases[] = {
      {"00000000000000000000000000000000", "00000000000000000000000000"},
      // Bits 125 to 127 make the last character; the two bits above count as 0.
      {"ffffffffffffffffffffffffffffffff", "vvvvvvvvvvvvvvvvvvvvvvvvv7"},
      {"01000000000000000000000000000000", "10000000000000000000000000"},
      {"20000000000000000000000000000000", "01000000000000000000000000"},
      {"00000000000000000000000000000080", "00000000000000000000000004"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortHash(DigestFromHex(c.digest)), c.hash) << c.digest;
}

// A version takes the code of the highest step it reaches, so it need not match a row exactly:
// 11.0 still gets the code of 10.0, 5.2 sp3 that of 5.2 sp2, and 6.1 sp1 that of plain 6.1.
// Versions below 5.1 and a missing version both give 0.
TEST(OsVersionEventTest, NewestVersionReachedGivesTheCode) {
  const struct {
    std::optional<WindowsVersion> version;
    int code;
  } cases[] = {
      {std::nullopt, 0},
      {WindowsVersion{10, 0, 0, 19045}, 78645},
      {WindowsVersion{11, 0, 0, 0}, 78645},
      {WindowsVersion{6, 3, 0, 0}, 78644},
      {WindowsVersion{6, 2, 0, 0}, 78321},
      {WindowsVersion{6, 1, 1, 0}, 78320},
      {WindowsVersion{6, 1, 0, 0}, 78320},
      {WindowsVersion{6, 0, 2, 0}, 78319},
      {WindowsVersion{5, 2, 3, 0}, 78318},
      {WindowsVersion{5, 2, 2, 0}, 78318},
      {WindowsVersion{5, 2, 1, 0}, 78317},
      {WindowsVersion{5, 2, 0, 0}, 78316},
      {WindowsVersion{5, 1, 3, 0}, 78315},
      {WindowsVersion{5, 1, 2, 0}, 78314},
      {WindowsVersion{5, 1, 1, 0}, 78313},
      {WindowsVersion{5, 1, 0, 0}, 78312},
      {WindowsVersion{5, 0, 4, 0}, 0},
      {WindowsVersion{4, 9, 9, 0}, 0},
  };
  for (const auto& c : cases) {
    const std::string label = c.version ? std::to_string(c.version->major) + "." + std::to_string(c.version->minor) +
                                              " sp" + std::to_string(c.version->service_pack_major)
                                        : "not Windows";
    EXPECT_EQ(GetOsVersionEvent(FakeWindowsVersions(c.version)), c.code) << label;
  }
  // Zero is the code for no version or one below 5.1, so this line expects a test host that is not
  // a current Windows.
  EXPECT_EQ(GetOsVersionEvent(SystemWindowsVersionSource()), 0);
}

// The kind decides which field becomes the value: text sends its string and ignores the count 5, a
// counter sends its count even when it is 0, and a flag sends "1" whatever its count. An item of
// unknown kind (7) and a null item are skipped without disturbing the others.
TEST(SetActivityTest, EachKindBecomesItsParameterInCodeUnitOrder) {
  TelemetrySender sender;
  sender.SetActivity({
      {"src", Item("src", ActivityItem::kText, 5, "Zelvan.Browser")},
      {"78806", Item("78806", ActivityItem::kCounter, 3, "ignored")},
      {"78253", Item("78253", ActivityItem::kCounter, 0)},
      {"flag", Item("flag", ActivityItem::kFlag, 9, "ignored")},
      {"odd", Item("odd", 7, 1, "skipped")},
      {"empty", nullptr},
      // Bytewise U+FF01 comes first; in UTF-16 the surrogates of U+1F600 are smaller.
      {"\xEF\xBC\x81", Item("\xEF\xBC\x81", ActivityItem::kCounter, 1)},
      {"\xF0\x9F\x98\x80", Item("\xF0\x9F\x98\x80", ActivityItem::kCounter, 2)},
  });
  // Copied into a vector of pairs so that the comparison covers the order of iteration, which is
  // the order of the segments in the request.
  std::vector<std::pair<std::string, std::string>> parameters(sender.parameters().begin(), sender.parameters().end());
  EXPECT_EQ(parameters, (std::vector<std::pair<std::string, std::string>>{{"78253", "0"},
                                                                          {"78806", "3"},
                                                                          {"flag", "1"},
                                                                          {"src", "Zelvan.Browser"},
                                                                          {"\xF0\x9F\x98\x80", "2"},
                                                                          {"\xEF\xBC\x81", "1"}}));
  // A map's comparator has to be a strict ordering: a prefix sorts before the longer name, and
  // equal names are not less than each other.
  Utf16CodeUnitLess less;
  EXPECT_TRUE(less("a", "ab"));
  EXPECT_FALSE(less("ab", "a"));
  EXPECT_FALSE(less("a", "a"));
  // Both characters are single code units above the surrogate range, where UTF-16 order and byte
  // order agree.
  EXPECT_TRUE(less("\xEE\x80\x80", "\xEF\xBF\xBF"));  // U+E000 before U+FFFF
}

// One bad string discards the whole activity, including the valid counter "1" beside it. The two
// cases are a byte that cannot occur in UTF-8 (0xFF) in the name, and a two-byte sequence cut off
// after its lead byte (0xC3) in the value.
TEST(SetActivityTest, NameOrTextNotUtf8LeavesNoParameters) {
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"n\xFF", "v"}, {"n", "v\xC3"}}) {
    TelemetrySender sender;
    sender.SetActivity(
        {{"1", Item("1", ActivityItem::kCounter, 1)}, {name, Item(name, ActivityItem::kText, 0, value)}});
    EXPECT_TRUE(sender.parameters().empty()) << name << " " << value;
  }
}

// Keeps log lines in memory. The mutex lets a line be appended on one thread while a test reads on
// another, and lines() returns a copy so that the caller can walk it without holding the lock.
class RecordingSink : public LogSink {
 public:
  void Append(std::string_view line) override {
    std::lock_guard guard(mutex_);
    // The line is copied because the view is only good for the duration of the call.
    lines_.emplace_back(line);
  }
  void Flush() override {}
  std::vector<std::string> lines() const {
    std::lock_guard guard(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A tracker on 127.0.0.1 with the maker's test certificate, named by the settings.
class TrackerTest : public ::testing::Test {
 protected:
  // The handler reads status_ anew for each request, so a test changes the next answer by
  // assigning status_. The identity files have to exist before the first Send, and tests that need
  // other identities write over them.
  void SetUp() override {
    tracker_.SetFallback([this](const RecordedRequest&) { return Respond(status_, "ok"); });
    WriteIdentity("ui", kInstallationGuid);
    WriteIdentity("ui_zh2", kHarborGuid);
  }
  // Called from the initializer of settings_, so it may use only members declared above that one.
  // It starts from the current settings and changes just the tracker's address.
  Settings TrackerSettings() const {
    Settings settings = GetSettings();
    settings.tracker_base_url = tracker_.Url(kTrackerPath);
    return settings;
  }

  void WriteIdentity(const std::string& name, const std::string& content) {
    fs::create_directories(home_.config_home() + "/Zelvan");
    WriteFileText(home_.config_home() + "/Zelvan/" + name, content);
  }
  // The path after the tracker's own, split at '/'.
  std::vector<std::string> LastRequestSegments() const {
    // The snapshot is held in a local because target below refers into it.
    const std::vector<RecordedRequest> requests = tracker_.Requests();
    // With no request yet the result is empty, so callers that index it directly need at least one
    // recorded request.
    if (requests.empty()) return {};
    EXPECT_EQ(requests.back().method, "GET");
    const std::string& target = requests.back().target;
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(target.rfind(std::string(kTrackerPath) + "/", 0), 0u) << target;
    // The extra 1 skips the slash after the prefix; without it the first segment would be an empty
    // string.
    std::vector<std::string> segments = Split(target.substr(std::strlen(kTrackerPath) + 1), '/');
    return segments;
  }
  // Compares whole lines, including the line end the logger adds, so a status in a longer line
  // does not match. It searches everything logged since the fixture was built, so a line from an
  // earlier send in the same test also counts.
  bool Logged(const std::string& line) const {
    for (const std::string& logged : log_->lines()) {
      if (logged == line + "\r\n") return true;
    }
    return false;
  }

  // The members are built in this order and destroyed in reverse, and the order matters: settings_
  // needs the running tracker_ for its address, main_logger_ needs log_, and collector_ refers
  // into telemetry_.
  TempHome home_;
  HttpsServer tracker_{GetTestPki().Identity("zelvan-llc")};
  // Atomic because the tracker's handler reads it while the test may be writing it.
  std::atomic<int> status_{200};
  std::shared_ptr<RecordingSink> log_ = std::make_shared<RecordingSink>();
  ScopedMainLogger main_logger_{log_};
  // Without this pin the sender's certificate check would refuse the tracker, and no request would
  // arrive.
  ScopedPinnedKeys pinned_keys_{PinnedIntermediate()};
  ScopedSettings settings_{TrackerSettings()};
  ScopedTelemetryCollector telemetry_;
  TelemetryCollector& collector_ = telemetry_.collector();
};

// Checks the checksum segment against the segments before it and returns them without it.
void ExpectChecksumAndEnd(std::vector<std::string>* segments) {
  // A failed ASSERT leaves only this helper, not the calling test, and the segments then stay as
  // they were. The callers check the segment count themselves afterwards.
  ASSERT_GE(segments->size(), 2u);
  EXPECT_EQ(segments->back(), "*");
  segments->pop_back();
  const std::string checksum = segments->back();
  segments->pop_back();
  std::string path;
  // The checksum covers the segments the sender added, each with its leading slash, as in
  // "/tid=.../t=.../ver=...". The tracker's own path is not part of it. The segments are joined
  // still escaped, so the digest is over the text as sent.
  for (const std::string& segment : *segments) path += "/" + segment;
  EXPECT_EQ(checksum, "cs=" + Md5HexForTest(path));
}

// Six fixed segments come first, then the parameters in sorted order whatever order they were
// given in: 78253, 78806, src. The checksum and "*" close the path.
TEST_F(TrackerTest, SendsOneClickRequestSegmentBySegment) {
  TelemetrySender sender;
  sender.SetActivity({{"src", Item("src", ActivityItem::kText, 0, "Zelvan.Browser")},
                      {"78806", Item("78806", ActivityItem::kCounter, 3)},
                      {"78253", Item("78253", ActivityItem::kCounter, 1)}});
  // The time in the request is taken during Send, so reading the clock on both sides gives the
  // range it must fall in.
  const std::int64_t before = CurrentUnixTime();
  EXPECT_TRUE(sender.Send());
  const std::int64_t after = CurrentUnixTime();
  ASSERT_EQ(tracker_.RequestCount(), 1u);
  EXPECT_TRUE(Logged("TelemetrySender::Send: 200."));

  std::vector<std::string> segments = LastRequestSegments();
  ExpectChecksumAndEnd(&segments);
  // Six fixed segments and three parameters remain once the checksum and "*" are removed.
  ASSERT_EQ(segments.size(), 9u);
  EXPECT_TRUE(segments[0].starts_with("tid=")) << segments[0];
  // Four characters for "tid=" and 26 for the value, which has the length and the alphabet of a
  // short hash.
  EXPECT_EQ(segments[0].size(), 4u + 26u);
  // The search starts at index 4 because "tid=" itself is not part of the checked value.
  EXPECT_EQ(segments[0].find_first_not_of("0123456789abcdefghijklmnopqrstuv", 4), std::string::npos);
  ASSERT_TRUE(segments[1].starts_with("t=")) << segments[1];
  const std::int64_t time = std::stoll(segments[1].substr(2));
  EXPECT_GE(time, before);
  EXPECT_LE(time, after);
  EXPECT_EQ(segments[2], "ver=2.0.0.1660");
  EXPECT_EQ(segments[3], "iid=c97u10bmpito6kip0psbtq22a4");  // the short hash of MD5 of the identity
  EXPECT_EQ(segments[4], "iid2=0123abcd0000111122223333aaaa5555");
  EXPECT_EQ(segments[5], "iidzh2=AAAABBBBCCCCDDDDEEEEFFFF00001111");
  EXPECT_EQ(segments[6], "78253=1");
  EXPECT_EQ(segments[7], "78806=3");
  EXPECT_EQ(segments[8], "src=Zelvan.Browser");

  // Every request has a transaction of its own.
  EXPECT_TRUE(sender.Send());
  // The second Send worked without another SetActivity, so a successful send does not use up the
  // parameters.
  EXPECT_NE(LastRequestSegments()[0], segments[0]);
}

// Other success codes such as 201 and 204 count as failures too. The log line carries the status
// in each case, and all five statuses differ, so no line can stand in for another.
TEST_F(TrackerTest, OnlyStatus200CountsAsSent) {
  TelemetrySender sender;
  sender.SetActivity({{"1", Item("1", ActivityItem::kCounter, 1)}});
  for (int status : {200, 201, 204, 404, 500}) {
    status_ = status;
    EXPECT_EQ(sender.Send(), status == 200) << status;
    EXPECT_TRUE(Logged("TelemetrySender::Send: " + std::to_string(status) + ".")) << status;
  }
  // A tracker whose certificate the verifier refuses never answers.
  HttpsServer stranger(GetTestPki().Identity("zelvancorp"));
  // Only the address changes. The pinned keys stay in place, so the refusal comes from the
  // stranger's certificate.
  Settings settings = GetSettings();
  settings.tracker_base_url = stranger.Url(kTrackerPath);
  SetSettingsForTesting(settings);
  EXPECT_FALSE(sender.Send());
  // The handshake fails before any HTTP is sent, so the server records nothing.
  EXPECT_EQ(stranger.RequestCount(), 0u);
  // Status 0 is logged when no HTTP answer was received, here and after a timeout.
  EXPECT_TRUE(Logged("TelemetrySender::Send: 0."));
}

// The answer is held back for 30 seconds while the sender waits 300 milliseconds. The request does
// reach the tracker, and the count of one also shows that the timeout is not followed by a retry.
TEST_F(TrackerTest, ATrackerThatStallsFailsTheSendInsteadOfHoldingTheRun) {
  tracker_.SetFallback([](const RecordedRequest&) {
    ResponsePlan plan = Respond(200, "ok");
    plan.delay = std::chrono::seconds(30);
    return plan;
  });
  TelemetrySender sender;
  sender.SetActivity({{"1", Item("1", ActivityItem::kCounter, 1)}});
  sender.SetTimeout(std::chrono::milliseconds(300));
  EXPECT_FALSE(sender.Send());
  EXPECT_TRUE(Logged("TelemetrySender::Send: 0."));
  EXPECT_EQ(tracker_.RequestCount(), 1u);
}

// There are two ways to have nothing to send: no activity was ever set, or the activity was
// discarded because its text is not UTF-8. Both make Send return false before it touches the
// network.
TEST_F(TrackerTest, NothingToSendMakesNoRequest) {
  TelemetrySender sender;
  EXPECT_FALSE(sender.Send());
  sender.SetActivity({{"bad", Item("bad", ActivityItem::kText, 0, "\xFF")}});
  EXPECT_FALSE(sender.Send());
  EXPECT_EQ(tracker_.RequestCount(), 0u);
  EXPECT_TRUE(Logged("TelemetrySender::Send: no activity data available."));
}

TEST_F(TrackerTest, EmptyIdentitiesLeaveTheirSegmentsOut) {
  // 38 bytes that do not reduce to 32 characters give empty identities.
  WriteIdentity("ui", "{" + std::string(36, '-') + "}");
  // The first file is all hyphens and keeps 0 characters; this one is 1 + 33 + 3 + 1 = 38 bytes
  // and keeps 33, one too many. Together they cover both sides of the required 32.
  WriteIdentity("ui_zh2", "{" + std::string(33, 'A') + "---}");
  TelemetrySender sender;
  sender.SetActivity({{"1", Item("1", ActivityItem::kCounter, 1)}});
  EXPECT_TRUE(sender.Send());
  std::vector<std::string> segments = LastRequestSegments();
  ExpectChecksumAndEnd(&segments);
  // Only tid, t, ver and the counter remain. The iid segment is left out as well, so an empty
  // identity is not hashed.
  ASSERT_EQ(segments.size(), 4u);
  EXPECT_EQ(segments[2], "ver=2.0.0.1660");
  EXPECT_EQ(segments[3], "1=1");
}

// Separators inside a name or value are percent-encoded, so each item stays one segment and the
// line break cannot end the request line. The count of eight is the six fixed segments plus two
// items.
TEST_F(TrackerTest, NamesAndValuesCannotChangeTheShapeOfThePath) {
  TelemetrySender sender;
  sender.SetActivity({{"src", Item("src", ActivityItem::kText, 0, "a/../b?c=d#e f\r\nX: y")},
                      {"n/=m", Item("n/=m", ActivityItem::kText, 0, "v=w")}});
  EXPECT_TRUE(sender.Send());
  std::vector<std::string> segments = LastRequestSegments();
  ExpectChecksumAndEnd(&segments);
  ASSERT_EQ(segments.size(), 8u);
  // The equals sign in the name is escaped, so the first plain one still separates name from
  // value.
  EXPECT_EQ(segments[6], "n%2F%3Dm=v=w");
  // The dots stay as they are, but with the slashes around them escaped they no longer form a path
  // segment of their own. A space becomes %20, not a plus sign.
  EXPECT_EQ(segments[7], "src=a%2F..%2Fb%3Fc=d%23e%20f%0D%0AX%3A%20y");
}

// Identity files holding characters that start a segment or a value, or bytes
// above ASCII, change neither the request's segments nor its checksum.
TEST_F(TrackerTest, IdentitiesAreEscapedLikeEveryOtherValue) {
  // 38 bytes each that keep 32 characters without "{", "}" and "-".
  const std::string odd =
      "ab/c=d&e\xC3\xA9"
      "f%g+h?i#j k" +
      std::string(11, '0');
  // The length counts bytes, so the accented letter takes two: 10 + 11 + 11 = 32. The literal is
  // split after \xA9 because the following "f" would otherwise be read as part of the hex escape.
  ASSERT_EQ(odd.size(), 32u);
  WriteIdentity("ui", "{" + odd + "----}");
  // 0xFF is not valid UTF-8, yet an identity is still sent, byte by byte. Activity text with such
  // a byte is discarded instead.
  WriteIdentity("ui_zh2", "{" + std::string(30, 'A') + "/\xFF----}");
  TelemetrySender sender;
  sender.SetActivity({{"1", Item("1", ActivityItem::kCounter, 1)}});
  EXPECT_TRUE(sender.Send());
  std::vector<std::string> segments = LastRequestSegments();
  ExpectChecksumAndEnd(&segments);
  ASSERT_EQ(segments.size(), 7u);
  // The hash is taken over the identity's raw bytes, while the next segment carries the same bytes
  // escaped.
  EXPECT_EQ(segments[3], "iid=" + ShortHash(ComputeMd5(odd)));
  EXPECT_EQ(segments[4], "iid2=ab%2Fc=d%26e%C3%A9f%25g%2Bh%3Fi%23j%20k" + std::string(11, '0'));
  EXPECT_EQ(segments[5], "iidzh2=" + std::string(30, 'A') + "%2F%FF");
  EXPECT_EQ(segments[6], "1=1");
}

// A source in another script reaches the tracker as escaped UTF-8, and the
// checksum covers exactly what was sent.
TEST_F(TrackerTest, ANonAsciiValueIsSentEscapedUnderItsChecksum) {
  TelemetrySender sender;
  sender.SetActivity({{"src", Item("src", ActivityItem::kText, 0, "Зельван")}});
  EXPECT_TRUE(sender.Send());
  std::vector<std::string> segments = LastRequestSegments();
  ExpectChecksumAndEnd(&segments);
  ASSERT_EQ(segments.size(), 7u);
  // Seven letters of two UTF-8 bytes each give fourteen escapes, with upper-case hex digits.
  EXPECT_EQ(segments[6], "src=%D0%97%D0%B5%D0%BB%D1%8C%D0%B2%D0%B0%D0%BD");
}

// SendTelemetry merges the events file with the collector: the counter adds up (2 stored + 1 own =
// 3), the run's own text replaces the stored one, and the item found only in the file goes along.
// After status 500 the merged result is written back; after 200 the file is gone.
TEST_F(TrackerTest, SendTelemetryAddsStoredEventsAndKeepsWhatWasNotSent) {
  const std::string events = GetEventsFilePath();
  const TelemetryChunk stored{{"78806", Item("78806", ActivityItem::kCounter, 2)},
                              {"src", Item("src", ActivityItem::kText, 0, "stored")},
                              {"78253", Item("78253", ActivityItem::kCounter, 1)}};
  for (int status : {500, 200}) {
    SCOPED_TRACE(status);
    status_ = status;
    ASSERT_TRUE(StoreEvents(events, stored));
    collector_.Count(78806);
    collector_.SetParameter("src", "own");
    SendTelemetry();
    std::vector<std::string> segments = LastRequestSegments();
    ExpectChecksumAndEnd(&segments);
    ASSERT_EQ(segments.size(), 9u);
    // The six fixed segments come first, so the activity starts at index 6.
    EXPECT_EQ(std::vector<std::string>(segments.begin() + 6, segments.end()),
              (std::vector<std::string>{"78253=1", "78806=3", "src=own"}));
    // The collector is emptied whether or not the send worked, because after a failure its counts
    // live on in the file.
    EXPECT_TRUE(collector_.IsEmpty());
    if (status == 200) {
      EXPECT_FALSE(fs::exists(events));
      continue;
    }
    TelemetryChunk kept;
    ASSERT_TRUE(ReadEventsArchive(ReadFileText(events), &kept));
    EXPECT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.at("78806")->count, 3u);
    EXPECT_EQ(kept.at("78253")->count, 1u);
    EXPECT_EQ(kept.at("src")->value, "own");
    // Without this the next round would start from the kept counts and send 3 + 2 + 1 = 6 instead
    // of 3.
    fs::remove(events);
  }
}

// Another process stores its counts while this run's send is under way:
// what the tracker took goes from the file, theirs stays.
TEST_F(TrackerTest, EventsStoredDuringTheSendStayAfterIt) {
  const std::string events = GetEventsFilePath();
  // Storing from inside the handler places the write after SendTelemetry has read the file and
  // before it sees the answer. It also requires that the file can be written while the request is
  // open.
  tracker_.SetFallback([this, events](const RecordedRequest&) {
    EXPECT_TRUE(StoreEvents(events, {{"78330", Item("78330", ActivityItem::kCounter, 1)},
                                     {"78806", Item("78806", ActivityItem::kCounter, 1)}}));
    return Respond(status_, "ok");
  });
  const struct {
    int status;
    const char* kept;
  } cases[] = {
      {200, "78330=1 78806=1"},
      {500, "78253=1 78330=1 78806=4 src=own"},  // this run's items, the stored ones and the other's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    status_ = c.status;
    ASSERT_TRUE(StoreEvents(events, {{"78806", Item("78806", ActivityItem::kCounter, 2)},
                                     {"src", Item("src", ActivityItem::kText, 0, "stored")},
                                     {"78253", Item("78253", ActivityItem::kCounter, 1)}}));
    collector_.Count(78806);
    collector_.SetParameter("src", "own");
    SendTelemetry();
    // The request holds what was known when it was built, so 78330 from the handler is not in it.
    EXPECT_NE(tracker_.Requests().back().target.find("/78253=1/78806=3/src=own/"), std::string::npos);
    TelemetryChunk kept;
    ASSERT_TRUE(ReadEventsArchive(ReadFileText(events), &kept));
    std::string described;
    for (const auto& [name, item] : kept) {
      // Counters are shown by count and other items by value, in the map's order, so one string
      // compares the whole file.
      described += (described.empty() ? "" : " ") + name + "=" +
                   (item->kind == ActivityItem::kCounter ? std::to_string(item->count) : item->value);
    }
    EXPECT_EQ(described, c.kept);
    fs::remove(events);
  }
  // The lock file that marks a send in progress is deleted afterwards.
  EXPECT_FALSE(fs::exists(events + ".send.lock"));
}

// Two runs end at once: the stored counts go out with one of them only.
TEST_F(TrackerTest, WhileAnotherRunSendsTheStoredEventsOnlyOwnCountsGoOut) {
  const std::string events = GetEventsFilePath();
  ASSERT_TRUE(StoreEvents(events, {{"78806", Item("78806", ActivityItem::kCounter, 2)}}));
  FileLock other_run;
  // Stands for the other run. The test relies on SendTelemetry finding the lock taken although
  // both are in one process.
  ASSERT_TRUE(other_run.TryAcquire(events + ".send.lock"));
  collector_.Count(78253);
  SendTelemetry();
  EXPECT_EQ(LastRequestSegments().at(6), "78253=1");
  // The nine are six fixed segments, the one counter, the checksum and "*", which are not stripped
  // here. So no stored item went along.
  EXPECT_EQ(LastRequestSegments().size(), 9u);
  TelemetryChunk kept;
  ASSERT_TRUE(ReadEventsArchive(ReadFileText(events), &kept));
  ASSERT_EQ(kept.size(), 1u);
  // The file is untouched: still the stored 2, with nothing added or removed by the run that could
  // not take the lock.
  EXPECT_EQ(kept.at("78806")->count, 2u);

  // With the lock free again, the next send takes the stored count along and removes the file.
  other_run.ReleaseAndDelete();
  collector_.Count(78253);
  SendTelemetry();
  EXPECT_EQ(LastRequestSegments().at(6), "78253=1");
  EXPECT_EQ(LastRequestSegments().at(7), "78806=2");
  EXPECT_FALSE(fs::exists(events));
}

// The text begins like an archive but holds no readable events. The run's own count still goes
// out, and the file is removed, so it does not trouble later runs.
TEST_F(TrackerTest, CorruptStoredFileDoesNotStopTheSend) {
  const std::string events = GetEventsFilePath();
  WriteFileText(events, "22 serialization::archive 18 0 0 0 0 5");
  collector_.Count(78806);
  SendTelemetry();
  ASSERT_EQ(tracker_.RequestCount(), 1u);
  EXPECT_EQ(LastRequestSegments()[6], "78806=1");
  EXPECT_FALSE(fs::exists(events));
}

}  // namespace
}  // namespace parlevox::testing
