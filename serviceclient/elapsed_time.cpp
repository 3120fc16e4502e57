#include "serviceclient/elapsed_time.h"

float elapsedMilliseconds(PerformanceCount start) {
  return std::chrono::duration<float, std::milli>(performanceCounter() - start).count();
}
