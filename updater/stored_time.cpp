#include "updater/stored_time.h"

#include <chrono>
#include <cstdlib>
#include <limits>

long long currentSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

long long parseStoredSeconds(const char* text) {
  if (!text) return 0;
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);  // what "%lld" converts with, range ends included
  return end == text ? 0 : value;
}

long long saturatingAdd(long long a, long long b) {
  long long sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
}
