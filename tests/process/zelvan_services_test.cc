// zelvan-services as a process: what its first start makes in the state
// folder, and each of its servers with its fault knobs, spoken to over HTTPS.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <regex>

#include "installation/signature_verification.h"
#include "network/http_session.h"
#include "support/process_runner.h"
#include "support/services_process.h"
#include "support/temp_home.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

// Holds one running services process and the helpers that talk to it or read its files. Request,
// StampedCode, Setting and TrackerLines go through services_, so a test calls Start before using
// them.
class ZelvanServicesTest : public ::testing::Test {
 protected:
  // State stays in the same folder from one start to the next, which lets a test check what
  // survives. The new process is constructed before the old object is released, so a test that
  // starts twice calls Stop first.
  ServicesProcess& Start(const std::vector<std::string>& options = {}) {
    services_ = std::make_unique<ServicesProcess>(state_, options);
    return *services_;
  }

  // A request to the services, trusting their root as a browser would.
  HttpResponse Request(const std::string& method, const std::string& path, const std::string& body = {},
                       const HttpHeaders& headers = {}) {
    HttpSession session;
    session.SetUrl(services_->Url(path));
    session.SetHeaders(headers);
    // The root certificate is made by the services themselves, so curl's default certificates
    // would not vouch for them.
    curl_easy_setopt(session.GetCurlHandle(), CURLOPT_CAINFO, services_->StatePath("pki/root.crt").c_str());
    // GET returns before the body is set, so a body passed along with it is ignored.
    if (method == "GET") return session.Get();
    session.SetBody(body);
    // Post sends the body, and CUSTOMREQUEST replaces the verb on the wire, so PUT takes the same
    // path as POST.
    curl_easy_setopt(session.GetCurlHandle(), CURLOPT_CUSTOMREQUEST, method.c_str());
    return session.Post();
  }

  // The one-time code stamped into the program at this start.
  std::string StampedCode() const {
    // smatch keeps iterators into the searched text, so the text needs a name and must live until
    // the match has been copied out. No match gives an empty string.
    const std::string stamp = ReadFileText(services_->StatePath("stamp.json"));
    std::smatch match;
    if (!std::regex_search(stamp, match, std::regex("\"key\":\"([0-9a-f]+)\""))) return {};
    return match[1];
  }

  std::string Setting(const std::string& key) const {
    std::smatch match;
    const std::string settings = ReadFileText(services_->settings_file());
    // The leading newline anchors the key to the start of a line, so a longer key with the same
    // ending cannot match. The key enters the regex unescaped, which suits the plain names used
    // here. A missing key gives an empty string.
    if (!std::regex_search(settings, match, std::regex("\n" + key + " = ([^\n]*)"))) return {};
    return match[1];
  }

  // Values are joined without form encoding, so a code containing & or = would break the body
  // apart.
  std::string TokenBody(const std::string& code) const {
    return "grant_type=authorization_code&code=" + code + "&client_id=" + Setting("client_id") +
           "&client_secret=" + Setting("client_secret") + "&device_id=0123&device_name=host&on_limit=error";
  }

