// The code exchange against a real HTTPS token endpoint on 127.0.0.1, with
// the confirmation page going to a recording opener or browser.
#include "handoff/code_exchange.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/logging.h"
#include "handoff/token_protection.h"
#include "handoff/token_request.h"
#include "log/log_file.h"
#include "support/fake_token_endpoint.h"
#include "support/fake_url_opener.h"
#include "support/process_runner.h"
#include "support/scoped_main_logger.h"
#include "support/scoped_settings.h"
#include "support/temp_home.h"
#include "support/test_pki.h"
#include "system/registry.h"
#include "system/settings.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

// Exchanges an authorization code for a token against a local HTTPS server, then checks the
// outcome number, the protected token, the requests, the pauses, the opened page and the run log.
// A test loads the server's replies with Answer(), calls Exchange() and compares what the server,
// the opener and pauses_ recorded. Replies are served in order and the last one repeats, so a
// table row with a single reply can cover fifteen polls. Outcome, pauses and request count carry
// over between calls in one test, so loops reset the first two and take the difference of the
// third.
constexpr char kPage[] = "https://accounts.test/auth/token";
constexpr char kCode[] = "c0de-4XyZ";
// Already percent-encoded. The form must carry it unchanged: encoding it again would turn %27 into
// %2527 and no longer match ExpectedBody().
constexpr char kDeviceName[] = "Anna%27s%20PC";

class CodeExchangeTest : public ::testing::Test {
 protected:
  // The endpoint member is constructed before SetUp() runs, so its host and port are known when
  // the settings are pointed at it.
  void SetUp() override { UseOAuthHost(endpoint_.Host()); }

  static void UseOAuthHost(const std::string& host) {
    // Starts from the defaults and replaces the settings as a whole, so a second call within a
    // test changes the host and nothing left over from the first call survives.
    Settings settings = Settings::Defaults();
    settings.oauth_host = host;
    settings.oauth_client_id = kTestClientId;
    settings.oauth_client_secret = kTestClientSecret;
    settings.protection_entropy = kTestEntropy;
    SetSettingsForTesting(settings);
  }
  void Answer(std::vector<ResponsePlan> answers) { endpoint_.Answer(std::move(answers)); }
  std::string Exchange(const std::string& code = kCode) {
    CodeExchangeContext context;
    context.confirmation_page = kPage;
    context.device_name = kDeviceName;
    // Records the pause instead of waiting. Fifteen polls then take no real pause time, and the
    // number and length of the pauses can be checked afterwards.
    context.sleep = [this](std::chrono::milliseconds pause) { pauses_.push_back(pause); };
    return ExchangeAuthorizationCode(code, &outcome_, context);
  }
  std::string Log() const {
    // Log lines may still be waiting to be written, so they are flushed before the file is read.
    // Without this a check for a missing line could pass merely because the line had not arrived.
    FlushLog();
    return ReadFileText(home_.root() + "/run.log");
  }
  // The body is compared as one string, so the order of the fields counts as well as their values.
  // The device id is passed in the form expected on the wire, without braces or dashes and already
  // escaped.
  std::string ExpectedBody(const std::string& device_id) const {
    return std::string("grant_type=authorization_code&code=") + kCode + "&client_id=" + kTestClientId +
           "&client_secret=" + kTestClientSecret + "&device_id=" + device_id + "&device_name=" + kDeviceName +
           "&on_limit=error";
  }

  // Declared first because the logger and the opener below build their paths from its root.
  // Members are destroyed in reverse order, so the directory also outlives both of them.
  TempHome home_;
  ScopedMainLogger main_logger_{std::make_shared<Logger>(home_.root() + "/run")};
  ScopedSettings settings_{Settings::Defaults()};
  ScopedPinnedKeys pinned_keys_{PinnedIntermediate()};
  FakeUrlOpener opener_{home_.root() + "/opener"};
  FakeTokenEndpoint endpoint_;
  // A reference into endpoint_, so it has to stay declared after it.
  HttpsServer& server_ = endpoint_.server();
  std::vector<std::chrono::milliseconds> pauses_;
  std::uint32_t outcome_ = 0;
};

