#include "platform/Log.h"

#include <gtest/gtest.h>

namespace {

TEST(EscapeForLog, ControlCharactersAndInvalidBytesCannotForgeLines) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"line\nforged", "line\\x0aforged"},
      {"cr\rbell\a", "cr\\x0dbell\\x07"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"esc\x1b[31m", "esc\\x1b[31m"},
      {"back\\slash", "back\\x5cslash"},
      {"\xE4\xBD\xA0", "\xE4\xBD\xA0"},
      {"bad\xFF", "bad\\xff"},
      {"del\x7f", "del\\x7f"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::EscapeForLog(c.in), c.out) << c.out;
}

}  // namespace
