// zjq-faultserver: a scriptable HTTP/1.1 server for the network tests (see fault_script.h).
//   zjq-faultserver [--tls CERT KEY] [--log FILE] [--lifetime SECONDS]
// Listens on a free port of 127.0.0.1 and prints "port N". Ends when its standard input closes
// (the test is gone), on SIGTERM, or after its lifetime (300 s).
#include "testpeers/faultserver/exchange.h"
#include "testpeers/faultserver/peer_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct Options {
  std::string certificate;
  std::string key;
  std::string logPath;
  int lifetimeSeconds = 300;
};

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: zjq-faultserver [--tls CERT KEY] [--log FILE] [--lifetime SECONDS]\n");
  std::exit(2);
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--tls" && i + 2 < argc) {
      options.certificate = argv[++i];
      options.key = argv[++i];
    } else if (argument == "--log" && i + 1 < argc) {
      options.logPath = argv[++i];
    } else if (argument == "--lifetime" && i + 1 < argc) {
      options.lifetimeSeconds = std::atoi(argv[++i]);
    } else {
      usage();
    }
  }
  return options;
}

SSL_CTX* tlsContext(const Options& options) {
  if (options.certificate.empty()) return nullptr;
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context || SSL_CTX_use_certificate_chain_file(context, options.certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, options.key.c_str(), SSL_FILETYPE_PEM) != 1) {
    std::fprintf(stderr, "zjq-faultserver: cannot load %s and %s\n", options.certificate.c_str(), options.key.c_str());
    std::exit(1);
  }
  return context;
}

int listenOnLoopback() {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 64) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("zjq-faultserver: listen on 127.0.0.1");
    std::exit(1);
  }
  std::printf("port %u\n", ntohs(address.sin_port));
  std::fflush(stdout);
  return listener;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);  // a client that leaves mid-handshake must not end the server
  Options options = parseOptions(argc, argv);
  SSL_CTX* tls = tlsContext(options);
  faultserver::RequestLog log(options.logPath);
  faultserver::ServerState state{log};
  int listener = listenOnLoopback();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(options.lifetimeSeconds);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watched[2] = {{listener, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(watched, 2, static_cast<int>(left.count())) < 0) continue;
    if (watched[1].revents) {
      char byte;
      if (read(STDIN_FILENO, &byte, 1) <= 0) break;
    }
    if (!(watched[0].revents & POLLIN)) continue;
    int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::thread([connection, tls, &state] {
      faultserver::PeerStream stream(connection, tls);
      if (stream.ok()) faultserver::serveConnection(stream, state);
    }).detach();
  }
  _exit(0);  // connection threads may still run; nothing of theirs needs finishing
}
