#include "testpeers/vendorservice/service_exchange.h"

#include "testpeers/vendorservice/request_record.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vendorservice {
namespace {

// One gzip member, as a server library would write it.
std::string gzipped(const std::string& bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? out : std::string();
}

std::string sha1Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0f];
  }
  return text;
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// httplib has taken a gzip request body apart already; the header says whether it was one.
bool requestWasGzipped(const httplib::Request& request) {
  return request.get_header_value("Content-Encoding") == "gzip";
}

}  // namespace

ServiceState::ServiceState(Scenario scenario, EVP_PKEY* serviceKey, const vendorpeer::AesIv& iv,
                           std::string recordFolder)
    : scenario_(std::move(scenario)), serviceKey_(serviceKey), iv_(iv), recordFolder_(std::move(recordFolder)) {}

bool ServiceState::setBaseUrl(const std::string& baseUrl, std::string& error) {
  baseUrl_ = baseUrl;
  if (scenario_.packagePath.empty()) return true;
  std::ifstream in(scenario_.packagePath, std::ios::binary);
  if (!in) {
    error = "cannot read the package " + scenario_.packagePath;
    return false;
  }
  packageBytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  packageSha1_ = sha1Hex(packageBytes_);
  packageUrl_ = baseUrl + "/packages/" + std::filesystem::path(scenario_.packagePath).filename().string();
  return true;
}

std::string ServiceState::sealedDocument(const std::string& document) const {
  std::string text = document;
  replaceAll(text, "{package-url}", packageUrl_);
  replaceAll(text, "{package-sha1}", packageSha1_);
  replaceAll(text, "{service-url}", baseUrl_);
  return text;
}

void ServiceState::record(const httplib::Request& request, const Route& route,
                          const std::optional<vendorpeer::OpenedRequest>& opened, const std::string& error) {
  RecordedRequest record;
  record.target = request.target;
  record.route = route.name;
  for (const auto& [name, value] : request.headers) record.headers.emplace_back(name, value);
  if (opened) {
    record.guid = opened->guid;
    record.replay = opened->replay;
    record.document = opened->plain;
  } else {
    record.error = error;
  }
  std::lock_guard guard(lock_);
  unsigned serial = ++serial_;
  if (!writeRecord(recordFolder_, serial, record)) {
    std::fprintf(stderr, "zjq-vendor-service: cannot record request %u in %s\n", serial, recordFolder_.c_str());
    return;
  }
  std::printf("recorded %u\n", serial);
  std::fflush(stdout);
}

void ServiceState::hangUntilStopped() {
  std::unique_lock lock(lock_);
  stopped_.wait(lock, [this] { return stopping_; });
}

void ServiceState::stop() {
  std::lock_guard guard(lock_);
  stopping_ = true;
  stopped_.notify_all();
}

void ServiceState::answer(const httplib::Request& request, httplib::Response& response) {
  const Route* route = routeOfPath(request.path);
  if (!route) {
    response.status = 404;
    return;
  }
  std::string error;
  std::optional<vendorpeer::OpenedRequest> opened =
      vendorpeer::openRequestEnvelope(request.body, serviceKey_, iv_, error);
  record(request, *route, opened, error);
  if (!opened) {
    response.status = 400;
    response.set_content(error, "text/plain");
    return;
  }
  const Reply& reply = scenario_.replyFor(*route);
  if (reply.hang) {
    hangUntilStopped();
    response.status = 503;
    return;
  }
  response.status = reply.status;
  if (reply.body == Reply::Body::None) return;
  if (reply.body == Reply::Body::Plain) {
    response.set_content(reply.text, "application/octet-stream");
    return;
  }
  std::string document = sealedDocument(reply.body == Reply::Body::Default ? route->defaultDocument : reply.text);
  std::string sealed = vendorpeer::sealAnswer(document, opened->key, iv_, scenario_.guid, scenario_.replay);
  // Not a compressible type: httplib would gzip the body once more for a client that accepts gzip.
  if (requestWasGzipped(request)) {
    response.set_header("Content-Encoding", "gzip");
    response.set_content(gzipped(sealed), "application/octet-stream");
  } else {
    response.set_content(sealed, "application/octet-stream");
  }
}

void ServiceState::servePackage(const httplib::Request& request, httplib::Response& response) {
  if (packageUrl_.empty() || !packageUrl_.ends_with(request.path)) {
    response.status = 404;
    return;
  }
  response.set_content(packageBytes_, "application/zip");
}

}  // namespace vendorservice
