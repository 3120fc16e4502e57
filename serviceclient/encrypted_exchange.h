// The steps every request of a session shares: the request document sealed in an envelope under a
// fresh request key, one message sent through a new broker with the session's proxy settings, and
// the answer opened with the same key. The key is wiped on every way out.
#pragma once

#include "serviceclient/proxy_details.h"

#include <string>

// Sends `document` to `url`. Answers 0, 3 for an empty document, 1 when no envelope was built,
// 256 + n for transport status n, 260 when building or sending the message threw (after logging
// `exceptionLine`). With `plain`, the answer is decrypted into it: the envelope's code when that is
// not 0; 0 with an empty `plain` when the answer held nothing.
int exchangeEncrypted(const std::string& url, const std::string& document, const ProxyDetails& proxy,
                      const char* exceptionLine, std::string* plain);

// Logs the outcome of a parse engine's run and answers its code.
int reportParseResult(int code);

// exchangeEncrypted with decryption, then `parse(plain)` for an answer that holds something: its code.
// `parsed` tells whether the parse ran and answered 0.
template <typename Parse>
int exchangeAndParse(const std::string& url, const std::string& document, const ProxyDetails& proxy,
                     const char* exceptionLine, Parse parse, bool& parsed) {
  parsed = false;
  std::string plain;
  if (int code = exchangeEncrypted(url, document, proxy, exceptionLine, &plain)) return code;
  if (plain.empty()) return 0;
  int code = reportParseResult(parse(plain));
  parsed = code == 0;
  return code;
}
