// zjq-bench-envelope: the check for update of the tests' sample request, for bench/envelope. Reads the
// settings of ZARVOJQ_ROOT (the service's host, key and IV, the CA file).
//   zjq-bench-envelope body FILE       writes the gzipped body of one check for update: its document
//                                      in a request envelope under a fresh key, as the agent sends it
//   zjq-bench-envelope requests COUNT  makes COUNT checks for update on one session through
//                                      TYX_GetZarvoJQClientAppDownloadPath and prints the time of each
//                                      in milliseconds, one a line; exits 1 at the first that fails
#include "serviceclient/envelope.h"
#include "serviceclient/gzip_body.h"
#include "serviceclient/request_documents.h"
#include "tests/serviceclient/sample_requests.h"
#include "zarvojq/tyx.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

int writeBody(const char* path) {
  zjqtest::SampleUpdateRequest check;
  RequestKey key;
  std::string envelope;
  if (int code = encryptRequest(key, buildClientAppRequestXML(check.request), envelope)) {
    std::fprintf(stderr, "zjq-bench-envelope: the request envelope was not built (%d)\n", code);
    return 1;
  }
  std::ofstream out(path, std::ios::binary);
  out << gzipBody(envelope);
  if (!out.flush()) {
    std::fprintf(stderr, "zjq-bench-envelope: cannot write %s\n", path);
    return 1;
  }
  return 0;
}

int makeRequests(int count) {
  TYXSession* session = TYX_CreateSession();
  if (!session) {
    std::fprintf(stderr, "zjq-bench-envelope: no session\n");
    return 1;
  }
  zjqtest::SampleUpdateRequest check;
  int failed = 0;
  for (int i = 0; i < count && !failed; ++i) {
    const UpdateInfo* update = nullptr;
    auto start = std::chrono::steady_clock::now();
    int code = TYX_GetZarvoJQClientAppDownloadPath(session, &check.request, &update);
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (code != TYXResult_Success || !update) {
      std::fprintf(stderr, "zjq-bench-envelope: check %d answered %d\n", i + 1, code);
      failed = 1;
    } else {
      std::printf("%.3f\n", took.count());
    }
  }
  TYX_CloseSession(session);
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc == 3 ? argv[1] : "";
  if (mode == "body") return writeBody(argv[2]);
  if (mode == "requests" && std::atoi(argv[2]) > 0) return makeRequests(std::atoi(argv[2]));
  std::fprintf(stderr, "usage: zjq-bench-envelope body FILE | requests COUNT\n");
  return 2;
}
