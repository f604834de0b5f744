// The choice of the proxy for an address: the desktop's answer, the
// standard variables with no_proxy, and the credentials offered.
#include "network/proxy_route.h"

#include <gtest/gtest.h>

#include <map>

namespace parlevox::testing {
namespace {

// Answers every address alike, as the desktop's resolver was set up.
class FakeDesktop final : public DesktopProxyResolver {
 public:
  std::vector<std::string> Lookup(const std::string& url, std::string* error) override {
    asked.push_back(url);
    if (!problem.empty()) *error = problem;
    return answer;
  }
  std::vector<std::string> answer = {"direct://"};
  std::string problem;
  std::vector<std::string> asked;
};

VariableReader Variables(const std::map<std::string, std::string>& values) {
  return [values](const char* name) -> const char* {
    const auto found = values.find(name);
    return found == values.end() ? nullptr : found->second.c_str();
  };
}

TEST(ProxyRouteTest, ProxyAddressesAsTheDesktopAndTheVariablesWriteThem) {
  struct Case {
    const char* text;
    std::optional<std::string> proxy;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"http://127.0.0.1:3128", "http://127.0.0.1:3128", "", ""},
      {"127.0.0.1:3128", "http://127.0.0.1:3128", "", ""},
      {"http://al%40ce:p%3Ass@proxy.example:8080/", "http://proxy.example:8080", "al@ce", "p:ss"},
      {"socks://10.0.0.1:1080", "socks5://10.0.0.1:1080", "", ""},
      {"socks5h://[::1]:1080", "socks5h://[::1]:1080", "", ""},
      {"https://proxy.example", "https://proxy.example", "", ""},
      {"direct://", std::nullopt, "", ""},
      {"", std::nullopt, "", ""},
      {"ftp://proxy.example:21", std::nullopt, "", ""},
      {"http://", std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<ProxyAddress> address = ParseProxyAddress(c.text);
    ASSERT_EQ(address.has_value(), c.proxy.has_value());
    if (!address) continue;
    EXPECT_EQ(address->WithoutCredentials(), *c.proxy);
    EXPECT_EQ(address->login.user, c.user);
    EXPECT_EQ(address->login.password, c.password);
  }
}

TEST(ProxyRouteTest, NoProxyListsNamesDomainsAddressesAndRanges) {
  struct Case {
    const char* host;
    const char* no_proxy;
    bool bypasses;
  };
  const Case cases[] = {
      {"download.example", "*", true},
      {"download.example", "download.example", true},
      {"DOWNLOAD.example", "download.EXAMPLE", true},
      {"cdn.download.example", "download.example", true},
      {"cdn.download.example", ".download.example", true},
      {"download.example", ".download.example", true},
      {"notdownload.example", "download.example", false},
      {"download.example", "other.example, download.example", true},
      {"download.example", "other.example download.example", true},
      {"127.0.0.1", "localhost,127.0.0.1", true},
      {"127.0.0.1", "127.0.0.0/8", true},
      {"10.1.2.3", "10.0.0.0/16", false},
      {"10.0.200.3", "10.0.0.0/16", true},
      {"::1", "[::1]", true},
      {"::1", "::1", true},
      {"example", "", false},
      {"example", ",,", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HostBypassesProxy(c.host, c.no_proxy), c.bypasses) << c.host << " / " << c.no_proxy;
}

TEST(ProxyRouteTest, TheDesktopsProxyComesFirst) {
  FakeDesktop desktop;
  desktop.answer = {"http://desktop.example:3128", "direct://"};
  const ProxyRoute route = ChooseProxy("https://download.example/x?y", desktop,
                                       Variables({{"https_proxy", "http://variable.example:1"}}), {});
  EXPECT_EQ(route.proxy, "http://desktop.example:3128");
  EXPECT_EQ(route.source, "desktop settings");
  EXPECT_EQ(desktop.asked, (std::vector<std::string>{"https://download.example/x?y"}));
}

// A desktop that says "directly" (or cannot say) leaves the choice to the
// variables, as libcurl reads them.
TEST(ProxyRouteTest, WithoutTheDesktopsProxyTheVariablesChoose) {
  struct Case {
    const char* url;
    std::map<std::string, std::string> variables;
    const char* proxy;
    const char* source;
  };
  const Case cases[] = {
      {"https://a.example/", {{"https_proxy", "http://p:1"}}, "http://p:1", "https_proxy"},
      {"https://a.example/", {{"HTTPS_PROXY", "http://p:2"}}, "http://p:2", "HTTPS_PROXY"},
      {"https://a.example/",
       {{"https_proxy", "http://p:1"}, {"HTTPS_PROXY", "http://p:2"}},
       "http://p:1",
       "https_proxy"},
      {"https://a.example/", {{"https_proxy", ""}, {"all_proxy", "socks5://p:3"}}, "socks5://p:3", "all_proxy"},
      {"https://a.example/", {{"http_proxy", "http://p:4"}}, "", ""},
      {"http://a.example/", {{"http_proxy", "http://p:4"}}, "http://p:4", "http_proxy"},
      {"http://a.example/", {{"HTTP_PROXY", "http://p:4"}}, "", ""},  // may come from a web server's request
      {"https://a.example/", {{"https_proxy", "http://p:1"}, {"no_proxy", "a.example"}}, "", ""},
      {"https://b.a.example/", {{"https_proxy", "http://p:1"}, {"NO_PROXY", ".a.example"}}, "", ""},
      {"https://127.0.0.1:4443/", {{"https_proxy", "http://p:1"}, {"no_proxy", "127.0.0.1"}}, "", ""},
      {"https://a.example/", {{"https_proxy", "http://p:1"}, {"no_proxy", "b.example"}}, "http://p:1", "https_proxy"},
      {"https://a.example/", {}, "", ""},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& answer : {std::vector<std::string>{"direct://"}, std::vector<std::string>{}}) {
      FakeDesktop desktop;
      desktop.answer = answer;
      if (answer.empty()) desktop.problem = "no resolver";
      const ProxyRoute route = ChooseProxy(c.url, desktop, Variables(c.variables), {});
      SCOPED_TRACE(std::string(c.url) + " " + std::to_string(c.variables.size()) + " " + desktop.problem);
      EXPECT_EQ(route.proxy, c.proxy);
      EXPECT_EQ(route.source, c.source);
      EXPECT_EQ(route.problem, desktop.problem);
    }
  }
}

// Outside GNOME the desktop's resolver reads the same variables: the log names the variable.
TEST(ProxyRouteTest, ADesktopAnswerThatIsTheVariablesOwnNamesTheVariable) {
  FakeDesktop desktop;
  desktop.answer = {"http://p:1"};
  const ProxyRoute route =
      ChooseProxy("https://a.example/", desktop, Variables({{"https_proxy", "http://u:pw@p:1"}}), {});
  EXPECT_EQ(route.proxy, "http://p:1");
  EXPECT_EQ(route.source, "https_proxy");
}

TEST(ProxyRouteTest, CredentialsTypedThisRunComeBeforeTheAddresssAndTheSettings) {
  ClearRunProxyLogins();
  FakeDesktop desktop;
  const ProxyLogin configured{"configured", "c-pw"};
  const auto route = [&](const char* proxy) {
    return ChooseProxy("https://a.example/", desktop, Variables({{"https_proxy", proxy}}), configured);
  };
  EXPECT_EQ(route("http://p:1").login.user, "configured");
  EXPECT_EQ(route("http://p:1").login.password, "c-pw");
  EXPECT_EQ(route("http://in%20url:u-pw@p:1").login.user, "in url");
  EXPECT_EQ(route("http://in%20url:u-pw@p:1").login.password, "u-pw");
  SetRunProxyLogin("http://p:1", {"typed", "t-pw"});
  EXPECT_EQ(route("http://in%20url:u-pw@p:1").login.user, "typed");
  EXPECT_EQ(route("http://in%20url:u-pw@p:1").login.password, "t-pw");
  EXPECT_EQ(route("http://other:2").login.user, "configured");  // typed for another proxy
  SetRunProxyLogin("http://p:1", {"again", "a-pw"});
  EXPECT_EQ(route("http://p:1").login.password, "a-pw");
  ClearRunProxyLogins();
  EXPECT_EQ(route("http://p:1").login.user, "configured");
  // Going directly, nothing is offered.
  EXPECT_TRUE(ChooseProxy("https://a.example/", desktop, Variables({}), configured).login.user.empty());
}

}  // namespace
}  // namespace parlevox::testing