TEST_F(CodeExchangeTest, ConfirmedAfterFiveRefusalsGivesTheProtectedToken) {
  fs::create_directories(home_.config_home() + "/Zelvan");
  // The identity file holds a GUID with braces and dashes. The requests are expected to carry its
  // 32 hexadecimal digits alone.
  WriteFileText(home_.config_home() + "/Zelvan/ui", "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
  // Five refusals and then the token make six polls. The checks below expect six pauses too, so
  // the poll that succeeds has its pause like the others.
  std::vector<ResponsePlan> answers(5, CodeNotActivated());
  answers.push_back(AccessToken("the-access-token"));
  Answer(answers);

  const std::string protected_token = Exchange();
  EXPECT_EQ(outcome_, kExchangeSignedIn);
  std::string error;
  EXPECT_EQ(UnprotectToken(protected_token, &error), "the-access-token") << error;
  EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>(6, std::chrono::milliseconds(1000)));

  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 6u);
  const std::string host = endpoint_.Host();
  for (const RecordedRequest& request : requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/token");
    EXPECT_EQ(request.body, ExpectedBody("0A1B2C3D4E5F60718293A4B5C6D7E8F9"));
    EXPECT_EQ(request.Header("Host"), host);
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    // The length is compared with the body actually received, so the check holds for whatever
    // device id and code the body contains.
    EXPECT_EQ(request.Header("Content-Length"), std::to_string(request.body.size()));
    EXPECT_TRUE(request.tls);
  }

  // The opener is a separate program that may still be starting when Exchange() returns, so the
  // test waits for its record. Exactly one call is expected although the server was polled six
  // times.
  const std::vector<OpenerCall> calls = opener_.WaitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, "xdg-open");
  EXPECT_EQ(calls[0].arguments,
            std::vector<std::string>{std::string(kPage) + "?code=" + kCode + "&from=win_parlevox_autologin"});

  const std::string log = Log();
  EXPECT_NE(log.find("ExchangeAuthorizationCode: outcome [5]"), std::string::npos) << log;
  // The protected form of the token is on the list as well as the plain one: neither may reach the
  // log, and nor may the code, the client secret or the entropy.
  for (const std::string& secret : {std::string(kTestClientSecret), std::string(kTestEntropy), std::string(kCode),
                                    std::string("the-access-token"), protected_token}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

TEST_F(CodeExchangeTest, EachAnswerGivesItsOutcome) {
  struct Case {
    const char* name;
    std::vector<ResponsePlan> answers;
    std::uint32_t outcome;  // 77: the caller's value, left by an unreadable answer
    std::size_t requests;
  };
  // The connection closes after five bytes of the body. That counts as no answer, not as a
  // malformed one, so the row using it expects fifteen polls instead of outcome 77 after one.
  ResponsePlan cut = AccessToken("cut-short");
  cut.close_after_body_bytes = 5;
  ResponsePlan dropped = Respond(200);
  dropped.drop_connection = true;
  // An answer the server really gave ends the polling, unless it is a 5xx or the "not activated"
  // refusal. The outcome is 2 if that refusal was seen before the polls ran out and 3 if no usable
  // answer came. So a refusal followed by dropped connections gives 2, while dropped connections
  // alone give 3. The plain text "Code not activated" is not taken for the refusal, because it is
  // not JSON: that row stops at its second request with 77.
  const Case cases[] = {
      {"other description", {Respond(400, R"({"error":"invalid_grant","error_description":"Code expired"})")}, 3, 1},
      {"400 without description", {Respond(400, "{}")}, 3, 1},
      {"200 without token", {Respond(200, R"({"token_type":"bearer"})")}, 3, 1},
      {"200 with empty token", {AccessToken("")}, 3, 1},
      {"server error every time", {Respond(500, R"({"access_token":"x"})")}, 3, 15},
      {"404", {Respond(404)}, 3, 1},
      {"200 not JSON", {Respond(200, "<html>sign-in</html>")}, 77, 1},
      {"400 not JSON", {CodeNotActivated(), Respond(400, "Code not activated")}, 77, 2},
      {"200 nested too deeply", {Respond(200, std::string(100000, '['))}, 77, 1},
      {"200 too large", {Respond(200, std::string(kMaxTokenResponseSize + 1, ' '))}, 3, 1},
      {"cut body every time", {cut}, 3, 15},
      {"no answer ever", {dropped}, 3, 15},
      {"not confirmed, then no answer", {CodeNotActivated(), dropped}, 2, 15},
      {"never confirmed", {CodeNotActivated()}, 2, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server keeps counting across the cases, so each row is measured from the count before
    // it.
    const std::size_t before = server_.RequestCount();
    Answer(c.answers);
    pauses_.clear();
    // 77 is put back before each case, so a row that expects it proves that the exchange left the
    // caller's variable alone.
    outcome_ = 77;
    EXPECT_EQ(Exchange(), "");
    EXPECT_EQ(outcome_, c.outcome);
    EXPECT_EQ(server_.RequestCount() - before, c.requests);
    EXPECT_EQ(pauses_.size(), c.requests);
  }
  const std::string log = Log();
  EXPECT_NE(log.find("ReadTokenAnswer: unreadable answer [JSON nested too deeply]"), std::string::npos);
  EXPECT_NE(log.find("ReadTokenAnswer: unreadable answer [<unspecified file>"), std::string::npos);
}

// A poll that gets no answer of the server's own counts as "not yet": the
// next one may well succeed.
TEST_F(CodeExchangeTest, ALostConnectionOrABusyServerIsAskedAgain) {
  ResponsePlan dropped = Respond(200);
  dropped.drop_connection = true;
  ResponsePlan cut = AccessToken("cut-short");
  cut.close_after_body_bytes = 5;
  struct Case {
    const char* name;
    std::vector<ResponsePlan> answers;
    std::size_t requests;
  };
  // The row with every kind of failure is two refusals, a dropped connection, a 502, a 500, a cut
  // body and then the token: seven requests. The last row puts thirteen dropped connections and a
  // 503 before the token, so success comes on the fifteenth poll, the last one allowed.
  const Case cases[] = {
      {"dropped connection", {dropped, AccessToken("the-token")}, 2},
      {"503", {Respond(503, "busy"), AccessToken("the-token")}, 2},
      {"cut answer", {CodeNotActivated(), cut, AccessToken("the-token")}, 3},
      {"each of them, between refusals",
       {CodeNotActivated(), dropped, Respond(502), CodeNotActivated(), Respond(500, "{}"), cut,
        AccessToken("the-token")},
       7},
      {"the fifteenth poll",
       {dropped, dropped, dropped, dropped, dropped, dropped, dropped, dropped, dropped, dropped, dropped, dropped,
        dropped, Respond(503), AccessToken("the-token")},
       15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server_.RequestCount();
    Answer(c.answers);
    pauses_.clear();
    // Reset so that the success of the previous case cannot satisfy the check below.
    outcome_ = 0;
    std::string error;
    EXPECT_EQ(UnprotectToken(Exchange(), &error), "the-token") << error;
    EXPECT_EQ(outcome_, kExchangeSignedIn);
    EXPECT_EQ(server_.RequestCount() - before, c.requests);
    EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>(c.requests, kExchangePause));
  }
}

// The length limit applies to the protected token, not to the plain one. A token that arrives
// intact but is too long in its protected form ends as a refusal, with an empty result, instead of
// being cut.
TEST_F(CodeExchangeTest, OnlyATokenThatCanBeHandedOverIsASignIn) {
  const struct {
    std::size_t length;
    std::uint32_t outcome;
  } cases[] = {{40 * 1024, kExchangeSignedIn}, {100 * 1024, kExchangeRefused}, {900 * 1024, kExchangeRefused}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string token(c.length, 'a');
    Answer({AccessToken(token)});
    const std::string handed_over = Exchange();
    EXPECT_EQ(outcome_, c.outcome);
    EXPECT_LE(handed_over.size(), kMaxHandedOverTokenSize);
    std::string error;
    // A refused token leaves an empty string to unprotect. value_or("") makes an error and an
    // empty token compare alike, so one line serves both outcomes.
    EXPECT_EQ(UnprotectToken(handed_over, &error).value_or(""), c.outcome == kExchangeSignedIn ? token : "") << error;
  }
  EXPECT_NE(Log().find("ExchangeAuthorizationCode: refused: the protected token is too long to hand over ["),
            std::string::npos);
}

TEST_F(CodeExchangeTest, ARefusalCannotBreakOrReorderItsLineInTheRunLog) {
  // The answer holds a line separator (U+2028), a next-line control (U+0085) and characters that
  // change text direction (U+202E, U+2066, U+2069), all in UTF-8. The literals are split after
  // some escapes because a hexadecimal escape in C++ takes in the digits that follow: "\xa8"
  // joined to "2026" or "\xae" joined to "expired" would be read as one longer escape.
  Answer({Respond(400,
                  "{\"error\":\"bad\xe2\x80\xa8"
                  "2026-01-01 00:00:00.000 forged\xc2\x85\","
                  "\"error_description\":\"\xe2\x80\xae"
                  "expired\xe2\x81\xa6x\xe2\x81\xa9\"}")});
  EXPECT_EQ(Exchange(), "");
  EXPECT_EQ(outcome_, kExchangeRefused);
  const std::string log = Log();
  EXPECT_NE(log.find("ReadTokenAnswer: refused [bad\\u2028"
                     "2026-01-01 00:00:00.000 forged\\u0085] "
                     "[\\u202eexpired\\u2066x\\u2069]\r\n"),
            std::string::npos)
      << log;
  // U+2028 and U+202E both begin with these two bytes in UTF-8. Their absence shows that neither
  // was written raw anywhere in the log.
  EXPECT_EQ(log.find("\xe2\x80"), std::string::npos);
}

TEST_F(CodeExchangeTest, PostIsKeptAcrossARedirect) {
  // Many HTTP clients turn a POST into a GET after a 302. The token request must not change that
  // way, or the form with the code would be lost on the second request.
  server_.Route("/token", Redirect(302, "/token2"));
  server_.Route("/token2", AccessToken("after-redirect"));
  std::string error;
  EXPECT_EQ(UnprotectToken(Exchange(), &error), "after-redirect") << error;
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, requests[0].body);
}

TEST_F(CodeExchangeTest, NoServerIsAskedEachTimeAndAnUntrustedOneIsRefusedAtOnce) {
  std::uint16_t closed_port = 0;
  {
    // The server lives only in this block. Its port is kept after it is gone, so that connecting
    // there finds nobody listening.
    HttpsServer gone(std::nullopt);
    closed_port = gone.port();
  }
  UseOAuthHost("127.0.0.1:" + std::to_string(closed_port));
  EXPECT_EQ(Exchange(), "");
  EXPECT_EQ(outcome_, kExchangeRefused);  // never an answer
  EXPECT_EQ(pauses_.size(), 15u);
  pauses_.clear();

  // This server presents another identity than the one behind the pinned keys. It would hand out a
  // token if asked, so the zero request count below shows that the exchange stopped before sending
  // the form with its code and secret.
  HttpsServer untrusted(GetTestPki().Identity("zelvancorp"));
  untrusted.SetFallback([](const RecordedRequest&) { return AccessToken("stolen"); });
  UseOAuthHost("127.0.0.1:" + std::to_string(untrusted.port()));
  outcome_ = 0;
  EXPECT_EQ(Exchange(), "");
  EXPECT_EQ(outcome_, kExchangeRefused);
  EXPECT_EQ(untrusted.RequestCount(), 0u);
  EXPECT_EQ(pauses_.size(), 1u);  // its certificate will not change by the next poll
}

TEST_F(CodeExchangeTest, UnusableCodeOrHostSendsNothing) {
  // A token is ready to be served, so a code or host that slipped through would show up as a
  // result and a request, not as a mere connection failure.
  Answer({AccessToken("t")});
  for (const std::string code : {"a&client_id=x", "a#b", "a b", "a\nb", "код"}) {
    outcome_ = 0;
    EXPECT_EQ(Exchange(code), "") << code;
    EXPECT_EQ(outcome_, kExchangeRefused) << code;
  }
  // These are an empty host, one that brings its own path and query, one with a user part, and one
  // with a blank. Put into an address, they could change where the form goes.
  for (const std::string host : {"", "evil.test/path?", "user@127.0.0.1", "a b"}) {
    UseOAuthHost(host);
    outcome_ = 0;
    EXPECT_EQ(Exchange(), "") << host;
    EXPECT_EQ(outcome_, kExchangeRefused) << host;
  }
  // One check after both loops covers all nine inputs: nothing reached the server, and the
  // confirmation page was not opened either.
  EXPECT_EQ(server_.RequestCount(), 0u);
  EXPECT_TRUE(opener_.Calls().empty());
}

TEST_F(CodeExchangeTest, UnprotectableTokenGivesFour) {
  const std::string key = home_.data_home() + "/zelvan-data-protection/key";
  fs::create_directories(fs::path(key).parent_path());
  WriteFileText(key, std::string(32, 'k'));
  // Mode 0644 lets other users read the key. The protection refuses such a key, so the exchange
  // fails after the server has already given the token, which has its own outcome.
  fs::permissions(key, static_cast<fs::perms>(0644));
  Answer({AccessToken("the-access-token")});
  EXPECT_EQ(Exchange(), "");
  EXPECT_EQ(outcome_, kExchangeNotProtected);
  const std::string log = Log();
  EXPECT_NE(log.find("the token could not be protected"), std::string::npos) << log;
  EXPECT_EQ(log.find("wrong permissions"), std::string::npos) << "the reason stays out of the log";
}

TEST_F(CodeExchangeTest, DeviceFieldsComeFromTheIdentityOrANewGuid) {
  Answer({AccessToken("t")});
  Exchange();  // no identity file: its fallback
  fs::create_directories(home_.config_home() + "/Zelvan");
  // 38 characters is the length of a GUID with braces and dashes, so the content is at fault here
  // and not the length.
  WriteFileText(home_.config_home() + "/Zelvan/ui", std::string(38, '-'));  // malformed: a new GUID
  Exchange();
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, ExpectedBody(std::string(32, 'F')));
  // Everything up to and including "&device_id=", which is 11 characters long. The id is random,
  // so the body is checked in three pieces: this prefix, 32 hexadecimal digits, and the fixed
  // rest.
  const std::string prefix = ExpectedBody("").substr(0, ExpectedBody("").find("&device_id=") + 11);
  ASSERT_EQ(requests[1].body.rfind(prefix, 0), 0u) << requests[1].body;
  const std::string id = requests[1].body.substr(prefix.size(), 32);
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
  EXPECT_NE(id, std::string(32, 'F'));
  EXPECT_EQ(requests[1].body.substr(prefix.size() + 32),
            std::string("&device_name=") + kDeviceName + "&on_limit=error");
}

