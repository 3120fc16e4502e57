// The Windows Installer's related products, from a small file store in place of the installer's
// database: <configuration folder>/installer-products.conf, one "{UPGRADE-CODE} = {PRODUCT-CODE}"
// line per installed product, in enumeration order. Blank lines and lines that begin with "#" are
// skipped. Codes are GUID texts in braces; upgrade codes are matched without regard to case, product
// codes are answered as written.
#pragma once

#include "platform/base/win_error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Path of the store (under ZARVOJQ_ROOT when that is set).
std::string installerProductsFilePath();

// True for a GUID text in braces: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hexadecimal digits.
bool isBracedGuid(std::string_view text);

// As MsiEnumRelatedProducts: `productCode` becomes the product code of the `index`-th product
// (counting from 0) related to `upgradeCode`, and the answer is 0. Otherwise `productCode` is
// emptied and the answer is 259 when there is no such product (also when the store does not exist),
// 87 for an upgrade code that is no braced GUID, and 1610 when the store cannot be read, holds a line
// of another form, or, read by root, could have been written by another account.
Win32Error enumRelatedProducts(std::string_view upgradeCode, std::uint32_t index, std::string& productCode);

}  // namespace platform
