// The launches the service has acted upon. A launch counts once, and only when it started after the
// program: an event acts on the oldest launch not yet acted upon, also one older than the last (a scan
// of /proc that ran while processes started can miss an older one and list a newer one).
#pragma once

#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

// Where a launch stands among the others: by creation time, and within one clock tick (10 ms) by
// process id.
struct LaunchOrder {
  std::int64_t creationTime = 0;
  pid_t processId = 0;
  auto operator<=>(const LaunchOrder&) const = default;
};

class HandledLaunchSet {
 public:
  explicit HandledLaunchSet(LaunchOrder start) : start_(start), newest_(start) {}

  // Forgets every launch acted upon: from now on the launches after `start` count.
  void restart(LaunchOrder start);
  // True for a launch acted upon, and for one that started by the program's start.
  bool isHandled(LaunchOrder launch) const;
  // Marks `launch` acted upon; false when it already counts as handled (another event's handling
  // took it first). Each launch is taken once.
  bool claim(LaunchOrder launch);
  // The newest launch acted upon; the start before any.
  LaunchOrder newest() const;

  // How many launches have been claimed so far; read before a process scan for forgetEnded.
  std::uint64_t claimCount() const;
  // Forgets the launches claimed before a scan (claimCount() was `claimsBeforeScan` when it began)
  // that the scan did not list: a process that runs from before a scan to its end is always listed,
  // so they have ended, and no later scan lists them again.
  void forgetEnded(const std::vector<LaunchOrder>& scanned, std::uint64_t claimsBeforeScan);

 private:
  mutable std::mutex lock_;
  LaunchOrder start_;
  LaunchOrder newest_;
  std::uint64_t claims_ = 0;
  std::map<LaunchOrder, std::uint64_t> claimed_;  // each launch acted upon, with its claim's number
};
