#include "runtime/locale_packs.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(ClientLocalePacks, FiftyThreeDistinctPackNamesInOrder) {
  EXPECT_EQ(kClientLocalePacks.front(), "en-US.pak");
  EXPECT_EQ(kClientLocalePacks[10], "en-GB.pak");
  EXPECT_EQ(kClientLocalePacks[36], "pt-BR.pak");
  EXPECT_EQ(kClientLocalePacks.back(), "zh-TW.pak");
  std::set<std::string_view> distinct;
  for (std::string_view name : kClientLocalePacks) {
    EXPECT_TRUE(name.size() > 4 && name.ends_with(".pak")) << name;
    distinct.insert(name);
  }
  EXPECT_EQ(distinct.size(), 53u);
}

}  // namespace
