// ZJQInvokerUtility: checks the installed client, then invokes it. Always exits with 0.
// The updater library waits for its check worker at exit, so returning from main is safe.
#include "invoker/invoker_utility.h"

int main(int argc, char** argv) {
  std::vector<std::string> elements(argv, argv + argc);
  return runInvokerUtility(elements, UpdaterEntryPoints{});
}
