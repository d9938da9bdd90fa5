// git_serve BASE: serves the repositories under BASE over git:// (git daemon) and http:// (git
// http-backend) on loopback for benchmarks; prints the two base URLs on one line and serves until
// SIGTERM or SIGINT, then stops its servers.

#include <signal.h>

#include <cstdio>

#include "licensedb/internal/git/testing/testserver.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: git_serve BASE\n");
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  namespace gt = licensedb::internal::git::testing;
  gt::GitDaemon daemon(argv[1]);
  gt::HTTPBackend http(argv[1]);
  std::printf("%s %s\n", daemon.URL("").c_str(), http.URL("").c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
