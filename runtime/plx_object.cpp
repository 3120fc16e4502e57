#include "runtime/plx_object.h"

#include "runtime/service_loader.h"

PLXLock::PLXLock() : section_(std::make_shared<std::mutex>()) {}

PLXLock::PLXLock(const PLXLock& other) : section_(other.section_) {}

PLXLock::~PLXLock() {
  if (held_ && section_) section_->unlock();
}

void PLXLock::lock() {
  if (!section_) return;
  section_->lock();
  held_ = true;
}

void PLXLock::unlock() {
  if (!section_) return;
  held_ = false;
  section_->unlock();
}

PLXRefObject* PLXRefObject::retain() {
  lock_.lock();
  ++referenceCount_;
  lock_.unlock();
  return this;
}

int PLXRefObject::dropReference() {
  lock_.lock();
  int left = --referenceCount_;
  lock_.unlock();
  return left;
}

int PLXRefObject::release() {
  int left = dropReference();
  if (left == 0) delete this;
  return left;
}

PLXRefObject* plxRetain(PLXRefObject* object) { return object ? object->retain() : nullptr; }

int plxRelease(PLXRefObject* object) { return object ? object->release() : 0; }

_PLXService::_PLXService() { plxServiceLoaderLoadQuietly(); }

_PLXStringList* plxStringListCreate() {
  try {
    return new _PLXStringList;
  } catch (...) {
    return nullptr;
  }
}

void plxStringListAppend(_PLXStringList* list, const char* text) {
  if (!list || !text) return;
  try {
    list->texts.emplace_back(text);
    list->cursor = 0;
  } catch (...) {
  }
}

std::size_t plxStringListCount(const _PLXStringList* list) { return list ? list->texts.size() : 0; }

const char* plxStringListNext(_PLXStringList* list) {
  if (!list || list->cursor >= list->texts.size()) return nullptr;
  return list->texts[list->cursor++].c_str();
}

void plxStringListRewind(_PLXStringList* list) {
  if (list) list->cursor = 0;
}

const char* plxStringListItem(const _PLXStringList* list, std::size_t index) {
  if (!list || index >= list->texts.size()) return nullptr;
  return list->texts[index].c_str();
}
