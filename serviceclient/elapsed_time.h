// Timing of the service client's requests for its log lines.
#pragma once

#include <chrono>

using PerformanceCount = std::chrono::steady_clock::time_point;

inline PerformanceCount performanceCounter() { return std::chrono::steady_clock::now(); }

// Milliseconds since `start`.
float elapsedMilliseconds(PerformanceCount start);
