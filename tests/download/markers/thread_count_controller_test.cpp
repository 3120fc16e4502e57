// The thread-count controller: sequences of throughput samples on a scripted clock, the decisions
// asked between them, and the report and trace lines at the end. It runs in the marker program so
// that the controller's trace lines reach the engine log.
#include "download/thread_count_controller.h"

#include "download/download_global_data.h"
#include "tests/download/download_network.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Fills the serialization queue; never run.
class QueuedJob : public BaseJob {
 public:
  QueuedJob() : BaseJob(0) {}
  JobResult execute(std::uint32_t) override { return JOB_DONE; }
  bool terminate() override { return true; }
  bool reset() override { return true; }
};

struct Step {
  enum Kind { Feed, FeedSameSecond, Force, Queue, Decide } kind;
  int count = 0;                  // Feed: samples, one second apart
  std::uint64_t kilobytes = 0;    // Feed, FeedSameSecond: 1000-byte units received before each sample
  ControllerState state = NOP;    // Force: set; Decide: the state after the decision
  std::size_t jobs = 0;           // Queue: serialization jobs from now on
  int answer = kKeepThreads;      // Decide
  bool decided = false;           // Decide
};

Step feed(int count, std::uint64_t kilobytes) { return {Step::Feed, count, kilobytes}; }
Step feedSameSecond(std::uint64_t kilobytes) { return {Step::FeedSameSecond, 1, kilobytes}; }
// 16 samples at one rate: the ring and the ring of means hold only that rate, so the variance is 0.
Step steady(std::uint64_t kilobytes) { return feed(16, kilobytes); }
Step force(ControllerState state) { return {Step::Force, 0, 0, state}; }
Step queue(std::size_t jobs) { return {Step::Queue, 0, 0, NOP, jobs}; }
Step decision(int answer, ControllerState state, bool decided = true) {
  return {Step::Decide, 0, 0, state, 0, answer, decided};
}

struct ExpectedReport {
  std::uint64_t mean, previousMean, variance;
  std::string reportedState, queueCheckState, queueState, divergence;
  bool decided;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  ExpectedReport report;
  std::vector<std::string> traces = {};  // the controller's trace lines
};

class ControllerRun {
 public:
  ControllerRun() { data_.addEventCallback(EVENT_CONTROLLER_REPORT, &reports_); }

  void run(const Step& step, int stepNumber) {
    SCOPED_TRACE("step " + std::to_string(stepNumber));
    switch (step.kind) {
      case Step::Feed:
        for (int i = 0; i < step.count; ++i) sampleAfter(1, step.kilobytes);
        break;
      case Step::FeedSameSecond:
        sampleAfter(0, step.kilobytes);
        break;
      case Step::Force:
        controller_.setState(step.state);
        break;
      case Step::Queue:
        data_.clear();
        for (std::size_t i = 0; i < step.jobs; ++i) data_.enqueueJob(std::make_unique<QueuedJob>(), kSerializationQueue);
        break;
      case Step::Decide: {
        bool decided = !step.decided;
        EXPECT_EQ(controller_.decide(decided), step.answer);
        EXPECT_EQ(decided, step.decided);
        EXPECT_STREQ(controllerStateName(controller_.state()), controllerStateName(step.state));
        break;
      }
    }
  }

  // Posts the report and reads the posted record back.
  ControllerReport postedReport() {
    reports_.events.clear();
    controller_.report();
    ControllerReport record{};
    EXPECT_EQ(reports_.events.size(), 1u);
    if (reports_.events.size() != 1) return record;
    EXPECT_EQ(reports_.events[0].id, EVENT_CONTROLLER_REPORT);
    EXPECT_EQ(reports_.events[0].data.size(), 128u);
    std::memcpy(&record, reports_.events[0].data.data(), std::min(sizeof record, reports_.events[0].data.size()));
    return record;
  }

 private:
  void sampleAfter(int seconds, std::uint64_t kilobytes) {
    clock_.wallSeconds += seconds;
    data_.addToBytesReceived(kilobytes * 1000);
    controller_.sample();
  }

  zjqtest::ScriptedClock clock_;
  DownloadGlobalData data_{clock_};
  zjqtest::EventRecorder reports_;
  ThreadCountController controller_{data_};
};

