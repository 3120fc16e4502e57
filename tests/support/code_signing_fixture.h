// Signed test files made by zjq-signtool: three CAs (two trusted, one not), leaves and time-stamping
// certificates under them, revocation lists, and one signed file per case; next to them the crafted
// cases ("crafted-*.exe") made with OpenSSL alone under a third trusted root. Built once per suite.
// The loopback server hands out the files of the fixture folder for the CRL distribution points.
#pragma once

#include "tests/support/crafted_signatures.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Builds a temporary folder of certificates, revocation lists and signed files by running a
// signing tool as a child process, while a background thread serves the same folder over loopback
// HTTP. The fixture's constructor makes the folder, starts the server on it and then runs build(),
// since one certificate carries the server's port in its list address. Steps in build() read files
// that earlier steps wrote, so issuers come before leaves, and leaves before lists and signatures.
// A failing tool run throws and ends construction. Tests then find files by name and seed a cache
// from the list names that build() collected.
extern char** environ;

namespace zjqtest {

inline std::string signtoolPath() { return std::string(ZJQ_BUILD_DIR) + "/tools/signtool/zjq-signtool"; }

// Runs the signing tool with `arguments` (standard output to /dev/null); throws when it fails.
inline void runSigntool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), signtoolPath());
  // These pointers refer into the strings of `arguments`, so the tool path has to be inserted
  // first and the vector must stay unchanged until the child has been spawned. The closing null
  // ends the list for posix_spawn.
  std::vector<char*> argv;
  for (std::string& text : arguments) argv.push_back(text.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // The order matters: a failed spawn leaves no child to wait for, so waitpid is skipped. A child
  // ended by a signal counts as a failure too, because WEXITSTATUS has meaning only after a normal
  // exit.
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line;
    for (const std::string& text : arguments) line += " " + text;
    throw std::runtime_error("signing tool failed:" + line);
  }
}

// A file that cannot be opened reads as an empty string, with no error raised.
inline std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A loopback HTTP/1.0 server that answers every GET of /NAME with the file NAME of `folder`.
class LoopbackFileServer {
 public:
  explicit LoopbackFileServer(std::string folder) : folder_(std::move(folder)) {
    // Close-on-exec matters because runSigntool() spawns children while this server is running;
    // they would otherwise inherit the listening socket.
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at zero, so the kernel picks a free one at bind and getsockname reads it
    // back into `address`. Listening starts before the thread does, so a client that connects
    // early waits in the backlog.
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The thread must be joined before the socket is closed, as it may still be polling that
  // descriptor. An idle thread notices the flag within about 50 ms; one in the middle of an answer
  // finishes that first.
  ~LoopbackFileServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  LoopbackFileServer(const LoopbackFileServer&) = delete;
  LoopbackFileServer& operator=(const LoopbackFileServer&) = delete;

  std::string url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
  }
  // Counts requests whose headers arrived in full, including those answered with 404. It is atomic
  // because the server thread increments it while a test reads it.
  int requests() const { return requests_.load(); }

 private:
  void serve() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      // The short timeout is there so that the loop looks at stop_ again even when no client
      // connects. Clients are served one after another on this thread.
      if (poll(&waiting, 1, 50) <= 0) continue;
      int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      answer(client);
      close(client);
    }
  }

  void answer(int client) {
    std::string request;
    char buffer[1024];
    // The headers may arrive in several pieces, so reading goes on until the blank line. Each wait
    // is limited to two seconds; a silent or closed connection is dropped without a reply and is
    // not counted.
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd readable{client, POLLIN, 0};
      if (poll(&readable, 1, 2000) <= 0) return;
      ssize_t got = recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    ++requests_;
    // For "GET /rootB.crl HTTP/1.0", start is 3 and end is 14, so the name is the 9 characters
    // from position 5. The method itself is not looked at.
    std::size_t start = request.find(" /");
    std::size_t end = request.find(' ', start + 2);
    std::string name = start == std::string::npos ? "" : request.substr(start + 2, end - start - 2);
    std::string path = folder_ + "/" + name;
    // An empty name, a name with a further slash, or one that is not a regular file gets a 404
    // with an empty body.
    bool found = !name.empty() && name.find('/') == std::string::npos && std::filesystem::is_regular_file(path);
    std::string body = found ? fileBytes(path) : "";
    std::string reply = std::string(found ? "HTTP/1.0 200 OK" : "HTTP/1.0 404 Not Found") +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    // send may take only part of the reply, so the loop continues from the first unsent byte.
    // MSG_NOSIGNAL turns a client that has hung up into an error return instead of a SIGPIPE that
    // would end the test program.
    for (std::size_t sent = 0; sent < reply.size();) {
      ssize_t put = send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (put <= 0) return;
      sent += static_cast<std::size_t>(put);
    }
  }

  std::string folder_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// The fixture folder. Trust bundle: roots A and B and the crafted root. Root A's list (revoking
