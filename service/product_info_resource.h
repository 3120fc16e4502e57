// The bytes of service/resources/ProductInfo.xml, defined by a source file the build generates.
#pragma once

#include <cstddef>

extern const unsigned char kProductInfoXmlBytes[];
extern const std::size_t kProductInfoXmlSize;
