// Pieces of the download engine tests that talk to real servers: the fault server and nginx in the
// test's work folder, settings written for one test, a scripted clock, and the preferences,
// session and downloader of one request.
#pragma once

#include "download/download_clock.h"
#include "download/download_error_manager.h"
#include "download/download_global_data.h"
#include "download/http_downloader.h"
#include "download/http_session.h"
#include "platform/files/settings.h"
#include "testpeers/launch/fault_server_peer.h"
#include "testpeers/launch/nginx_peer.h"
#include "tests/download/engine_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace zjqtest {

// Time that moves only when the code under test pauses, and random numbers from a script.
class ScriptedClock : public DownloadClock {
 public:
  std::int64_t secondsSince1970() override { return wallSeconds; }
  std::chrono::steady_clock::time_point steadyNow() override { return steady; }
  void sleepFor(std::chrono::milliseconds duration) override {
    sleeps.push_back(duration);
    steady += duration + sleepAdvance;
  }
  bool waitUnlessStopped(std::chrono::milliseconds duration, platform::ManualResetEvent& stop) override {
    waits.push_back(duration);
    return stop.isSet();
  }
  std::uint32_t timeSeededRandom() override {
    if (randoms.empty()) return 0;
    std::uint32_t value = randoms.front();
    randoms.pop_front();
    return value;
  }

  std::int64_t wallSeconds = 1'700'000'000;
  std::chrono::steady_clock::time_point steady{std::chrono::hours(1000)};
  std::chrono::milliseconds sleepAdvance{0};  // time that passes on top of each pause
  std::deque<std::uint32_t> randoms;
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<std::chrono::milliseconds> waits;
};

// Records every event posted to it.
class EventRecorder : public DownloadEventCallback {
 public:
  struct Event {
    int id;
    std::string data;
  };
  int notify(int eventId, const void* data, int size) override {
    events.push_back({eventId, data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : ""});
    return answer;
  }
  std::vector<Event> events;
  int answer = 0;
};

// The three modes the HTTP status rules know.
enum class Mode { MultiStream, SingleStream, NoRetrial };

inline const char* modeName(Mode mode) {
  return mode == Mode::MultiStream ? "multi-stream" : mode == Mode::SingleStream ? "single-stream" : "no-retrial";
}

inline void applyMode(DownloadPreferences& preferences, Mode mode) {
  preferences.singleStreamMode = mode == Mode::SingleStream;
  preferences.noRetrialMode = mode == Mode::NoRetrial;
}

// A test with servers: a fault server and (on first use) nginx serving work/www.
class DownloadNetworkTest : public EngineTest {
 protected:
  ~DownloadNetworkTest() override {
    if (wroteSettings_) engineSandbox().writeSettings("");
    unsetenv("https_proxy");
  }

  // Replaces the settings of the test program's sandbox for this test.
  void writeSettings(const std::string& text) {
    engineSandbox().writeSettings(text);
    wroteSettings_ = true;
  }

  peers::NginxPeer& nginx() {
    if (!nginx_) {
      std::filesystem::create_directories(work_ / "www");
      std::filesystem::create_directories(work_ / "nginx");
      nginx_ = std::make_unique<peers::NginxPeer>(at("www"), at("nginx"));
    }
    return *nginx_;
  }

  // A file nginx serves, of `size` bytes that differ from position to position.
  std::string servedFile(const std::string& name, std::size_t size) {
    nginx();
    std::string bytes(size, '\0');
    std::uint32_t state = 2463534242u;
    for (char& byte : bytes) {
      state ^= state << 13, state ^= state >> 17, state ^= state << 5;
      byte = static_cast<char>(state);
    }
    writeFile("www/" + name, bytes);
    return bytes;
  }

  DownloadInput inputFor(const std::string& url, const std::string& folder = "dl") const {
    DownloadInput input;
    input.serverfullpath = url;
    input.targetDirectory = at(folder);
    return input;
  }

  peers::FaultServerPeer faults{work_.string()};

 private:
  std::unique_ptr<peers::NginxPeer> nginx_;
  bool wroteSettings_ = false;
};

// The preferences, session and downloader of one request to `url`.
struct OneRequest {
  explicit OneRequest(const std::string& url, Mode mode = Mode::MultiStream) {
    DownloadInput input;
    input.serverfullpath = url;
    input.targetFileName = "file";
    if (!preferences.initFromInput(input)) throw std::runtime_error("preferences refused " + url);
    applyMode(preferences, mode);
    DownloadError error;
    if (!session.open(&preferences, &error)) throw std::runtime_error("no session: " + error.message);
    if (!downloader.init(session, preferences)) throw std::runtime_error("downloader not bound");
  }

  // Reads the response body to its end; false at the first failed read.
  bool readAll(std::string& body, std::uint32_t max = 65536) {
    std::string buffer(max, '\0');
    for (;;) {
      std::uint32_t read = 0;
      ReadResult result = downloader.readData(buffer.data(), read, max);
      if (result == READ_END) return true;
      if (result != READ_DATA) return false;
      body.append(buffer.data(), read);
    }
  }

  ScriptedClock clock;
  DownloadPreferences preferences;
  HttpSession session;
  HttpDownloader downloader{clock};
};

}  // namespace zjqtest
