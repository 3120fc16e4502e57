// The events a download reports to callbacks, and the callback interface. The data of each event
// is described beside its id; sizes are in bytes.
#pragma once

enum DownloadEventId : int {
  EVENT_ETAG = 1,                // UTF-16 "The value of ETAG for the file is " + the ETag, no terminator
  EVENT_SEGMENT_DOWNLOADED = 2,  // segment size (u32), index (u32), buffer address; nonzero rejects it
  EVENT_SEGMENT_WRITTEN = 3,     // as EVENT_SEGMENT_DOWNLOADED
  EVENT_FINAL_PATH = 4,          // UTF-16 target folder followed by the target file name
  EVENT_STARTED = 6,             // no data
  EVENT_ERROR = 7,               // the DownloadError
  EVENT_PROGRESS = 8,            // the DownloadProgress (16)
  EVENT_QUEUE_COUNTS = 9,        // serialization jobs, active downloader threads, download jobs (u32 each)
  EVENT_THREAD_DATA = 10,        // thread index (u32), worker state (u32), bytes received (u64)
  EVENT_CONTROLLER_REPORT = 11,  // the thread-count controller's report (128)
};

// A callback's answer -5 stops the event from reaching the callbacks registered after it.
inline constexpr int kEventStopDelivery = -5;

class DownloadEventCallback {
 public:
  virtual ~DownloadEventCallback() = default;
  virtual int notify(int eventId, const void* data, int size) = 0;
};
