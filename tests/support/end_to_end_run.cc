/*
 * Drives a whole installation against a running services process and reads back what it left on
 * disk. The setup program, the simulated browser and the readers all go through the current
 * services_ object, while home_ and the state folder outlast a Restart. ConfirmInBrowser depends
 * on the code in stamp.json. The readers parse the files afresh on each call, so they show the
 * state at that moment.
 */
#include "support/end_to_end_run.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cctype>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "network/http_session.h"

namespace parlevox::testing {
namespace {

HttpResponse BrowserRequest(const ServicesProcess& services, const std::string& path, const std::string* form) {
  HttpSession session;
  session.SetUrl(services.Url(path));
  // The services' certificate chains to a root kept in their own state folder, so curl has to be
  // pointed at it for verification to succeed.
  curl_easy_setopt(session.GetCurlHandle(), CURLOPT_CAINFO, services.StatePath("pki/root.crt").c_str());
  if (form == nullptr) return session.Get();
  session.SetBody(*form);
  return session.Post();
}

}  // namespace

EndToEndRun::EndToEndRun(const std::vector<std::string>& services_options) { Restart(services_options); }

void EndToEndRun::Restart(const std::vector<std::string>& services_options) {
  // The old object is destroyed first; assignment alone would build the new one while the old
  // still existed, with both on the same state folder.
  services_.reset();
  services_ = std::make_unique<ServicesProcess>(state_, services_options);
}

ProcessResult EndToEndRun::Setup(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {services_->program()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProcess(command, services_->RunOptions(home_));
}

std::string EndToEndRun::StampedCode() const {
  std::smatch match;
  const std::string stamp = ReadFileText(services_->StatePath("stamp.json"));
  // The pattern expects compact JSON, with no space around the colon, and a key in lowercase hex
  // digits.
  if (!std::regex_search(stamp, match, std::regex("\"key\":\"([0-9a-f]+)\""))) {
    throw std::runtime_error("no code in " + stamp);
  }
  return match[1];
}

// Posts the code found in the form's own field, not the stamped one, just as a browser submits
// what the page holds. Anything but a 200 from either request throws, so a return means the
// confirmation was accepted.
void EndToEndRun::ConfirmInBrowser() {
  const HttpResponse page = BrowserRequest(*services_, "/auth/token?code=" + StampedCode(), nullptr);
  std::smatch match;
  if (page.status_code != 200 ||
      !std::regex_search(page.body, match, std::regex(R"re(name="code" value="([0-9a-f]+)")re"))) {
    throw std::runtime_error("no confirmation form in: " + page.body);
  }
  const std::string form = "code=" + match[1].str();
  if (BrowserRequest(*services_, "/auth/allow", &form).status_code != 200) {
    throw std::runtime_error("the Allow button was refused");
  }
}

// The time stamp and its space take 10 + 1 + 8 + 1 = 20 characters, which are cut off; a line of
// 20 characters or fewer is kept whole.
std::vector<std::string> EndToEndRun::DemoLog() const {
  std::vector<std::string> entries;
  std::istringstream text(ReadFileText(home_.data_home() + "/Zelvan/Zelvan.Parlevox.App/ZelvanParlevox.log"));
  // "YYYY-MM-DD HH:MM:SS text"
  for (std::string line; std::getline(text, line);) entries.push_back(line.size() > 20 ? line.substr(20) : line);
  return entries;
}

std::vector<TrackerLine> EndToEndRun::TrackerLines() const {
  std::vector<TrackerLine> lines;
  // A tracker file that does not exist yet counts as no requests, not as an error.
  if (!std::filesystem::exists(services_->tracker_file())) return lines;
  std::istringstream text(ReadFileText(services_->tracker_file()));
  for (std::string json; std::getline(text, json);) {
    std::istringstream input(json);
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(input, tree);
    TrackerLine& line = lines.emplace_back();
    line.status = tree.get<int>("status");
    line.checksum_valid = tree.get<bool>("checksum_valid");
    for (const auto& [name, value] : tree.get_child("parameters")) line.parameters[name] = value.data();
  }
  return lines;
}

// Parameters whose name starts with a digit are taken as events, the rest are skipped. Two
// accepted requests with "7" at "2" and "3" give 5 for "7".
std::map<std::string, long> EndToEndRun::AcceptedEvents() const {
  std::map<std::string, long> events;
  for (const TrackerLine& line : TrackerLines()) {
    if (line.status != 200) continue;
    for (const auto& [name, value] : line.parameters) {
      if (!name.empty() && std::isdigit(static_cast<unsigned char>(name[0]))) events[name] += std::stol(value);
    }
  }
  return events;
}

std::string EndToEndRun::DownloadFolder() const { return home_.download_folder(); }

}  // namespace parlevox::testing
