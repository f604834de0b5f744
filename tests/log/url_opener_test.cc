#include "platform/url_opener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "base/logging.h"
#include "log/log_file.h"
#include "support/fake_url_opener.h"
#include "support/process_runner.h"
#include "support/scoped_environment.h"
#include "support/scoped_main_logger.h"
#include "support/temp_home.h"
#include "system/localized_text.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

class UrlOpenerTest : public ::testing::Test {
 protected:
  std::string Log() const {
    FlushLog();
    return ReadFileText(home_.root() + "/run.log");
  }

  TempHome home_;
  FakeUrlOpener opener_{home_.root() + "/opener"};
  ScopedMainLogger main_logger_{std::make_shared<Logger>(home_.root() + "/run")};
};

TEST(IsWebAddressTest, AcceptsOnlyHttpAndHttpsWithoutControlCharacters) {
  const struct {
    const char* url;
    bool web;
  } cases[] = {
      {"https://example.test/", true},
      {"http://example.test", true},
      {"HTTPS://Example.test/a?b=c#d", true},
      {"hTtP://x", true},
      {"https://example.test/a b", true},  // one argument for the opener, blank and all
      {"https://", false},
      {"http://", false},
      {"", false},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"javascript:alert(1)", false},
      {"ftp://example.test/", false},
      {"mailto:someone@example.test", false},
      {"-https://example.test", false},
      {" https://example.test", false},
      {"https:/example.test", false},
      {"https://example.test/\nsecond", false},
      {"https://example.test/\x7f", false},
      {"https://example.test/\t", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWebAddress(c.url), c.web) << c.url;
  EXPECT_FALSE(IsWebAddress(std::string("https://example.test/\0x", 24)));
}

TEST_F(UrlOpenerTest, StartsTheDesktopOpenerWithTheAddressAsItsOnlyArgument) {
  const std::string url = "https://example.test/путь?q=a b&r=\"x\";$(touch /tmp/never)";
  ASSERT_TRUE(OpenUrl(url));
  const std::vector<OpenerCall> calls = opener_.WaitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, "xdg-open");
  EXPECT_EQ(calls[0].arguments, std::vector<std::string>{url});
}

TEST_F(UrlOpenerTest, RefusesAndLogsAddressesThatAreNotWebAddresses) {
  for (const char* url : {"file:///etc/passwd", "/bin/sh", "javascript:alert(1)", "", "http://a\nb"}) {
    EXPECT_FALSE(OpenUrl(url)) << url;
  }
  // A web address afterwards is the only call the opener ever sees.
  ASSERT_TRUE(OpenUrl("http://example.test/marker"));
  const std::vector<OpenerCall> calls = opener_.WaitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].arguments, std::vector<std::string>{"http://example.test/marker"});
  const std::string log = Log();
  EXPECT_NE(log.find("OpenUrl: refused, not a web address [file:///etc/passwd]"), std::string::npos) << log;
  // The line feed shows as \n and cannot start a line of its own.
  EXPECT_NE(log.find("OpenUrl: refused, not a web address [http://a\\nb]\r\n"), std::string::npos) << log;
}

TEST_F(UrlOpenerTest, ReturnsBeforeTheOpenerEndsAndReapsItAfterwards) {
  opener_.Hold();
  ASSERT_TRUE(OpenUrl("https://example.test/slow"));
  const std::vector<OpenerCall> calls = opener_.WaitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  const int pid = calls[0].pid;
  // The opener is still waiting for its release, yet OpenUrl has returned.
  EXPECT_FALSE(opener_.Finished(pid));
  EXPECT_TRUE(fs::exists("/proc/" + std::to_string(pid)));

  opener_.Release();
  // Once it ends it must not stay behind as a zombie of this process.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (fs::exists("/proc/" + std::to_string(pid)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(opener_.Finished(pid));
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << "opener not reaped";
}

TEST_F(UrlOpenerTest, MissingOpenerIsAFailureWithALogLine) {
  fs::create_directories(home_.root() + "/empty");
  const ScopedEnvironmentVariable path("PATH", home_.root() + "/empty");
  EXPECT_FALSE(OpenUrl("https://example.test/"));
  EXPECT_NE(Log().find("OpenUrl: cannot start [xdg-open] error ["), std::string::npos) << Log();
}

TEST_F(UrlOpenerTest, BrowserGetsTheAddressAsItsSingleArgument) {
  const std::string browser = opener_.MakeBrowser("fake-browser");
  const std::string url = "https://example.test/page?a=1 2";
  ASSERT_TRUE(OpenUrlWithBrowser(browser, url));
  const std::vector<OpenerCall> calls = opener_.WaitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, "fake-browser");
  EXPECT_EQ(calls[0].arguments, std::vector<std::string>{url});
}

TEST_F(UrlOpenerTest, BrowserStartRefusesRelativePathsAndOtherSchemes) {
  const std::string browser = opener_.MakeBrowser("fake-browser");
  EXPECT_FALSE(OpenUrlWithBrowser(browser, "file:///etc/passwd"));
  EXPECT_FALSE(OpenUrlWithBrowser("fake-browser", "https://example.test/"));  // never looked up in PATH
  EXPECT_FALSE(OpenUrlWithBrowser("", "https://example.test/"));
  EXPECT_FALSE(OpenUrlWithBrowser(home_.root() + "/no-such-browser", "https://example.test/"));
  ASSERT_TRUE(OpenUrlWithBrowser(browser, "https://example.test/marker"));
  const std::vector<OpenerCall> calls = opener_.WaitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].arguments, std::vector<std::string>{"https://example.test/marker"});
  const std::string log = Log();
  EXPECT_NE(log.find("OpenUrlWithBrowser: refused, not an absolute path [fake-browser]"), std::string::npos) << log;
  EXPECT_NE(log.find("OpenUrlWithBrowser: cannot start [" + home_.root() + "/no-such-browser]"), std::string::npos)
      << log;
}

TEST_F(UrlOpenerTest, OpenLinkOpensTheRedirectAddress) {
  const std::string link = LocalizedText(10);
  OpenLink(link);
  const std::vector<OpenerCall> calls = opener_.WaitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].arguments.size(), 1u);
  EXPECT_EQ(calls[0].arguments[0], BuildRedirectUrl(link));
  EXPECT_TRUE(calls[0].arguments[0].find("/redir/dtype=stred/pid=2/cid=72021/path=info.win.") != std::string::npos)
      << calls[0].arguments[0];
}

TEST_F(UrlOpenerTest, OpenLinkWithoutAWebAddressOpensNothing) {
  OpenLink("no-blank-and-no-address");
  OpenLink(" file:///etc/passwd");         // an empty key gives the address alone, which is refused
  OpenLink("http://example.test/marker");  // no blank: opened unchanged
  const std::vector<OpenerCall> calls = opener_.WaitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].arguments, std::vector<std::string>{"http://example.test/marker"});
}

}  // namespace
}  // namespace parlevox::testing
