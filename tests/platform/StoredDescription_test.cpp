/*
 * Checks that ParseStoredDescription turns one "object Name: Class … end" block into a name, a
 * class name and its properties in text order, and that it throws EReadError on malformed text.
 * Each value kind is exercised: quoted text, integers, identifiers, and sets.
 */
#include "platform/StoredDescription.h"

#include <gtest/gtest.h>

namespace {

using platform::EReadError;
using platform::ParseStoredDescription;
using platform::TStoredValue;

// '' inside quotes gives one quote, and a #number outside quotes adds that character code as UTF-8
// bytes. True and nsAccept are kept as text, and a dotted name stays one property name.
TEST(StoredDescription, ReadsEveryKindOfValue) {
  const auto object = ParseStoredDescription(
      "object IWServerController: TIWServerController\n"
      "  AppName = 'My''App'\n"
      "  Title = 'x'#20320'y'\n"
      "  Port = 8888\n"
      "  Delta = -3\n"
      "  ShowHint = True\n"
      "  SSLOptions.NonSSLRequest = nsAccept\n"
      "  SSLOptions.SSLVersions = []\n"
      "  Styles = [a, b]\n"
      "end\n");
  EXPECT_EQ(object.name, "IWServerController");
  EXPECT_EQ(object.className, "TIWServerController");
  ASSERT_EQ(object.properties.size(), 8u);
  EXPECT_EQ(object.properties[0].value.text, "My'App");
  EXPECT_EQ(object.properties[1].value.text, "x\xE4\xBD\xA0y");
  EXPECT_EQ(object.properties[2].value.integer, 8888);
  EXPECT_EQ(object.properties[3].value.integer, -3);
  EXPECT_EQ(object.properties[4].value.text, "True");
  EXPECT_EQ(object.properties[5].name, "SSLOptions.NonSSLRequest");
  EXPECT_EQ(object.properties[6].value.kind, TStoredValue::Kind::Set);
  EXPECT_TRUE(object.properties[6].value.elements.empty());
  EXPECT_EQ(object.properties[7].value.elements, (std::vector<std::string>{"a", "b"}));
}

// The cases cover empty input, missing syntax, an out-of-range integer or character code, a nested
// object, and text after the closing end.
TEST(StoredDescription, RejectsMalformedText) {
  const char* cases[] = {
      "",
      "object X: T\n",                      // no end
      "object X T\nend",                    // no colon
      "object X: T\n  A = 'open\nend",      // unterminated string
      "object X: T\n  A\nend",              // no value
      "object X: T\n  A = [a b]\nend",      // no comma
      "object X: T\n  A = 99999999999\nend",
      "object X: T\n  A = #70000\nend",
      "object X: T\n  object Y: T\n  end\nend",
      "object X: T\nend\nextra",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParseStoredDescription(text), EReadError);
  }
}

}  // namespace
