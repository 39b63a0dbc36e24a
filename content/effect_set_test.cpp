/*
 * Checks the parser on short lists, then the built-in default list against the styles it leaves
 * out. Both tests compare whole sets, so an extra style fails as surely as a missing one.
 */
#include "content/effect_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tovrin {
namespace {

// Lists the set bits in rising order, so "3,3,1," compares as {1, 3}: order and repeats in the
// text are lost.
std::vector<int> Members(const EffectSet& set) {
  std::vector<int> numbers;
  for (int i = 0; i < kEffectSetSize; ++i) {
    if (set.test(static_cast<size_t>(i))) numbers.push_back(i);
  }
  return numbers;
}

TEST(ParseEffectSet, ReadsCommaTerminatedNumbers) {
  // "12 ," gives nothing because only leading blanks are dropped, and 99999999999 does not fit in
  // 32 bits, so it is skipped while the 4 after it still counts.
  const std::pair<const char*, std::vector<int>> cases[] = {
      {"1,2,3", {1, 2}},
      {"5,abc,7,", {5, 7}},
      {"151,200,", {151}},
      {"-1,", {}},
      {"", {}},
      {"0,151,152,", {0, 151}},
      {"  12,\t13,", {12, 13}},
      {"12 ,", {}},
      {"0x10,$11,0X12,", {16, 17, 18}},
      {",,9,,", {9}},
      {"3,3,1,", {1, 3}},
      {"99999999999,4,", {4}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(Members(ParseEffectSet(text)), expected) << '"' << text << '"';
  }
}

TEST(ParseEffectSet, TheDefaultListAllowsTheDocumentedStyles) {
  EXPECT_EQ(kDefaultUseEffects.size(), 346u);
  EXPECT_EQ(std::count(kDefaultUseEffects.begin(), kDefaultUseEffects.end(), ','), 105);
  const EffectSet set = ParseEffectSet(kDefaultUseEffects);
  // As many styles as commas means that no entry is repeated or skipped. The ranges below cover
  // the other 45 of the 150.
  EXPECT_EQ(set.count(), 105u);
  const std::vector<std::pair<int, int>> excluded = {{1, 4},   {9, 10},    {13, 13},   {18, 21},
                                                     {26, 27}, {30, 30},   {35, 42},   {47, 52},
                                                     {56, 56}, {119, 122}, {136, 141}, {145, 150}};
  for (int style = 1; style <= 150; ++style) {
    const bool out = std::any_of(excluded.begin(), excluded.end(), [&](const auto& range) {
      return style >= range.first && style <= range.second;
    });
    EXPECT_EQ(set.test(static_cast<size_t>(style)), !out) << style;
  }
  EXPECT_FALSE(set.test(0));
  EXPECT_FALSE(set.test(151));
}

}  // namespace
}  // namespace tovrin
