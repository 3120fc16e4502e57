// The shared log call against the floor it is measured by: a plain loop that takes a flock, appends
// one line of the same length and drops the lock, in the same process and folder. Prints the ratio
// of their rates (1.0: the log call costs no more than the plain loop), and that of the plain loop
// with the message's printf formatting added.
#include "runtime/default_log_file.h"
#include "runtime/plx_log.h"
#include "tests/support/sandbox.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr char kComponent[] = "ZarvoJQUpdaterCFU";
constexpr char kFormat[] = "Checking product %s for updates, attempt %d";
constexpr char kProduct[] = "ZarvoJQ Client";

// A line as the log target writes it for the call below.
std::string sampleLine() {
  char message[256];
  std::snprintf(message, sizeof message, kFormat, kProduct, 1);
  return std::string("01/01/26 00:00:00:123 | [INFO] |  |  |  | ") + kComponent + " |  |  | 123456 | " + message +
         "\r\n";
}

// A log file and its lock file in a sandbox of their own, appended to under the lock.
class FlockedFile {
 public:
  explicit FlockedFile(benchmark::State& state) {
    std::string path = sandbox_.temp() + "/plain.log";
    file_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    lock_ = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file_ < 0 || lock_ < 0) state.SkipWithError(("cannot open " + path + " or its lock file").c_str());
  }
  ~FlockedFile() {
    close(file_);
    close(lock_);
  }
  FlockedFile(const FlockedFile&) = delete;
  FlockedFile& operator=(const FlockedFile&) = delete;

  void append(const std::string& line) {
    flock(lock_, LOCK_EX);
    benchmark::DoNotOptimize(write(file_, line.data(), line.size()));
    flock(lock_, LOCK_UN);
  }

 private:
  zjqtest::Sandbox sandbox_;
  int file_ = -1;
  int lock_ = -1;
};

void BM_PlainFlockWrite(benchmark::State& state) {
  FlockedFile file(state);
  const std::string line = sampleLine();
  for (auto _ : state) file.append(line);
}
BENCHMARK(BM_PlainFlockWrite);

// The plain loop plus the one step no log call can leave out: the message formatted by printf
// rules into a buffer of 2048 bytes, as the logging services format it. Shows how much of the gap
// to the plain loop is formatting alone.
__attribute__((format(printf, 3, 4))) int formatMessage(char* buffer, std::size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int length = std::vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  return length;
}

void BM_FormattedFlockWrite(benchmark::State& state) {
  FlockedFile file(state);
  const std::string line = sampleLine();
  const std::string prefix = line.substr(0, line.rfind(" | ") + 3);
  std::string composed;
  char message[2048];
  for (auto _ : state) {
    formatMessage(message, sizeof message, kFormat, kProduct, 1);
    composed.assign(prefix).append(message).append("\r\n");
    file.append(composed);
  }
}
BENCHMARK(BM_FormattedFlockWrite);

// As the components log: through the default service, set up as the programs set it up.
void BM_PlxLogLine(benchmark::State& state) {
  zjqtest::Sandbox sandbox;
  DefaultLogFile logFile;
  for (auto _ : state) plxLog(nullptr, kComponent, 4, 0, kFormat, kProduct, 1);
}
BENCHMARK(BM_PlxLogLine);

// Console output as usual; keeps each benchmark's time per line (the median when repeated).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      nanosPerLine_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }
  double nanosPerLine(const std::string& name) const {
    auto found = nanosPerLine_.find(name);
    return found == nanosPerLine_.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> nanosPerLine_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  double plain = reporter.nanosPerLine("BM_PlainFlockWrite");
  double formatted = reporter.nanosPerLine("BM_FormattedFlockWrite");
  double logged = reporter.nanosPerLine("BM_PlxLogLine");
  if (plain > 0 && formatted > 0)
    std::printf("formatted loop rate / plain flock+write rate: %.2f (%.0f ns vs %.0f ns per line)\n",
                plain / formatted, formatted, plain);
  if (plain > 0 && logged > 0)
    std::printf("log call rate / plain flock+write rate: %.2f (%.0f ns vs %.0f ns per line)\n",
                plain / logged, logged, plain);
  return 0;
}
