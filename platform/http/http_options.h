// What a session hands its connections and requests: time-outs and the redirect policy.
#pragma once

#include <chrono>

namespace platform::http {

// WinHttpSetTimeouts, in milliseconds; zero means no limit. The resolve and connect limits bound
// name resolution and connecting together. The send and receive limits are idle limits: no byte
// sent (received) for that long fails the request with 12002, however long the whole transfer takes.
struct Timeouts {
  std::chrono::milliseconds resolve{0};
  std::chrono::milliseconds connect{60000};
  std::chrono::milliseconds send{30000};
  std::chrono::milliseconds receive{30000};
};

// WINHTTP_OPTION_REDIRECT_POLICY. At most 10 redirects are followed (the 11th fails the request with
// 12156), and never one from https to http or to another scheme, whatever the policy says.
enum class RedirectPolicy { Never, DisallowHttpsToHttp, Always };

}  // namespace platform::http
