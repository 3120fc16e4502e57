#include "serviceclient/wide_text.h"

#include "runtime/wide_path.h"
#include "serviceclient/tyx_log.h"

#include <new>

int utf8ToWide(const char* text, std::u16string& out) {
  if (!text) {
    tyxLog(kTyxLogError, "NULL Input to convert to wide string.");
    return kWideNullText;
  }
  try {
    out = vosk::wideOf(text);
  } catch (const std::bad_alloc&) {
    tyxLog(kTyxLogError, "RuntimeFailureOutOfMemory while converting chars to wchars.");
    return kWideNoMemory;
  }
  return kWideDone;
}

bool throughWide(const char* text, std::string& out) {
  std::u16string wide;
  if (utf8ToWide(text, wide) != kWideDone) return false;
  out = vosk::utf8Of(wide);
  return true;
}