TEST(TokenRequestBodyTest, DeviceFieldsOnlyWithADeviceId) {
  // With an empty device id the device name "N" is left out too, and so is on_limit: the three
  // fields appear together or not at all.
  TokenRequestFields fields{"C", "I", "S", "", "N"};
  EXPECT_EQ(TokenRequestBody(fields), "grant_type=authorization_code&code=C&client_id=I&client_secret=S");
  fields.device_id = "D";
  EXPECT_EQ(
      TokenRequestBody(fields),
      "grant_type=authorization_code&code=C&client_id=I&client_secret=S&device_id=D&device_name=N&on_limit=error");
  // The device id is percent-encoded like the device name: no "&" of its own
  // can add a field to the form.
  fields.device_id = "a&on_limit=ok+x y%";
  EXPECT_EQ(TokenRequestBody(fields),
            "grant_type=authorization_code&code=C&client_id=I&client_secret=S&device_id=a%26on_limit=ok%2Bx%20y%25"
            "&device_name=N&on_limit=error");
}

// An identity file with form characters reaches the token endpoint as one
// escaped field.
TEST_F(CodeExchangeTest, TheDeviceIdIsEscapedInTheForm) {
  Answer({AccessToken("t")});
  fs::create_directories(home_.config_home() + "/Zelvan");
  // This is 38 bytes long, like a braced GUID, and has braces and four dashes to strip, leaving 32
  // bytes. Of those "&", "+" and "%" are escaped, while "=" and the two bytes of the non-ASCII
  // letter pass unchanged.
  WriteFileText(home_.config_home() + "/Zelvan/ui", "{0123&client_id=x+y%z\xD0\x96" + std::string(10, '7') + "----}");
  Exchange();
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, ExpectedBody("0123%26client_id=x%2By%25z\xD0\x96" + std::string(10, '7')));
}

