// zjq-vendor-service: the vendor's REST service as a test peer (see service_scenario.h).
//   zjq-vendor-service --service-key PEM --iv HEX --record DIR [--tls CERT KEY]
//                      [--scenario FILE] [--rule LINE]... [--lifetime SECONDS]
// Listens on a free port of 127.0.0.1 and prints "port N", then "recorded N" once request N is in
// the record folder (request_record.h). Ends when its standard input closes (its starter is gone),
// on SIGTERM, or after its lifetime (300 s).
#include "testpeers/vendorservice/service_exchange.h"

#include <httplib.h>
#include <openssl/pem.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kWorkerThreads = 32;  // hanging answers each hold one

struct Options {
  std::string serviceKeyPath;
  std::string ivHex;
  std::string recordFolder;
  std::string certificate;
  std::string key;
  std::vector<std::string> scenarioFiles;
  std::vector<std::string> rules;
  int lifetimeSeconds = 300;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "zjq-vendor-service: %s\n", message.c_str());
  std::exit(1);
}

[[noreturn]] void usage() {
  fail("usage: zjq-vendor-service --service-key PEM --iv HEX --record DIR [--tls CERT KEY] [--scenario FILE] "
       "[--rule LINE]... [--lifetime SECONDS]");
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    bool hasValue = i + 1 < argc;
    if (argument == "--service-key" && hasValue) options.serviceKeyPath = argv[++i];
    else if (argument == "--iv" && hasValue) options.ivHex = argv[++i];
    else if (argument == "--record" && hasValue) options.recordFolder = argv[++i];
    else if (argument == "--scenario" && hasValue) options.scenarioFiles.push_back(argv[++i]);
    else if (argument == "--rule" && hasValue) options.rules.push_back(argv[++i]);
    else if (argument == "--lifetime" && hasValue) options.lifetimeSeconds = std::atoi(argv[++i]);
    else if (argument == "--tls" && i + 2 < argc) {
      options.certificate = argv[++i];
      options.key = argv[++i];
    } else {
      usage();
    }
  }
  if (options.serviceKeyPath.empty() || options.ivHex.empty() || options.recordFolder.empty()) usage();
  return options;
}

vendorservice::Scenario loadScenario(const Options& options) {
  vendorservice::Scenario scenario;
  std::string error;
  for (const std::string& file : options.scenarioFiles)
    if (!vendorservice::readScenarioFile(scenario, file, error)) fail(error);
  for (const std::string& rule : options.rules)
    if (!vendorservice::addScenarioLine(scenario, rule, error)) fail(error);
  return scenario;
}

EVP_PKEY* loadServiceKey(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file) fail("cannot open the service key " + path);
  EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  if (!key) fail("no private key in " + path);
  return key;
}

vendorpeer::AesIv parseIv(const std::string& hex) {
  vendorpeer::AesIv iv{};
  if (hex.size() != 2 * iv.size()) fail("the IV is not 32 hexadecimal digits: " + hex);
  for (std::size_t i = 0; i < iv.size(); ++i) {
    char* end = nullptr;
    std::string pair = hex.substr(2 * i, 2);
    iv[i] = static_cast<std::uint8_t>(std::strtoul(pair.c_str(), &end, 16));
    if (*end) fail("the IV is not 32 hexadecimal digits: " + hex);
  }
  return iv;
}

std::unique_ptr<httplib::Server> makeServer(const Options& options) {
  if (options.certificate.empty()) return std::make_unique<httplib::Server>();
  auto server = std::make_unique<httplib::SSLServer>(options.certificate.c_str(), options.key.c_str());
  if (!server->is_valid()) fail("cannot load " + options.certificate + " and " + options.key);
  return server;
}

// Until the standard input closes or the lifetime ends.
void waitForTheEnd(int lifetimeSeconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(lifetimeSeconds);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, static_cast<int>(left.count())) <= 0) continue;
    char byte;
    if (read(STDIN_FILENO, &byte, 1) <= 0) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);  // a client that leaves mid-answer must not end the service
  Options options = parseOptions(argc, argv);
  vendorservice::ServiceState state(loadScenario(options), loadServiceKey(options.serviceKeyPath),
                                    parseIv(options.ivHex), options.recordFolder);
  std::unique_ptr<httplib::Server> server = makeServer(options);
  server->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  server->Post(R"(/.*)", [&](const httplib::Request& request, httplib::Response& response) {
    state.answer(request, response);
  });
  server->Get(R"(/packages/.*)", [&](const httplib::Request& request, httplib::Response& response) {
    state.servePackage(request, response);
  });
  int port = server->bind_to_any_port("127.0.0.1");
  if (port <= 0) fail("cannot listen on 127.0.0.1");
  std::string error;
  std::string scheme = options.certificate.empty() ? "http" : "https";
  if (!state.setBaseUrl(scheme + "://127.0.0.1:" + std::to_string(port), error)) fail(error);
  std::thread listener([&] { server->listen_after_bind(); });
  std::printf("port %d\n", port);
  std::fflush(stdout);
  waitForTheEnd(options.lifetimeSeconds);
  state.stop();
  server->stop();
  listener.join();
  _exit(0);  // answers still being written need no finishing
}
