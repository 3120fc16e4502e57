// The gzip form of request and answer bodies.
#pragma once

#include <string>
#include <string_view>

// One complete gzip member of `bytes`: deflate level 6, a window of 2^15 bytes.
std::string gzipBody(std::string_view bytes);

// The bytes a gzip stream holds. Throws the decompressor's error (a CryptoPP::Exception, which is a
// std::exception) when `bytes` is not a valid gzip stream.
std::string gunzipBody(std::string_view bytes);
