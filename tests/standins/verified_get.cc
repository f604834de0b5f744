// Fetches one URL in verified TLS mode with the process's own deployment
// settings (PARLEVOX_SETUP_SETTINGS), for tests of the settings-to-verifier
// path. Prints "status=N", "error=N" and "body=TEXT", one per line; exits 0.
#include <cstdio>

#include "network/http_session.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: verified_get URL\n");
    return 2;
  }
  parlevox::HttpSession session;
  session.SetUrl(argv[1]);
  session.SetVerifiedTls();
  const parlevox::HttpResponse response = session.Get();
  std::printf("status=%ld\nerror=%d\nbody=%s\n", response.status_code, static_cast<int>(response.error_code),
              response.body.c_str());
  return 0;
}
