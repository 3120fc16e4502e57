// zjq-bench-serve-folder ROOT WORK [LIMIT-RATE]: serves the files of ROOT with nginx on 127.0.0.1
// (its configuration, logs and temp folders in WORK; each response at most LIMIT-RATE, nginx's
// limit_rate, when given), prints "url http://127.0.0.1:PORT/" and runs until its standard input
// closes; nginx stops with it.
#include "testpeers/launch/nginx_peer.h"

#include <unistd.h>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: zjq-bench-serve-folder ROOT WORK [LIMIT-RATE]\n");
    return 2;
  }
  try {
    peers::NginxPeer nginx(argv[1], argv[2], argc == 4 ? argv[3] : "");
    std::printf("url %s\n", nginx.url("/").c_str());
    std::fflush(stdout);
    char scratch[256];
    while (read(STDIN_FILENO, scratch, sizeof scratch) > 0) {
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zjq-bench-serve-folder: %s\n", error.what());
    return 1;
  }
  return 0;
}