// "revoked") and the crafted lists belong in the revocation cache; root B's list lies in the folder
// only, reached by file:// or by the server.
class CodeSigningFixture {
 public:
  // folder_ must stay declared before server_, since members are initialized in declaration order
  // and the server copies the folder's path. build() runs last because it needs server_.url().
  CodeSigningFixture() : folder_(makeFolder()), server_(folder_) { build(); }
  ~CodeSigningFixture() {
    std::error_code ignored;
    // The folder goes first and the server stops afterwards, when the members are destroyed; a
    // request that arrives in between gets a 404.
    std::filesystem::remove_all(folder_, ignored);
  }
  CodeSigningFixture(const CodeSigningFixture&) = delete;
  CodeSigningFixture& operator=(const CodeSigningFixture&) = delete;

  std::string path(const std::string& name) const { return folder_ + "/" + name; }
  std::string trustBundle() const { return path("trust.pem"); }
  std::string cachedList() const { return path("rootA.crl"); }
  const LoopbackFileServer& server() const { return server_; }

  // Settings text that points the check at this fixture and at `crlCache`.
  std::string settings(const std::string& crlCache) const {
    return "codeSign.trustBundle = " + trustBundle() + "\ncodeSign.crlCacheFolder = " + crlCache +
           "\ncodeSign.crlFetchTimeoutMs = 5000\n";
  }

  // A fresh revocation cache holding root A's list and the crafted lists.
  void seedCache(const std::string& crlCache) const {
    std::filesystem::create_directories(crlCache);
    // Copies root A's list and the crafted ones, overwriting files of the same name so that a
    // folder can be seeded again. Root B's list is left out, so the leaves under root B need their
    // own list address to reach it.
    for (const std::string& name : cachedLists_)
      std::filesystem::copy_file(path(name), crlCache + "/" + name, std::filesystem::copy_options::overwrite_existing);
  }

