/* Usage: zjq-update-caller [SECONDS]
   Asks the updater library for the full update (check mode 6) as an outside caller of its entry
   points does, and waits at most SECONDS (600) for the callback. Prints "check CODE" with what the
   call answered and, once the callback has come, "status CODE" with the status it delivered; then
   releases the update object. Exits with 0 once the callback has come, 1 when the call answered
   anything but 258 (no callback follows), 2 when no callback came in time. */
#include "zarvojq/updater.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t delivered = PTHREAD_COND_INITIALIZER;
static int called = 0;
static int32_t delivered_status = 0;

static void on_status(int32_t status) {
  pthread_mutex_lock(&lock);
  delivered_status = status;
  called = 1;
  pthread_cond_signal(&delivered);
  pthread_mutex_unlock(&lock);
}

/* 1 once the callback has come within `seconds`. */
static int wait_for_callback(long seconds) {
  struct timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += seconds;
  pthread_mutex_lock(&lock);
  int waited = 0;
  while (!called && waited != ETIMEDOUT) waited = pthread_cond_timedwait(&delivered, &lock, &deadline);
  int came = called;
  pthread_mutex_unlock(&lock);
  return came;
}

int main(int argc, char** argv) {
  long seconds = argc > 1 ? strtol(argv[1], NULL, 10) : 600;
  UpdaterRequest request = {6, "ZJQUpdateCaller", "1.0", NULL, NULL, NULL};
  int32_t answer = Zarvo_JQ_GetLatestJQApplication(&request, on_status);
  printf("check %d\n", (int)answer);
  fflush(stdout);
  if (answer != UpdaterStatus_WaitForCallback) return 1;
  if (!wait_for_callback(seconds)) {
    printf("no callback within %ld seconds\n", seconds);
    return 2;
  }
  printf("status %d\n", (int)delivered_status);
  Zarvo_JQ_ReleaseRef();
  return 0;
}
