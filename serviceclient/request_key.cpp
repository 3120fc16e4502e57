#include "serviceclient/request_key.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

RequestKey::~RequestKey() { wipeRequestKey(*this); }

bool generateRandomKey(RequestKey& key) {
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) == 1) return true;
  wipeRequestKey(key);
  return false;
}

void wipeRequestKey(RequestKey& key) { OPENSSL_cleanse(key.data(), key.size()); }