class ConfirmationPageTest : public CodeExchangeTest {
 protected:
  // The program that opened the page, and its arguments.
  OpenerCall OpenedWith(const std::string& parent_browser) {
    // The browser path is stored as a product setting before the exchange, which is where the
    // exchange finds it.
    WriteProductString("ParentBrowserPath", parent_browser);
    const std::size_t before = opener_.Calls().size();
    Answer({AccessToken("t")});
    Exchange();
    const std::vector<OpenerCall> calls = opener_.WaitForCalls(before + 1);
    // If no new call was recorded, an empty OpenerCall makes the caller's comparison fail; back()
    // on an empty vector would be undefined.
    return calls.size() > before ? calls.back() : OpenerCall{};
  }
  const std::string address_ = std::string(kPage) + "?code=" + kCode + "&from=win_parlevox_autologin";
};

TEST_F(ConfirmationPageTest, OpensInTheRecordedBrowserWhenItIsAnExecutable) {
  const std::string browser = opener_.MakeBrowser("Parent Browser");  // a blank in its path
  OpenerCall call = OpenedWith(browser);
  EXPECT_EQ(call.program, "Parent Browser");
  EXPECT_EQ(call.arguments, std::vector<std::string>{address_});

  const std::string not_executable = home_.root() + "/browser.txt";
  WriteFileText(not_executable, "#!/bin/sh\n");
  // A missing file, a file without the execute bit, a bare name without a directory, a directory
  // and an empty string each fall back to xdg-open. The directory matters because it usually has
  // execute permission without being a program.
  for (const std::string& path :
       {home_.root() + "/uninstalled/chrome", not_executable, std::string("chrome"), home_.root(), std::string()}) {
    call = OpenedWith(path);
    EXPECT_EQ(call.program, "xdg-open") << path;
    EXPECT_EQ(call.arguments, std::vector<std::string>{address_}) << path;
  }
}

}  // namespace
}  // namespace parlevox::testing
