// zjq-notify-listener SOCKET-PATH: binds a unix datagram socket at SOCKET-PATH and prints each message
// it receives on one line ("\n" inside a message shown as " | ") until SIGTERM or SIGINT.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zjq-notify-listener SOCKET-PATH\n");
    return 2;
  }
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  if (std::strlen(argv[1]) >= sizeof address.sun_path) {
    std::fprintf(stderr, "zjq-notify-listener: socket path too long: %s\n", argv[1]);
    return 1;
  }
  std::strcpy(address.sun_path, argv[1]);
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  unlink(argv[1]);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("zjq-notify-listener: bind");
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = onSignal;  // no SA_RESTART: recv returns on the signal
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  char buffer[4096];
  while (!gStop) {
    ssize_t length = recv(fd, buffer, sizeof buffer, 0);
    if (length < 0) continue;
    std::string message(buffer, static_cast<size_t>(length));
    for (size_t at; (at = message.find('\n')) != std::string::npos;) message.replace(at, 1, " | ");
    std::printf("sd_notify: %s\n", message.c_str());
    std::fflush(stdout);
  }
  close(fd);
  unlink(argv[1]);
  return 0;
}