  std::vector<std::string> TrackerLines() const {
    std::vector<std::string> lines;
    // getline yields no extra entry for the final newline, so the vector size equals the number of
    // lines written.
    std::istringstream text(ReadFileText(services_->tracker_file()));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  TempHome home_;
  // Members are initialised in the order they are declared, so this has to stay below home_, whose
  // root it uses.
  const std::string state_ = home_.root() + "/services";
  // Declared last and therefore destroyed first, so the process object goes away before the
  // temporary home it works in.
  std::unique_ptr<ServicesProcess> services_;
};

// Two starts on one state folder: the pinned key must be the same after the second, the one-time
// code must not.
TEST_F(ZelvanServicesTest, FirstStartMakesTheStateAndALaterStartKeepsThePki) {
  Start();
  const std::string port = std::to_string(services_->port());
  EXPECT_EQ(Setting("base_url"), "https://127.0.0.1:" + port + "/dist/");
  EXPECT_EQ(Setting("host"), "127.0.0.1:" + port);
  EXPECT_EQ(Setting("trusted_roots"), services_->StatePath("pki/root.crt"));
  EXPECT_EQ(Setting("client_id").size(), 32u);
  EXPECT_EQ(Setting("entropy").size(), 32u);
  const std::string pinned = Setting("pinned_issuer_keys");
  EXPECT_NE(ReadFileText(services_->StatePath("pki/fingerprints.txt")).find("pinned-intermediate " + pinned),
            std::string::npos);
  for (const char* key : {"pki/root.key", "pki/signer.key", "pki/zelvan-llc.key", "settings.ini", "deployment.txt"}) {
    struct stat status {};
    // An assertion, because after a failed stat the zeroed status would pass the mode check below.
    ASSERT_EQ(::stat(services_->StatePath(key).c_str(), &status), 0) << key;
    // 077 masks the group and other permission bits: mode 0600 gives 0 and passes, 0640 gives 040
    // and fails.
    EXPECT_EQ(status.st_mode & 077, 0u) << key;
  }
  EXPECT_TRUE(VerifyEmbeddedSignature(services_->StatePath("dist/ParlevoxSetup_x64.exe"),
                                      services_->StatePath("pki/root.crt")));
  const std::string code = StampedCode();
  EXPECT_EQ(code.size(), 32u);
  // The code must also be in the program file itself, in the same form as in stamp.json.
  EXPECT_NE(ReadFileText(services_->program()).find("\"key\":\"" + code + "\""), std::string::npos);
  EXPECT_EQ(services_->Stop(), 0);

  Start();
  EXPECT_EQ(Setting("pinned_issuer_keys"), pinned);
  EXPECT_NE(StampedCode(), code) << "every start stamps a fresh one-time code";
}

// The faults are used up in order: the first request gets the error, the second is cut off, and
// later ones are answered in full. Moving a request changes which fault it meets.
TEST_F(ZelvanServicesTest, DistributionServesTheSignedInstallerWithRangesAndFaults) {
  Start({"--errors", "distribution=1", "--cut-after", "1000"});
  const std::string installer = ReadFileText(services_->StatePath("dist/ParlevoxSetup_x64.exe"));
  const std::string path = "/dist/share/dist/ParlevoxSetup_x64.exe?root";
  EXPECT_EQ(Request("GET", path).status_code, 500);
  const HttpResponse cut = Request("GET", path);
  // curl reports the broken transfer as an error, yet the bytes that did arrive remain in the
  // body.
  EXPECT_NE(cut.error_code, CURLE_OK);
  EXPECT_EQ(cut.body, installer.substr(0, 1000));
  // The query string, the x86 name and the test_update folder all lead to the same installer
  // bytes.
  for (const char* other : {"/dist/share/dist/ParlevoxSetup_x64.exe?root", "/dist/share/dist/ParlevoxSetup_x86.exe",
                            "/dist/share/dist/test_update/ParlevoxSetup_x64.exe?root"}) {
    const HttpResponse whole = Request("GET", other);
    EXPECT_EQ(whole.status_code, 200) << other;
    EXPECT_EQ(whole.body, installer) << other;
  }
  // Resumes where the cut answer ended: its first 1000 bytes and this part together make the whole
  // installer.
  const HttpResponse rest = Request("GET", path, {}, {{"Range", "bytes=1000-"}});
  EXPECT_EQ(rest.status_code, 206);
  EXPECT_EQ(rest.body, installer.substr(1000));
  EXPECT_EQ(Request("GET", "/dist/share/dist/Other.exe").status_code, 404);
}

TEST_F(ZelvanServicesTest, IgnoredRangeAndPacedBody) {
  Start({"--ignore-range", "--rate", "4000000"});
  const std::string installer = ReadFileText(services_->StatePath("dist/ParlevoxSetup_x64.exe"));
  // A server that ignores Range answers 200 with the full body instead of 206, which a resuming
  // client has to tell apart. The pacing must not alter the bytes; the time taken is not checked.
  const HttpResponse answer = Request("GET", "/dist/share/dist/ParlevoxSetup_x64.exe", {}, {{"Range", "bytes=10-"}});
  EXPECT_EQ(answer.status_code, 200);
  EXPECT_EQ(answer.body, installer);
}

TEST_F(ZelvanServicesTest, TrackerDecodesEachRequestIntoAJsonLine) {
  Start({"--errors", "tracker=1"});
  // src holds an encoded slash, %2F. The checksum is taken over this encoded text, while the
  // decoded line must show Zelvan/Browser.
  const std::string segments = "/tid=abc/t=1700000000/ver=2.0.0.1660/iid=short/iid2=ID2/78253=1/src=Zelvan%2FBrowser";
  // The MD5 of the segments, computed by the openssl command.
  WriteFileText(home_.root() + "/segments", segments);
  const ProcessResult md5 = RunProcess({"/usr/bin/openssl", "dgst", "-md5", "-r", home_.root() + "/segments"});
  ASSERT_EQ(md5.exit_code, 0) << md5.err;
  // With -r openssl prints the digest first, and an MD5 of 128 bits is 32 hex digits.
  const std::string checksum = md5.out.substr(0, 32);
  const std::string base = "/click/dtype=zharbor3";
  EXPECT_EQ(Request("GET", base + segments + "/cs=" + checksum + "/*").status_code, 500);
  EXPECT_EQ(Request("GET", base + segments + "/cs=" + checksum + "/*").status_code, 200);
  // A wrong checksum is still answered with 200; it shows up only as checksum_valid false in the
  // line written.
  EXPECT_EQ(Request("GET", base + segments + "/cs=00000000000000000000000000000000/*").status_code, 200);
  const std::vector<std::string> lines = TrackerLines();
  // An assertion, since the checks below index three lines. The request answered with 500 counts
  // too, so a client's retry leaves a line of its own.
  ASSERT_EQ(lines.size(), 3u);
  // iidzh2 was not sent and appears as an empty string, while 78253 and src land under parameters.
  const std::regex decoded(R"("tid":"abc","t":"1700000000","ver":"2.0.0.1660","iid":"short","iid2":"ID2","iidzh2":"",)"
                           R"("parameters":\{"78253":"1","src":"Zelvan/Browser"\},"cs":"[0-9a-f]{32}",)");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_search(line, decoded)) << line;
  EXPECT_NE(lines[0].find("\"status\":500"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\"status\":200"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("\"checksum_valid\":true,\"complete\":true"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("\"checksum_valid\":false,\"complete\":true"), std::string::npos) << lines[2];
}

TEST_F(ZelvanServicesTest, LogServerKeepsTheArchiveUnderItsName) {
  Start({"--errors", "log=1"});
  // The length is given because the data contains a NUL that would otherwise end the string. It
  // adds up to 4 bytes of header, 14 of text, the NUL, 0xff and the literal's own terminator: 21.
  const std::string archive = std::string("PK\x03\x04 archive bytes\0\xff", 21);
  const std::string name = "2024-01-02_03-04_Win_Par_{0A1B}_1660_123abc.zip";
  EXPECT_EQ(Request("PUT", "/logs/store_log", archive, {{"X-Filename", name}}).status_code, 500);
  const HttpResponse stored = Request("PUT", "/logs/store_log", archive, {{"X-Filename", name}});
  EXPECT_EQ(stored.status_code, 200);
  // The answer to a stored archive is the address under which the report can be fetched.
  EXPECT_EQ(stored.body, services_->Url("/reports/") + name);
  EXPECT_EQ(ReadFileText(services_->reports_folder() + "/" + name), archive);
  // File names that climb out of the folder, start with a dot, contain a slash or contain a blank
  // are refused with 400, as is a request with no name at all.
  for (const char* bad : {"../escape.zip", ".hidden", "a/b.zip", "name with blank.zip"}) {
    EXPECT_EQ(Request("PUT", "/logs/store_log", archive, {{"X-Filename", bad}}).status_code, 400) << bad;
  }
  EXPECT_EQ(Request("PUT", "/logs/store_log", archive).status_code, 400);
  EXPECT_EQ(fs::directory_iterator(services_->reports_folder())->path().filename(), name);
  EXPECT_FALSE(fs::exists(home_.root() + "/escape.zip"));
}

TEST_F(ZelvanServicesTest, TokenEndpointWaitsForTheConfirmationPage) {
  Start();
  const std::string code = StampedCode();
  // The code exists but nobody has allowed it yet, so the client gets a 400 whose description
  // tells it to keep polling.
  const HttpResponse pending = Request("POST", "/token", TokenBody(code));
  EXPECT_EQ(pending.status_code, 400);
  EXPECT_NE(pending.body.find("\"error_description\":\"Code not activated\""), std::string::npos) << pending.body;

  const HttpResponse page = Request("GET", "/auth/token?code=" + code + "&from=win_parlevox_autologin");
  EXPECT_EQ(page.status_code, 200);
  EXPECT_NE(page.body.find("action=\"/auth/allow\""), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("value=\"" + code + "\""), std::string::npos) << page.body;
  EXPECT_NE(page.body.find(">Allow</button>"), std::string::npos) << page.body;
  EXPECT_EQ(Request("GET", "/auth/token?code=unknown").status_code, 404);

  std::string wrong_secret = TokenBody(code);
  // Overwrites the 32 characters of the secret with as many zeros, so the rest of the body stays
  // valid and the 401 can be put down to the secret.
  wrong_secret.replace(wrong_secret.find(Setting("client_secret")), 32, std::string(32, '0'));
  EXPECT_EQ(Request("POST", "/token", wrong_secret).status_code, 401);

  // Stands in for pressing the Allow button on the page; the same token request that failed before
  // now succeeds.
  EXPECT_EQ(Request("POST", "/auth/allow", "code=" + code).status_code, 200);
  const HttpResponse token = Request("POST", "/token", TokenBody(code));
  EXPECT_EQ(token.status_code, 200);
  EXPECT_TRUE(std::regex_search(token.body, std::regex(R"("access_token":"zelvan-demo-[0-9a-f]{48}")"))) << token.body;
  // The first token used the code up, so a repeat is told that the code is not found, not that it
  // is not activated.
  const HttpResponse again = Request("POST", "/token", TokenBody(code));
  EXPECT_EQ(again.status_code, 400) << "a code is good for one token";
  EXPECT_NE(again.body.find("Code not found"), std::string::npos) << again.body;
}

TEST_F(ZelvanServicesTest, AutoConfirmAnswersTheFirstPollAfterItsDelay) {
  Start({"--auto-confirm", "0"});
  // With a delay of 0 the first poll already gets its token, with no visit to the confirmation
  // page.
  const HttpResponse token = Request("POST", "/token", TokenBody(StampedCode()));
  EXPECT_EQ(token.status_code, 200) << token.body;
  EXPECT_NE(services_->WaitForLine("code confirmed by itself").find("--auto-confirm"), std::string::npos);
}

TEST_F(ZelvanServicesTest, StopsCleanlyOnSigtermAndSigintAndRefusesBadOptions) {
  Start();
  EXPECT_EQ(services_->Stop(), 0);
  // A port above 65535, an unknown server name, an unknown option and a rate that is no number
  // must each end with exit code 2 and the usage text.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--port", "70000"}, {"--errors", "nobody=1"}, {"--unknown"}, {"--rate", "fast"}}) {
    std::vector<std::string> command = {BuiltProgram("zelvan-services"), "--state", state_};
    command.insert(command.end(), bad.begin(), bad.end());
    const ProcessResult refused = RunProcess(command);
    EXPECT_EQ(refused.exit_code, 2) << bad.at(0);
    EXPECT_NE(refused.err.find("usage: zelvan-services"), std::string::npos) << refused.err;
  }
  // Started directly as a ChildProcess so that the test can choose the signal.
  ChildProcess interrupted({BuiltProgram("zelvan-services"), "--state", state_});
  // The dash is there only to enter the loop. An empty read ends it as well as the ready line, and
  // waiting for that line makes the signal reach a running server instead of one still starting.
  for (std::string line = "-"; !line.empty() && line.find("ready on") == std::string::npos;) {
    line = interrupted.ReadLine();
  }
  EXPECT_EQ(interrupted.Stop(SIGINT).exit_code, 0);
  // Read after the process has ended; the loop consumed the output up to the ready line, so the
  // next line must be the farewell naming the signal.
  EXPECT_EQ(interrupted.ReadLine(), "zelvan-services: stopped by SIGINT");
}

}  // namespace
}  // namespace parlevox::testing
