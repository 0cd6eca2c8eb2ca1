#include "host/check/PlatformSignature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using host::PlatformSignature;

TEST(PlatformSignature, IsTheSha1OfTheThreeStringsInPlainByteOrder) {
  // Expected digests made with another SHA-1 (Python's hashlib) of the joined, sorted strings.
  EXPECT_EQ(PlatformSignature("TestToken42", "1700000000", "123456789"),
            "e920f69dac92839883d2ae53009f3e1ce5053334");
  // Byte order puts "B" (0x42) before "_" (0x5F) before "a" (0x61); ignoring case would give
  // "_aB", whose digest differs.
  EXPECT_EQ(PlatformSignature("a", "B", "_"), "faaea528b0e6781a0c5697815704d6a60317fa05");
  EXPECT_NE(PlatformSignature("a", "B", "_"), "9106658341c271b469baecafc52bcf61a36fe42e");
  // Bytes above 0x7F sort after ASCII, as unsigned bytes.
  EXPECT_EQ(PlatformSignature("\xE9", "z", "1"), "b1446c7c757d69c141367704676e82bd492ae0cc");
  EXPECT_EQ(PlatformSignature("", "", ""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(PlatformSignature, DoesNotDependOnTheOrderOfItsArguments) {
  std::array<std::string, 3> parts = {"Zebra9", "1712345678", "987654321"};
  const std::string expected = PlatformSignature(parts[0], parts[1], parts[2]);
  std::sort(parts.begin(), parts.end());
  do {
    EXPECT_EQ(PlatformSignature(parts[0], parts[1], parts[2]), expected);
  } while (std::next_permutation(parts.begin(), parts.end()));
}

}  // namespace
