// zjq-bench-unzip PACKAGE FOLDER: unpacks the package below FOLDER as the full update does
// (ZarvoJQZipWrapper), for bench/unzip; exits with 1 when an entry was not written.
#include "updater/zip_wrapper.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zjq-bench-unzip PACKAGE FOLDER\n");
    return 2;
  }
  return ZarvoJQZipWrapper::unzipFile(argv[1], argv[2]) ? 0 : 1;
}
