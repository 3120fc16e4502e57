#include "platform/files/folder_walk.h"

#include "platform/base/win_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <string_view>

namespace platform {
namespace {

constexpr int kOpenFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kMaxLinks = 40;
constexpr mode_t kParentMode = 0755;

// The names of `path` in order; "" and "." add nothing.
void prependComponents(std::string_view path, std::deque<std::string>& pending) {
  std::deque<std::string> names;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view name = path.substr(0, slash);
    if (!name.empty() && name != ".") names.emplace_back(name);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
  }
  pending.insert(pending.begin(), names.begin(), names.end());
}

std::string parentText(const std::string& walked) {
  std::size_t slash = walked.find_last_of('/');
  return slash == std::string::npos ? std::string() : walked.substr(0, slash);
}

class Walk {
 public:
  Walk(const FolderWalk& options, std::string* failedPath) : options_(options), failedPath_(failedPath) {}

  std::optional<OpenFolder> run(const std::string& path) {
    if (path.empty() || path.front() != '/') {
      fail(kErrorInvalidParameter, path);
      return std::nullopt;
    }
    prependComponents(path, pending_);
    if (!openRoot()) return std::nullopt;
    while (!pending_.empty()) {
      std::string name = std::move(pending_.front());
      pending_.pop_front();
      if (!step(name)) return std::nullopt;
    }
    return OpenFolder{std::move(current_), path, info_, made_};
  }

 private:
  bool fail(Win32Error error, const std::string& at) {
    setLastError(error);
    if (failedPath_) *failedPath_ = at.empty() ? "/" : at;
    return false;
  }
  bool failFromErrno(const std::string& at) { return fail(win32FromErrno(errno), at); }

  bool openRoot() {
    current_.reset(::open("/", kOpenFolderFlags));
    walked_.clear();
    made_ = false;
    if (!current_) return failFromErrno("/");
    return examine("/");
  }

  // Checks the level just opened; one with more levels below it must be trusted.
  bool examine(const std::string& at) {
    if (fstat(current_.get(), &info_) != 0) return failFromErrno(at);
    if (!pending_.empty() && !isTrustedFolder(info_)) return fail(kErrorAccessDenied, at);
    return true;
  }

  bool step(const std::string& name) {
    std::string at = name == ".." ? parentText(walked_) : walked_ + "/" + name;
    bool last = pending_.empty();
    bool made = false;
    UniqueFd next(openat(current_.get(), name.c_str(), kOpenFolderFlags));
    if (!next && errno == ENOENT && options_.create) {
      if (mkdirat(current_.get(), name.c_str(), last ? options_.mode : kParentMode) == 0) made = true;
      else if (errno != EEXIST) return failFromErrno(at);
      next.reset(openat(current_.get(), name.c_str(), kOpenFolderFlags));
    }
    if (!next && (errno == ELOOP || errno == ENOTDIR)) return followLink(name, at, last);
    if (!next) return failFromErrno(at);
    current_ = std::move(next);
    walked_ = at;
    if (!examine(at)) return false;
    made_ = made;
    return !made || setMadeMode(last ? options_.mode : kParentMode, at);
  }

  // A level the walk made gets its mode past the umask; it is the caller's, in a trusted folder.
  bool setMadeMode(mode_t mode, const std::string& at) {
    if (info_.st_uid != geteuid()) return fail(kErrorAccessDenied, at);
    if (fchmod(current_.get(), mode) != 0) return failFromErrno(at);
    info_.st_mode = (info_.st_mode & ~07777) | mode;
    return true;
  }

  // `name` in the current level is no folder: a link is followed when it may be, else refused.
  bool followLink(const std::string& name, const std::string& at, bool last) {
    struct stat link {};
    if (fstatat(current_.get(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) return failFromErrno(at);
    bool mayFollow = S_ISLNK(link.st_mode) && isTrustedOwner(link.st_uid) && (!last || options_.followLastLink);
    if (!mayFollow || ++links_ > kMaxLinks) return fail(kErrorAccessDenied, at);
    char target[PATH_MAX];
    ssize_t length = readlinkat(current_.get(), name.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return fail(kErrorAccessDenied, at);
    std::string_view text(target, static_cast<std::size_t>(length));
    prependComponents(text, pending_);
    if (text.front() == '/') return openRoot();
    return true;
  }

  const FolderWalk& options_;
  std::string* failedPath_;
  std::deque<std::string> pending_;
  UniqueFd current_;
  std::string walked_;
  struct stat info_ {};
  bool made_ = false;
  int links_ = 0;
};

}  // namespace

bool isTrustedOwner(uid_t owner) { return owner == 0 || owner == geteuid(); }

bool isTrustedFolder(const struct stat& info) {
  bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return S_ISDIR(info.st_mode) && isTrustedOwner(info.st_uid) && (!othersWrite || (info.st_mode & S_ISVTX) != 0);
}

std::optional<OpenFolder> walkToFolder(const std::string& path, const FolderWalk& walk, std::string* failedPath) {
  return Walk(walk, failedPath).run(path);
}

}  // namespace platform
