#include "runtime/thread_launcher.h"
#include "runtime/time_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <thread>

namespace {

void fulfil(void* argument) {
  static_cast<std::promise<std::thread::id>*>(argument)->set_value(std::this_thread::get_id());
}

TEST(StartThread, RunsTheFunctionOnANewThread) {
  std::promise<std::thread::id> ran;
  std::future<std::thread::id> done = ran.get_future();
  ThreadToken first = startThread(fulfil, &ran);
  EXPECT_NE(first, 0u);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(done.get(), std::this_thread::get_id());
}

std::atomic<int> gFinished{0};
void finishAtOnce(void*) { ++gFinished; }

TEST(StartThread, ManyShortThreadsCleanUpAfterThemselves) {
  gFinished = 0;
  for (int i = 0; i < 64; ++i) ASSERT_NE(startThread(finishAtOnce, nullptr), 0u);
  for (int wait = 0; gFinished < 64 && wait < 1000; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(gFinished, 64);
}

TEST(StartThread, NullFunctionStartsNothing) { EXPECT_EQ(startThread(nullptr, nullptr), 0u); }

TEST(TimeMillisText, WholeSecondsTimesAThousand) {
  std::int64_t before = std::time(nullptr);
  std::string text;
  GetCurrentTimeMillisText(text);
  std::int64_t after = std::time(nullptr);
  EXPECT_EQ(text.size(), 13u);
  EXPECT_TRUE(text.ends_with("000")) << text;
  std::int64_t value = std::stoll(text);
  EXPECT_GE(value, before * 1000);
  EXPECT_LE(value, after * 1000);
  EXPECT_EQ(MillisTextOfSeconds(1000000000), "1000000000000");  // September 2001
  EXPECT_EQ(MillisTextOfSeconds(9999999999), "9999999999000");  // November 2286
}

}  // namespace
