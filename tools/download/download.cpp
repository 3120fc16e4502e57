// zjq-download: one download through the download engine's entry points, as a caller of the engine
// runs it (init, start, polling the progress, stop). For benchmarks and for runs that are killed
// part-way and run again (the resume file picks the download up).
//   zjq-download [--single] [--threads N] [--segment BYTES] [--fixed-threads] [--no-resume] URL TARGET
// Prints "complete BYTES bytes in SECONDS s" and exits 0 when the file is complete at TARGET;
// otherwise prints the final state and the engine's error, and exits 1.
#include "download/file_downloader.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct Options {
  DownloadInput input;
  bool valid = false;
};

bool isFinal(std::int32_t state) {
  return state == SUSPENDED_STATE || state == COMPLETE_STATE || state == RENAME_ERROR_STATE || state == ERROR_STATE;
}

Options parse(int argc, char** argv) {
  Options options;
  DownloadInput& input = options.input;
  int at = 1;
  for (; at < argc && std::strncmp(argv[at], "--", 2) == 0; ++at) {
    std::string flag = argv[at];
    bool hasValue = at + 1 < argc;
    if (flag == "--single") {
      input.settings.singleStream = true;
    } else if (flag == "--fixed-threads") {
      input.adaptiveThreadCount = false;
    } else if (flag == "--no-resume") {
      input.resumeEnabled = false;
    } else if (flag == "--threads" && hasValue) {
      input.settings.threadCount = static_cast<std::uint32_t>(std::strtoul(argv[++at], nullptr, 10));
    } else if (flag == "--segment" && hasValue) {
      input.settings.segmentSize = static_cast<std::uint32_t>(std::strtoul(argv[++at], nullptr, 10));
    } else {
      return options;
    }
  }
  if (argc - at != 2) return options;
  input.serverfullpath = argv[at];
  std::string target = argv[at + 1];
  std::size_t slash = target.rfind('/');
  input.targetDirectory = slash == std::string::npos ? "." : target.substr(0, slash);
  input.targetFileName = slash == std::string::npos ? target : target.substr(slash + 1);
  options.valid = !input.targetFileName.empty();
  return options;
}

int fail(FileDownloader& handle, const char* step, int result) {
  DownloadError error;
  handle.getError(&error);
  std::fprintf(stderr, "zjq-download: %s answered %d: error %d (%u) %s\n", step, result, error.code, error.systemError,
               error.message.c_str());
  return 1;
}

int run(FileDownloader& handle, const DownloadInput& input) {
  auto started = std::chrono::steady_clock::now();
  if (int result = handle.init(input); result != 0) return fail(handle, "init", result);
  if (int result = handle.start(); result != 0) return fail(handle, "start", result);
  DownloadProgress progress;
  while (handle.getProgress(&progress) == 0 && !isFinal(progress.state))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  if (progress.state != COMPLETE_STATE) return fail(handle, "the download", progress.state);
  std::printf("complete %llu bytes in %.3f s\n", static_cast<unsigned long long>(progress.bytesWritten), took.count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse(argc, argv);
  if (!options.valid) {
    std::fprintf(stderr, "usage: zjq-download [--single] [--threads N] [--segment BYTES] [--fixed-threads] "
                         "[--no-resume] URL TARGET\n");
    return 2;
  }
  LibRef* ref = nullptr;
  FileDownloader* handle = nullptr;
  if (initializeLibRef(&ref) != 0 || createFileDownloader(&ref, &handle) != 0) {
    std::fprintf(stderr, "zjq-download: the engine could not be set up\n");
    return 1;
  }
  int status = run(*handle, options.input);
  destroyFileDownloader(&handle);
  releaseLibRef(&ref);
  return status;
}
