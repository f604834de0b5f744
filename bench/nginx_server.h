// nginx as the maker's servers for the benchmarks: HTTPS on 127.0.0.1 with
// the test PKI's server identity, static files from a folder of its own (with
// "Range", as a distribution server answers) and 200 for the tracker's path.
// A process of its own, stopped with the object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "support/child_process.h"

namespace parlevox::bench {

class NginxServer {
 public:
  // Makes its folders under folder and starts nginx on a free port; throws
  // std::runtime_error when it does not answer.
  explicit NginxServer(const std::string& folder);
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;
  ~NginxServer();

  // Where the files it serves go: path "a/b" is served as /a/b.
  std::string FilePath(const std::string& path) const { return folder_ + "/www/" + path; }
  std::string Url(const std::string& path) const;
  // The program's settings for these servers: distribution under /dist/,
  // the tracker, the pinned TLS keys and the signature's roots.
  std::string SettingsText() const;

 private:
  std::string folder_;
  std::uint16_t port_ = 0;
  std::unique_ptr<testing::ChildProcess> process_;
};

}  // namespace parlevox::bench
