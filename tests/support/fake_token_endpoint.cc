/*
 * Serves a scripted list of answers through one route handler; the mutex covers the list and its
 * position, since Answer may replace them while server threads read.
 */
#include "support/fake_token_endpoint.h"

#include <algorithm>

#include "support/test_pki.h"

namespace parlevox::testing {

ResponsePlan CodeNotActivated() {
  return Respond(400, R"({"error":"invalid_grant","error_description":"Code not activated"})");
}

ResponsePlan AccessToken(const std::string& token) { return Respond(200, R"({"access_token":")" + token + R"("})"); }

FakeTokenEndpoint::FakeTokenEndpoint() : server_(GetTestPki().Identity("zelvan-llc")) {
  server_.Route("/token", [this](const RecordedRequest&) {
    std::lock_guard guard(mutex_);
    // The index stops at the last entry: with two answers, successive requests get 0, 1, 1 and so
    // on.
    return answers_.at(std::min(answered_++, answers_.size() - 1));
  });
}

void FakeTokenEndpoint::Answer(std::vector<ResponsePlan> answers) {
  std::lock_guard guard(mutex_);
  answers_ = std::move(answers);
  answered_ = 0;
}

std::string FakeTokenEndpoint::Host() const { return "127.0.0.1:" + std::to_string(server_.port()); }

}  // namespace parlevox::testing
