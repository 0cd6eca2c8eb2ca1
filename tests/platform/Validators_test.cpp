/*
 * Checks the entity-tag text built from a size and a modification time, and the If-None-Match test
 * against one tag.
 */
#include "platform/Validators.h"

#include <gtest/gtest.h>

namespace {

using platform::IfNoneMatchMatches;

TEST(EntityTag, ModificationTimeAndSizeInHexadecimal) {
  platform::EntityTagText text;
  // The tag is the time, a dash, then the size, both in lowercase hexadecimal: 32 becomes "20". A
  // -1 time prints as all sixteen f digits.
  EXPECT_EQ(platform::MakeEntityTag({32, 1'700'000'000'500'000'000}, text), "\"17979cfe53f76500-20\"");
  EXPECT_EQ(platform::MakeEntityTag({0, 0}, text), "\"0-0\"");
  const std::string largest(platform::MakeEntityTag({UINT64_MAX, -1}, text));
  EXPECT_EQ(largest, "\"ffffffffffffffff-ffffffffffffffff\"");
}

TEST(EntityTag, IfNoneMatchListsIt) {
  const std::string tag = "\"5-a\"";
  // A match needs the exact quoted tag, alone or in a comma list. Spaces and tabs may surround the
  // commas, and "W/" is allowed only uppercase and directly before the quote. "*" matches only
  // when it stands alone.
  const std::pair<const char*, bool> cases[] = {
      {"\"5-a\"", true},         {"W/\"5-a\"", true},        {"*", true},
      {"\"x\",\"5-a\"", true},   {" \"x\" ,\t\"5-a\" ", true}, {"\"x\", W/\"5-a\", \"y\"", true},
      {"\"5-A\"", false},        {"5-a", false},             {"\"5-a", false},
      {"w/\"5-a\"", false},      {"\"x\"", false},           {"", false},
      {",", false},              {"\"5-a\"x", false},        {"W/ \"5-a\"", false},
      {"**", false},
  };
  for (const auto& [value, matches] : cases) EXPECT_EQ(IfNoneMatchMatches(value, tag), matches) << value;
}

}  // namespace