 private:
  static std::string makeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zjq-signing-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so `pattern` holds the real folder name
    // afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make the fixture folder");
    return pattern;
  }

  // Writes NAME.pem and NAME.key, the pair that issue() later looks up by the issuer's name. The
  // 2019 start puts the roots' validity ahead of the 2020 signing times used in build().
  void ca(const std::string& name) {
    runSigntool({"make-cert", "--kind", "ca", "--cn", "Zarvo Test " + name, "--not-before", "2019-01-01T00:00:00Z",
                 "--out-cert", path(name + ".pem"), "--out-key", path(name + ".key")});
  }

  // `extra` has to supply the common name, as the fixed arguments hold only the issuer and the
  // output files.
  void issue(const std::string& name, const std::string& issuer, std::vector<std::string> extra) {
    std::vector<std::string> arguments{"make-cert", "--issuer-cert", path(issuer + ".pem"), "--issuer-key",
                                       path(issuer + ".key"), "--out-cert", path(name + ".pem"), "--out-key",
                                       path(name + ".key")};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    runSigntool(arguments);
  }

  // The input is the same content.bin each time, so the signed files differ by signer and options
  // and not by content.
  void sign(const std::string& out, const std::string& signer, std::vector<std::string> extra) {
    std::vector<std::string> arguments{"sign", "--in", path("content.bin"), "--out", path(out), "--cert",
                                       path(signer + ".pem"), "--key", path(signer + ".key")};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    runSigntool(arguments);
  }

  std::vector<std::string> counter(const std::string& tsa = "tsaA") const {
    return {"--program-name", "ZarvoJQ Client", "--timestamp", "counter", "--tsa-cert", path(tsa + ".pem"),
            "--tsa-key", path(tsa + ".key")};
  }

  void build() {
    ca("rootA");
    ca("rootB");
    ca("rootU");
    writeBytes(path("content.bin"), std::string("stand-in client executable\n") + std::string(70000, 'x'));
    crafted::CraftedCases crafted = crafted::craftCases(fileBytes(path("content.bin")));
    // PEM blocks can simply be joined into one bundle. Root U is left out on purpose, which is
    // what makes "untrusted" and "tsaU" chain to a root outside the bundle.
    writeBytes(trustBundle(), fileBytes(path("rootA.pem")) + fileBytes(path("rootB.pem")) + crafted.trustAnchorPem);
    for (const auto& [name, bytes] : crafted.cachedLists) {
      writeBytes(path(name), bytes);
      cachedLists_.push_back(name);
    }
    for (const auto& [name, bytes] : crafted.signedFiles) writeBytes(path(name), bytes);
    auto leaf = [](const std::string& cn) { return std::vector<std::string>{"--cn", cn}; };
    issue("systems", "rootA", leaf("Zarvo Systems Incorporated"));
    issue("systemsDot", "rootA", {"--cn", "Zarvo Systems Incorporated.", "--key-type", "rsa"});
    issue("inc", "rootA", leaf("Zarvo Inc."));
    issue("lowerCase", "rootA", leaf("zarvo inc."));
    issue("other", "rootA", leaf("Other Vendor Ltd"));
    // Has the same common name as "inc", so the revocation entry is what sets the two apart.
    issue("revokedLeaf", "rootA", leaf("Zarvo Inc."));
    issue("plain", "rootA", {"--cn", "Zarvo Inc.", "--kind", "plain"});
    issue("expiredLeaf", "rootA",
          {"--cn", "Zarvo Inc.", "--not-before", "2020-01-01T00:00:00Z", "--not-after", "2021-01-01T00:00:00Z"});
    issue("untrusted", "rootU", leaf("Zarvo Inc."));
    issue("fileCdp", "rootB", {"--cn", "Zarvo Inc.", "--crl-url", "file://" + path("rootB.crl")});
    // The port becomes part of the certificate, so this leaf works only with the server of this
    // fixture instance.
    issue("httpCdp", "rootB", {"--cn", "Zarvo Inc.", "--crl-url", server_.url("rootB.crl")});
    issue("tsaA", "rootA", {"--cn", "Zarvo Test TSA", "--kind", "timestamp", "--not-before", "2019-01-01T00:00:00Z"});
    issue("tsaU", "rootU", {"--cn", "Zarvo Untrusted TSA", "--kind", "timestamp"});
    // Needs revokedLeaf.pem, so it has to follow the issuing of that leaf.
    runSigntool({"make-crl", "--issuer-cert", path("rootA.pem"), "--issuer-key", path("rootA.key"), "--out",
                 cachedList(), "--revoke-cert", path("revokedLeaf.pem")});
    runSigntool({"make-crl", "--issuer-cert", path("rootB.pem"), "--issuer-key", path("rootB.key"), "--out",
                 path("rootB.crl"), "--pem"});

    writeBytes(path("unsigned.exe"), fileBytes(path("content.bin")));
    sign("systems-counter.exe", "systems", counter());
    sign("systemsDot-rfc3161.exe", "systemsDot",
         {"--program-name", "ZarvoJQ Client", "--timestamp", "rfc3161", "--tsa-cert", path("tsaA.pem"), "--tsa-key",
          path("tsaA.key")});
    sign("inc-counter.exe", "inc", counter());
    std::string changed = fileBytes(path("inc-counter.exe"));
    // Flips the lowest bit of the sixth byte after signing; the file keeps its length.
    changed[5] ^= 1;
    writeBytes(path("changed.exe"), changed);
    sign("untrusted-root.exe", "untrusted", counter());
    sign("no-opus.exe", "inc", {"--timestamp", "counter", "--tsa-cert", path("tsaA.pem"), "--tsa-key", path("tsaA.key")});
    sign("opus-without-name.exe", "inc",
         {"--opus-without-name", "--more-info", "https://zarvo.example/", "--timestamp", "counter", "--tsa-cert",
          path("tsaA.pem"), "--tsa-key", path("tsaA.key")});
    sign("no-timestamp.exe", "inc", {"--program-name", "ZarvoJQ Client"});
    sign("untrusted-tsa.exe", "inc", counter("tsaU"));
    sign("stamp-other-data.exe", "inc",
         {"--program-name", "ZarvoJQ Client", "--timestamp", "rfc3161", "--tsa-cert", path("tsaA.pem"), "--tsa-key",
          path("tsaA.key"), "--timestamp-other-data"});
    sign("lower-case.exe", "lowerCase", counter());
    sign("other-vendor.exe", "other", counter());
    sign("revoked.exe", "revokedLeaf", counter());
    sign("no-code-signing-usage.exe", "plain", counter());
    sign("crl-by-file.exe", "fileCdp", counter());
    sign("crl-by-http.exe", "httpCdp", counter());
    // The expired leaf is valid from 2020-01-01 to 2021-01-01. A stamp of 2020-06-01 falls inside
    // that period and one of 2022-06-01 after it, while the last file states the 2020 time without
    // any time stamp to support it.
    std::vector<std::string> inside = counter();
    inside.insert(inside.end(), {"--signing-time", "2020-06-01T00:00:00Z"});
    sign("expired-inside-stamp.exe", "expiredLeaf", inside);
    std::vector<std::string> outside = counter();
    outside.insert(outside.end(), {"--signing-time", "2022-06-01T00:00:00Z"});
    sign("expired-outside-stamp.exe", "expiredLeaf", outside);
    sign("expired-unstamped.exe", "expiredLeaf", {"--program-name", "ZarvoJQ Client", "--signing-time", "2020-06-01T00:00:00Z"});
  }

  std::string folder_;
  LoopbackFileServer server_;
  // Starts with root A's list; build() appends the crafted names. Each name must exist in the
  // fixture folder by the time seedCache() copies it.
  std::vector<std::string> cachedLists_{"rootA.crl"};
};

}  // namespace zjqtest