std::vector<std::string> controllerTraces(const std::vector<std::string>& traces) {
  std::vector<std::string> kept;
  for (const std::string& line : traces)
    if (line.starts_with("the stability count is ") || line.starts_with("probe ")) kept.push_back(line);
  return kept;
}

TEST(ThreadCountControllerTest, SampleSequencesGiveTheTableStatesAnswersAndReports) {
  const std::vector<Case> cases = {
      // Means 0 then 2500: mean of means 1250, mean of squares 3125000.
      {"the first sample measures 0, the next 5000 KB/s: unsteady, no decision",
       {feed(2, 5000), decision(kKeepThreads, EXCITE, false)},
       {2500, 0, 1562500, "NOP", "NOP", "NOP", "", false}},
      // Throughputs 0, 1000, 0, 2000: the third sample moved neither the time nor the byte total.
      {"a sample in the same second measures 0 and keeps the last sample's time",
       {feed(2, 1000), feedSameSecond(1000), feed(1, 1000)},
       {750, 0, 74822, "NOP", "NOP", "NOP", "", false}},
      {"eight samples: the first one's 0 still counts", {feed(8, 1000)}, {875, 0, 75652, "NOP", "NOP", "NOP", "", false}},
      {"the ninth sample takes the first one's slot", {feed(9, 1000)}, {1000, 0, 20027, "NOP", "NOP", "NOP", "", false}},
      {"one sample is steady at 0 and equal to the previous mean 0",
       {feed(1, 1000), decision(kKeepThreads, NOP)},
       {0, 0, 0, "NOP", "NOP", "NOP", "Equal Divergence", true}},
      {"steady above the previous mean 0: positive, adding",
       {steady(1000), decision(kAddThread, EXCITE)},
       {1000, 1000, 0, "EXCITE", "NOP", "NOP", "Positive Divergence", true}},
      // The last 8 samples at 1408 make means 1051, 1102, ..., 1408: variance 14884 = 122 squared.
      {"a variance of exactly (0.1 x mean of means) squared is steady",
       {steady(1000), decision(kAddThread, EXCITE), feed(8, 1408), decision(kAddThread, EXCITE)},
       {1408, 1408, 14884, "EXCITE", "NOP", "NOP", "Positive Divergence", true}},
      {"a variance above it gives no decision and changes nothing",
       {steady(1000), decision(kAddThread, EXCITE), feed(8, 1409), decision(kKeepThreads, EXCITE, false)},
       {1409, 1000, 15236, "EXCITE", "NOP", "NOP", "Positive Divergence", false}},
      {"equal means: NOP, then two stability counts and a damping probe, which an equal mean keeps damping",
       {steady(1000), decision(kAddThread, EXCITE), decision(kKeepThreads, NOP), decision(kKeepThreads, NOP),
        decision(kRemoveThread, PROBE_DAMP), decision(kRemoveThread, DAMP)},
       {1000, 1000, 0, "DAMP", "NOP", "NOP", "Equal Divergence", true},
       {"the stability count is 1", "the stability count is 2", "probe damping the system - 2"}},
      {"probes alternate: a drop after the damping probe undoes it, the next probe excites, then damps",
       {steady(1000), decision(kAddThread, EXCITE), decision(kKeepThreads, NOP), decision(kKeepThreads, NOP),
        decision(kRemoveThread, PROBE_DAMP), steady(800), decision(kAddThread, NOP), decision(kKeepThreads, NOP),
        decision(kAddThread, PROBE_EXCITE), decision(kRemoveThread, NOP), decision(kKeepThreads, NOP),
        decision(kRemoveThread, PROBE_DAMP)},
       {800, 800, 0, "PROBE_DAMP", "NOP", "NOP", "Equal Divergence", true},
       {"the stability count is 1", "the stability count is 2", "probe damping the system - 2",
        "the stability count is 1", "the stability count is 2", "probe exciting the system - 2",
        "the stability count is 1", "the stability count is 2", "probe damping the system - 2"}},
      {"a rise keeps adding, a drop damps, a rise keeps damping, a drop adds",
       {steady(1000), decision(kAddThread, EXCITE), steady(1200), decision(kAddThread, EXCITE), steady(1000),
        decision(kRemoveThread, DAMP), steady(1300), decision(kRemoveThread, DAMP), steady(1000),
        decision(kAddThread, EXCITE)},
       {1000, 1000, 0, "EXCITE", "NOP", "NOP", "negative Divergence", true}},
      {"in NOP 10 % above the previous mean is equal, one KB/s more than that is positive",
       {steady(1000), decision(kAddThread, EXCITE), decision(kKeepThreads, NOP), steady(1100),
        decision(kKeepThreads, NOP), steady(1211), decision(kAddThread, EXCITE)},
       {1211, 1211, 0, "EXCITE", "NOP", "NOP", "Positive Divergence", true},
       {"the stability count is 1"}},
      {"in NOP 10 % below the previous mean is equal, one KB/s less than that is negative",
       {steady(1000), decision(kAddThread, EXCITE), decision(kKeepThreads, NOP), steady(900),
        decision(kKeepThreads, NOP), steady(809), decision(kRemoveThread, DAMP)},
       {809, 809, 0, "DAMP", "NOP", "NOP", "negative Divergence", true},
       {"the stability count is 1"}},
      {"in PROBE_EXCITE the band is 5 %: equal returns to NOP removing, positive adds, negative removes",
       {steady(1000), decision(kAddThread, EXCITE), force(PROBE_EXCITE), steady(1050), decision(kRemoveThread, NOP),
        force(PROBE_EXCITE), steady(1103), decision(kAddThread, EXCITE), force(PROBE_EXCITE), steady(1047),
        decision(kRemoveThread, NOP)},
       {1047, 1047, 0, "NOP", "NOP", "NOP", "negative Divergence", true}},
      {"in PROBE_DAMP a rise keeps damping",
       {steady(1000), decision(kAddThread, EXCITE), force(PROBE_DAMP), steady(1060), decision(kRemoveThread, DAMP)},
       {1060, 1060, 0, "DAMP", "NOP", "NOP", "Positive Divergence", true}},
      {"the state the manager sets at its bounds is where the next decision starts",
       {steady(1000), decision(kAddThread, EXCITE), force(NOP), decision(kKeepThreads, NOP)},
       {1000, 1000, 0, "NOP", "NOP", "NOP", "Equal Divergence", true},
       {"the stability count is 1"}},
      {"501 serialization jobs damp without the statistics, which are unsteady",
       {feed(2, 1000), queue(501), decision(kRemoveThread, DAMP)},
       {500, 0, 62500, "NOP", "NOP", "DAMP", "", true}},
      {"500 serialization jobs leave the decision to the statistics",
       {feed(2, 1000), queue(500), decision(kKeepThreads, EXCITE, false)},
       {500, 0, 62500, "NOP", "NOP", "NOP", "", false}},
      {"a long queue damps a steady download too; then the rise from the previous mean 0 keeps damping",
       {steady(1000), queue(501), decision(kRemoveThread, DAMP), decision(kRemoveThread, DAMP), queue(0),
        decision(kRemoveThread, DAMP)},
       {1000, 1000, 0, "DAMP", "NOP", "NOP", "Positive Divergence", true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zjqtest::EngineLogTail log;
    ControllerRun run;
    for (std::size_t i = 0; i < c.steps.size(); ++i) run.run(c.steps[i], static_cast<int>(i));
    ControllerReport report = run.postedReport();
    EXPECT_EQ(report.mean, c.report.mean);
    EXPECT_EQ(report.previousMean, c.report.previousMean);
    EXPECT_EQ(report.variance, c.report.variance);
    EXPECT_EQ(report.reportedState, c.report.reportedState);
    EXPECT_EQ(report.queueCheckState, c.report.queueCheckState);
    EXPECT_EQ(report.queueState, c.report.queueState);
    EXPECT_EQ(report.divergence, c.report.divergence);
    EXPECT_EQ(report.decided, c.report.decided ? 1 : 0);
    EXPECT_EQ(controllerTraces(log.newMessages("[TRACE]")), c.traces);
  }
}

TEST(ThreadCountControllerTest, StateNames) {
  const std::vector<std::pair<int, const char*>> names = {{DAMP, "DAMP"},         {NOP, "NOP"},
                                                          {EXCITE, "EXCITE"},     {PROBE_EXCITE, "PROBE_EXCITE"},
                                                          {PROBE_DAMP, "PROBE_DAMP"}, {5, "NOP"},
                                                          {-1, "NOP"}};
  for (const auto& [state, name] : names) EXPECT_STREQ(controllerStateName(state), name) << state;
}

}  // namespace
