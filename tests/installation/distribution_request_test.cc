// What the distribution download asks for, and its duration event.
#include "installation/distribution_request.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"
#include "system/registry.h"

namespace parlevox::testing {
namespace {

TEST(DistributionRequestTest, FileNameFollowsTheSystemsWordSize) {
  // The pointer size of the running build decides: 8 bytes give the x64 name, anything else the
  // x86 name.
  EXPECT_EQ(DistributionFileName(), sizeof(void*) == 8 ? "ParlevoxSetup_x64" : "ParlevoxSetup_x86");
}

TEST(DistributionRequestTest, TheTestChannelChangesThePath) {
  TempHome home;
  const std::string name = DistributionFileName();
  EXPECT_EQ(DistributionRequestPath(), "share/dist/" + name + ".exe?root");
  // Only this exact number selects the test directory. Its neighbour 47395157, written next, leads
  // back to the normal path, so a check for "value present" or "not zero" would fail here.
  RegistryWriteDword(RegistryRoot::kCurrentUser, PermanentKeyPath(), "UpdateType", 47395158);
  EXPECT_EQ(DistributionRequestPath(), "share/dist/test_update/" + name + ".exe?root");
  RegistryWriteDword(RegistryRoot::kCurrentUser, PermanentKeyPath(), "UpdateType", 47395157);
  EXPECT_EQ(DistributionRequestPath(), "share/dist/" + name + ".exe?root");
  // Only a DWORD counts.
  RegistryWriteString(RegistryRoot::kCurrentUser, PermanentKeyPath(), "UpdateType", "47395158");
  EXPECT_EQ(DistributionRequestPath(), "share/dist/" + name + ".exe?root");
}

TEST(DistributionRequestTest, UserAgentIsPlainConcatenation) {
  const std::string browser = "browser";
  const std::string empty;
  const std::string quoted = "a\"b";
  // The string is built from a C literal and ends at the NUL, so it holds "x", a line break and
  // "Injected: 1"; the "y" never gets in.
  const std::string broken = "x\r\nInjected: 1\0y";
  struct Case {
    std::string iid;
    // A pointer, because a missing channel and an empty one differ: null leaves "dstr" out, an
    // empty string gives "dstr":"".
    const std::string* channel;
    std::string expected;
  };
  // An empty id is replaced by a fixed one. The last id is given with its length, 6, because it
  // contains a NUL: "1", CR, LF, "2", NUL, "3" comes out as "123".
  const Case cases[] = {
      {"X", &browser, R"(Zelvan.Harbor {"os":"windows","vsn":"999.999.999.999","dstr":"browser","id":"X"})"},
      {"X", nullptr, R"(Zelvan.Harbor {"os":"windows","vsn":"999.999.999.999","id":"X"})"},
      {"X", &empty, R"(Zelvan.Harbor {"os":"windows","vsn":"999.999.999.999","dstr":"","id":"X"})"},
      {"", nullptr,
       R"(Zelvan.Harbor {"os":"windows","vsn":"999.999.999.999","id":"08B1FA9B9E7D4952B364CDF46A017CB6"})"},
      // No escaping, but no line break can reach the header either.
      {"i\"d", &quoted, R"(Zelvan.Harbor {"os":"windows","vsn":"999.999.999.999","dstr":"a"b","id":"i"d"})"},
      {std::string("1\r\n2\0003", 6), &broken,
       R"(Zelvan.Harbor {"os":"windows","vsn":"999.999.999.999","dstr":"xInjected: 1","id":"123"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(DownloadUserAgent(c.iid, c.channel), c.expected);
}

TEST(DistributionRequestTest, UserAgentReadsTheChannelFromTheMachineKey) {
  TempHome home;
  // With no channel written the field is absent; after an empty one is written it appears with an
  // empty value. The reader must keep these two states apart.
  EXPECT_EQ(DownloadUserAgent("X"), R"(Zelvan.Harbor {"os":"windows","vsn":"999.999.999.999","id":"X"})");
  WriteTempUpdateChannel("");
  EXPECT_EQ(DownloadUserAgent("X"), R"(Zelvan.Harbor {"os":"windows","vsn":"999.999.999.999","dstr":"","id":"X"})");
  WriteTempUpdateChannel("beta");
  EXPECT_EQ(DownloadUserAgent("X"), R"(Zelvan.Harbor {"os":"windows","vsn":"999.999.999.999","dstr":"beta","id":"X"})");
}

TEST(DistributionRequestTest, JoinUrlPutsOneSlashBetween) {
  EXPECT_EQ(JoinUrl("https://h/dist", "share/x"), "https://h/dist/share/x");
  EXPECT_EQ(JoinUrl("https://h/dist/", "share/x"), "https://h/dist/share/x");
  EXPECT_EQ(JoinUrl("https://h/dist", "/share/x"), "https://h/dist/share/x");
  // A slash is added only when neither side brings one, and none is taken away, so two slashes
  // stay two.
  EXPECT_EQ(JoinUrl("https://h/dist/", "/share/x"), "https://h/dist//share/x");
}

TEST(DistributionRequestTest, DurationEventsFollowTheTable) {
  struct Case {
    std::uint64_t elapsed_ms;
    int event;
  };
  // Upper bounds are inclusive: 1000 ms still gives 78414, 1001 ms gives 78409. The event numbers
  // do not rise with the time, as the shortest span has 78414 and the span up to 60000 ms has
  // 78370, so they cannot be computed from the position in the table.
  const Case cases[] = {
      {0, 78414},      {1000, 78414},   {1001, 78409},   {10000, 78409},   {10001, 78410},   {20000, 78410},
      {30000, 78411},  {40000, 78412},  {50000, 78413},  {60000, 78370},   {60001, 78371},   {120000, 78371},
      {240000, 78372}, {480000, 78373}, {960000, 78374}, {1920000, 78375}, {1920001, 78376}, {99999999, 78376},
  };
  // The start is not zero, so a function that looked at the end time alone would fail: 5000 to
  // 6000 has to count as 1000 ms.
  for (const Case& c : cases) EXPECT_EQ(DownloadDurationEvent(5000, 5000 + c.elapsed_ms), c.event) << c.elapsed_ms;
  // An end before the start has its own event. In unsigned arithmetic 4999 - 5000 wraps to a huge
  // number, which would otherwise pass for the longest download, 78376.
  EXPECT_EQ(DownloadDurationEvent(5000, 4999), 78377);
}

}  // namespace
}  // namespace parlevox::testing
