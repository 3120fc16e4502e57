// zjq-fetch: fetches one URL through the HTTP facade into a file, with synchronous pull reads as
// the download engine reads a body. For measuring the facade against other HTTP clients.
//   zjq-fetch URL OUTPUT
// Exits 0 when the server answered 2xx and the whole body is in OUTPUT; otherwise says why, exits 1.
#include "platform/base/unique_fd.h"
#include "platform/base/win_error.h"
#include "platform/http/crack_url.h"
#include "platform/http/http_request.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace platform::http;

constexpr std::size_t kReadSize = 1 << 20;

int fail(const std::string& url, const char* step) {
  std::fprintf(stderr, "zjq-fetch: %s: %s failed with error %u\n", url.c_str(), step, platform::lastError());
  return 1;
}

bool writeAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

int fetch(const std::string& url, const std::string& output) {
  std::optional<CrackedUrl> cracked = crackUrl(url, false);
  if (!cracked) return fail(url, "splitting the URL");
  std::unique_ptr<Session> session = Session::open("zjq-fetch", ProxyInfo{}, SessionMode::Synchronous);
  if (!session) return fail(url, "opening the session");
  std::unique_ptr<Connection> connection = Connection::open(*session, cracked->host, cracked->port);
  if (!connection) return fail(url, "connecting");
  std::unique_ptr<Request> request =
      Request::open(*connection, "GET", cracked->path, cracked->scheme == Scheme::Https);
  if (!request->send("", "")) return fail(url, "sending the request");
  if (!request->receiveResponse()) return fail(url, "receiving the response");
  std::optional<int> status = request->statusCode();
  if (status && (*status < 200 || *status > 299)) {
    std::fprintf(stderr, "zjq-fetch: %s: the server answered %d\n", url.c_str(), *status);
    return 1;
  }
  platform::UniqueFd out(open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!out) {
    std::fprintf(stderr, "zjq-fetch: cannot create %s: %s\n", output.c_str(), std::strerror(errno));
    return 1;
  }
  std::vector<char> buffer(kReadSize);
  for (;;) {
    std::size_t read = 0;
    if (!request->readData(buffer.data(), buffer.size(), &read)) return fail(url, "reading the body");
    if (read == 0) return 0;
    if (!writeAll(out.get(), buffer.data(), read)) {
      std::fprintf(stderr, "zjq-fetch: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
      return 1;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zjq-fetch URL OUTPUT\n");
    return 2;
  }
  return fetch(argv[1], argv[2]);
}
