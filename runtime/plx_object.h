// The toolkit's reference-counted objects: their common base and lock, the abstract bases of
// services and loggers, and the string list with its functions.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A four-character type tag, the first character in the most significant byte.
constexpr std::uint32_t plxTypeTag(char a, char b, char c, char d) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d));
}

// A lock whose copies share one section.
class PLXLock {
 public:
  PLXLock();
  PLXLock(const PLXLock& other);
  PLXLock& operator=(const PLXLock&) = delete;
  virtual ~PLXLock();

  void lock();
  void unlock();

 private:
  std::shared_ptr<std::mutex> section_;
  bool held_ = false;
};

// A new object has one reference, its creator's. The release that drops the last one deletes it.
struct PLXRefObject {
  PLXRefObject(const PLXRefObject&) = delete;
  PLXRefObject& operator=(const PLXRefObject&) = delete;

  virtual PLXRefObject* retain();
  virtual int release();  // the references left
  virtual std::uint32_t typeTag() const = 0;

 protected:
  PLXRefObject() = default;
  virtual ~PLXRefObject() = default;

  // Drops one reference under the lock and answers how many are left; deletes nothing.
  int dropReference();

 private:
  PLXLock lock_;
  int referenceCount_ = 1;
};

// Null objects are ignored (result null or 0).
PLXRefObject* plxRetain(PLXRefObject* object);
int plxRelease(PLXRefObject* object);

// A service; building one makes sure the process's service loader exists.
struct _PLXService : PLXRefObject {
 protected:
  _PLXService();
};

struct _PLXLogger : PLXRefObject {
  virtual void writeLine(const char* format, va_list arguments) = 0;
  virtual std::string fileName() const = 0;
};

// A list of texts with a cursor; filled and read by one caller.
struct _PLXStringList final : PLXRefObject {
  static constexpr std::uint32_t kTypeTag = plxTypeTag('$', 'l', 's', 't');
  std::uint32_t typeTag() const override { return kTypeTag; }

  std::vector<std::string> texts;
  std::size_t cursor = 0;
};

// The string-list functions catch every exception and then answer null or 0; a null list is ignored.
_PLXStringList* plxStringListCreate();
void plxStringListAppend(_PLXStringList* list, const char* text);  // also rewinds the cursor
std::size_t plxStringListCount(const _PLXStringList* list);
const char* plxStringListNext(_PLXStringList* list);  // null at the end
void plxStringListRewind(_PLXStringList* list);
const char* plxStringListItem(const _PLXStringList* list, std::size_t index);  // null past the end
