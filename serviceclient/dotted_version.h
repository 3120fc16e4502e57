// Comparing dotted decimal versions such as "1.0" and "1.0.1".
#pragma once

#include <string_view>

// -1, 0 or 1 as `a` is below, equal to or above `b`. Components compare by their decimal value
// (text without leading digits counts as 0); missing trailing components count as 0. An empty text
// is below any other.
int compareDottedVersions(std::string_view a, std::string_view b);
