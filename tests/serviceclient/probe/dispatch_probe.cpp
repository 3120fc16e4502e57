// Usage: zjq-dispatch-probe ID...
// Loads "dispatchtable.xml" from the program's own folder and prints "ID URL" for each endpoint id.
// Exits with 0 when the table loaded, 3 when the dispatch client could not be created.
#include "serviceclient/dispatch_client.h"
#include "serviceclient/endpoints.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  std::unique_ptr<DispatchClient> dispatch = DispatchClient::create();
  for (int i = 1; i < argc; ++i) {
    int id = std::atoi(argv[i]);
    std::string url;
    resolveServerURL(dispatch.get(), id, url);
    std::printf("%d %s\n", id, url.c_str());
  }
  return dispatch ? 0 : 3;
}
