// The local key-value store: text values addressed by subdomain and key, kept across runs and
// processes. One SQLite database per account: a system service's under the state folder, a user's
// under $XDG_STATE_HOME/zarvo, each in a private "store" folder. Every call is one transaction of its
// own, safe from any thread and any process of the account. The `option` flag of the calls is accepted
// and selects nothing: every value is kept the same way.
#pragma once

#include "runtime/plx_object.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The process's store. It holds no connection: each call opens the account's database, runs one
// transaction and closes it, so threads never share a connection and a forked child never uses
// its parent's.
struct _PLXStore final : PLXRefObject {
  static constexpr std::uint32_t kTypeTag = plxTypeTag('K', 'V', 'S', 't');
  std::uint32_t typeTag() const override { return kTypeTag; }
};

// Results of every store call.
inline constexpr int kPlxStoreDone = 0;
inline constexpr int kPlxStoreNullArgument = 6;    // a required pointer argument was null
inline constexpr int kPlxStoreBufferTooSmall = 8;  // value and terminator do not fit the buffer
inline constexpr int kPlxStoreException = -16;     // an exception was caught
// The store's own failures.
inline constexpr int kPlxStoreNotFound = 1;            // no such key, or a subdomain without keys
inline constexpr int kPlxStoreUnavailable = 2;         // the database folder or file cannot be had
inline constexpr int kPlxStoreDatabaseError = 0x1000;  // plus SQLite's primary result code

// The process's store with one reference for the caller, who drops it with plxRelease.
// `name` is accepted and unused (every caller passes null). Null when the store cannot be had.
_PLXStore* plxGetStore(const char* name);

struct PlxStoreRelease {
  void operator()(_PLXStore* store) const { plxRelease(store); }
};
// One reference to the process's store, dropped when it goes: PlxStoreReference(plxGetStore(nullptr)).
using PlxStoreReference = std::unique_ptr<_PLXStore, PlxStoreRelease>;

// Copies the value and its terminator into `buffer` when the value is shorter than `bufferSize`;
// otherwise 8. On any failure the buffer is untouched.
int plxStoreGetValue(_PLXStore* store, char* buffer, std::size_t bufferSize, const char* key,
                     const char* subdomain, bool option);

// The value as plxStoreGetValue reads it into a buffer of `bufferSize` bytes; nothing when it is
// missing, does not fit or cannot be read.
std::optional<std::string> plxStoreGetText(_PLXStore* store, const char* key, const char* subdomain,
                                           std::size_t bufferSize);

// Creates or replaces a value.
int plxStoreSetValue(_PLXStore* store, const char* value, const char* key, const char* subdomain,
                     bool option);
int plxStoreSetValueEx(_PLXStore* store, const char* value, const char* key, const char* subdomain);

// Removes one key (kPlxStoreNotFound when there was none).
int plxStoreDeleteKey(_PLXStore* store, const char* key, const char* subdomain, bool option);

// Removes a subdomain with all its keys (kPlxStoreNotFound when it had none).
int plxStoreDeleteSubdomain(_PLXStore* store, const char* subdomain, bool option);

// Appends every key of `subdomain`, in byte order, to `list`; kPlxStoreNotFound for a subdomain
// without keys. Nothing is appended on a failure.
int plxStoreListKeys(_PLXStore* store, _PLXStringList* list, const char* subdomain, bool option);

// Appends every subdomain name, in byte order, to `list`.
int plxStoreListSubdomains(_PLXStore* store, _PLXStringList* list, bool option);

// Path of the calling account's store database (nothing is created).
std::string plxStoreDatabasePath();
