#include "serviceclient/proxy_details.h"

#include "runtime/vosk_text.h"

void copyProxyField(char (&field)[kProxyFieldBytes], const char* text) {
  field[0] = '\0';
  if (text) vosk::safeStrncpy(field, sizeof field, text, sizeof field - 1);
}
