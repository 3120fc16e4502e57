// The errors that the engine's threads and files record for the error handling: a type, the
// system's code behind it and a message.
#pragma once

#include <cstdint>
#include <string>

enum DownloadErrorType : std::int32_t {
  ERROR_NONE = 0,  // a call failed without an error code
  ERROR_FILE_SYSTEM = 1,  // the output and resume files; the code is a Win32 error
  ERROR_HTTP_FATAL = 5,
  ERROR_HTTP_NOT_FOUND = 6,
  ERROR_HTTP_CANNOT_CONNECT = 7,
  ERROR_HTTP_CONNECTION_ERR = 8,
  http_timeout_error = 9,
  ERROR_HTTP_UNAUTHORIZED = 10,
  ERROR_HTTP_PROXY_AUTH = 11,
  ERROR_HTTP_INTERMITTENT = 12,
  http_backoff_error = 13,
  ERROR_HTTP_INVALID_RESPONSE = 14,
  ERROR_DEAD_CONNECTIONS = 16,
  ERROR_SEGMENT_VALIDATION_FAILURE = 18,
  ERROR_NOT_INITIALIZED = 19,
  ERROR_OUT_OF_MEMORY = 20,
  ERROR_HTTP_RANGE_NOT_HONOURED = 21,  // a range request not answered by 206 with the range asked for
};

struct DownloadErrorRecord {
  DownloadErrorType type = ERROR_NONE;
  std::uint32_t code = 0;  // Win32 or WinHTTP error, or the HTTP status
  std::int32_t retryAfterSeconds = 0;
  std::string message;
  std::int32_t segmentIndex = 0;  // of a validation failure
};
