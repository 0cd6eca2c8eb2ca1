/*
 * Checks how SettingsFile turns raw bytes or a file on disk into section-and-key values, and how
 * ReadMessageSettings builds MessageSettings from them. Bytes come in through
 * SettingsFile::FromBytes, or through SettingsFile::Read on the path SettingsFileBeside gives for
 * a module. Value(section, key) returns an optional string, and an absent key is not the same as
 * an empty value. ReadMessageSettings returns no settings when forwarding has no URL, returns
 * settings when every check passes, and otherwise throws SettingsError with a readable reason.
 */
#include "host/message/SettingsFile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "host/base/Limits.h"
#include "host/message/MessageSettings.h"
#include "tests/support/TemporaryFolder.h"

namespace {

using namespace host::message;
using namespace std::string_view_literals;

// The module's reader's rules (os/posix/ProfileParser.h), case by case.
TEST(SettingsFile, ReadsAsTheModuleReads) {
  // An expected url of nullopt means Value must find nothing; the case of an empty URL= shows that
  // this differs from an empty string.
  struct Case {
    std::string_view file;
    std::optional<std::string_view> url;
  };
  // Rules these cases trace: section names and keys match without regard to case and with spaces
  // trimmed. A value loses one matching pair of quotes. Only a line starting with ';' is a
  // comment. The first duplicate key and the first [Forward] section win, and a value splits at
  // its first '='. The UTF-16 cases need the sv suffix, because their zero bytes would cut a plain
  // literal short; code unit 0x4F60 comes back as the UTF-8 bytes E4 BD A0.
  const Case cases[] = {
      {"[Forward]\nURL=http://a/", "http://a/"},
      {"[forward]\r\n  url  =  http://a/  \r\n", "http://a/"},
      {"[ Forward ]\rURL=\"http://a/\"", "http://a/"},
      {"[Forward]\nURL='http://a/'", "http://a/"},
      {"[Forward]\nURL=\"http://a/'", "\"http://a/'"},
      {"[Forward] trailing\nURL=x;y", "x;y"},
      {"\xEF\xBB\xBF[Forward]\nURL=b", "b"},
      {"[Forward]\n;URL=commented\nURL=c", "c"},
      {"[Forward]\n# URL=hash is no comment\n#URL=d\nURL=e", "e"},
      {"[Forward]\nURL=first\nURL=second", "first"},
      {"[Forward]\nOther=1\n[Forward]\nURL=second section", std::nullopt},
      {"URL=before any section\n[Forward]", std::nullopt},
      {"[Forward\nURL=no section", std::nullopt},
      {"[Forward]\nURL", std::nullopt},
      {"[Forward]\nURL=", ""},
      {"[Forward]\nURL==x", "=x"},
      {"[Other]\nURL=x", std::nullopt},
      // UTF-16 with its byte-order mark, little and big endian.
      {"\xFF\xFE[\0F\0o\0r\0w\0a\0r\0d\0]\0\n\0U\0R\0L\0=\0\x60\x4f\n\0"sv, "\xE4\xBD\xA0"},
      {"\xFE\xFF\0[\0F\0o\0r\0w\0a\0r\0d\0]\0\n\0U\0R\0L\0=\0z"sv, "z"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> value =
        SettingsFile::FromBytes(c.file).Value("Forward", "URL");
    if (c.url)
      EXPECT_EQ(value, std::string(*c.url)) << c.file;
    else
      EXPECT_FALSE(value.has_value()) << c.file;
  }
}

// A missing file reads as an empty SettingsFile rather than an error. A file longer than
// kMaxSettingsFileBytes is dropped whole, so even the Token at its start is lost.
TEST(SettingsFile, ReadsTheFileBesideTheModuleAndNothingTooLarge) {
  const test_support::TemporaryFolder folder("wx-settings-file");
  const auto module = folder.Path() / "wxmodule.so";
  EXPECT_EQ(SettingsFileBeside(module), folder.Path() / "app.cfg");
  EXPECT_FALSE(SettingsFile::Read(SettingsFileBeside(module)).Value("WX", "Token").has_value());
  {
    // The block closes the stream, so the bytes are on disk before Read runs; binary mode keeps
    // '\n' untranslated.
    std::ofstream file(SettingsFileBeside(module), std::ios::binary);
    file << "[WX]\nToken=abc\n";
  }
  EXPECT_EQ(SettingsFile::Read(SettingsFileBeside(module)).Value("WX", "Token"), "abc");
  {
    std::ofstream file(SettingsFileBeside(module), std::ios::binary);
    // Reopening truncates the file. The header plus kMaxSettingsFileBytes filler bytes puts it
    // over the limit.
    file << "[WX]\nToken=abc\n" << std::string(host::kMaxSettingsFileBytes, ';');
  }
  EXPECT_FALSE(SettingsFile::Read(SettingsFileBeside(module)).Value("WX", "Token").has_value());
}

// This is 43 characters (26 + 10 + 7), the length an EncodingAESKey must have; kKey.substr(1) is
// the 42-character key the error cases use.
constexpr std::string_view kKey = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG";

TEST(MessageSettings, ForwardingIsOffWithoutAUrl) {
  // The third file shows that the URL is checked before the keys: with an empty URL, the malformed
  // EncodingAESKey raises nothing.
  for (const std::string_view file :
       {"", "[WX]\nToken=abc\n", "[WX]\nToken=abc\nEncodingAESKey=not a key\n[Forward]\nURL=\n"})
    EXPECT_FALSE(ReadMessageSettings(SettingsFile::FromBytes(file)).has_value()) << file;
}

TEST(MessageSettings, ReadsEverySetting) {
  // PreviousEncodingAESKey is kKey shifted by one with 'A' appended: it is also 43 characters, but
  // it is a different key.
  const std::string file = "[WX]\nToken=tok\nAppID=wxAPP\nEncodingAESKey=" + std::string(kKey) +
                           "\nPreviousEncodingAESKey=" + std::string(kKey.substr(1)) +
                           "A\n[Forward]\nURL=http://127.0.0.1:9000/in\nFormat=JSON\n"
                           "WaitAcrossRetries=no\n";
  const std::optional<MessageSettings> settings =
      ReadMessageSettings(SettingsFile::FromBytes(file));
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->token, "tok");
  EXPECT_EQ(settings->appId, "wxAPP");
  EXPECT_TRUE(settings->key.has_value());
  ASSERT_TRUE(settings->previousKey.has_value());
  EXPECT_NE(*settings->key, *settings->previousKey);
  EXPECT_EQ(settings->appUrl, "http://127.0.0.1:9000/in");
  EXPECT_EQ(settings->format, ForwardFormat::Json);
  EXPECT_FALSE(settings->waitAcrossRetries);

  // Without the optional settings, the defaults are no key, XML format and waiting across retries.
  const auto plain =
      ReadMessageSettings(SettingsFile::FromBytes("[WX]\nToken=t\n[Forward]\nURL=u"));
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->key.has_value());
  EXPECT_EQ(plain->format, ForwardFormat::Xml);
  EXPECT_TRUE(plain->waitAcrossRetries);
}

// Each file must throw SettingsError with its reason, and the message must never contain kKey's
// characters 1 to 20, which every key variant here shares.
TEST(MessageSettings, StopsTheStartWithTheReasonAndNeverTheSecret) {
  struct Case {
    std::string file;
    std::string_view reason;
  };
  const std::string forward = "[Forward]\nURL=http://a/\n";
  const Case cases[] = {
      {"[WX]\nAppID=a\n" + forward, "[WX] Token is empty"},
      {"[WX]\nToken=t\nAppID=a\nEncodingAESKey=" + std::string(kKey.substr(1)) + "\n" + forward,
       "[WX] EncodingAESKey must be the console's 43 characters, not 42"},
      {"[WX]\nToken=t\nAppID=a\nEncodingAESKey=" + std::string(kKey.substr(1)) + "-\n" + forward,
       "[WX] EncodingAESKey holds a character that is not Base64"},
      {"[WX]\nToken=t\nAppID=a\nEncodingAESKey=" + std::string(kKey) +
           "\nPreviousEncodingAESKey=short\n" + forward,
       "[WX] PreviousEncodingAESKey must be the console's 43 characters, not 5"},
      {"[WX]\nToken=t\nPreviousEncodingAESKey=" + std::string(kKey) + "\n" + forward,
       "PreviousEncodingAESKey is set without EncodingAESKey"},
      {"[WX]\nToken=t\nEncodingAESKey=" + std::string(kKey) + "\n" + forward, "AppID is empty"},
      {"[WX]\nToken=t\nAppID=wx app\n" + forward, "[WX] AppID must be"},
      {"[WX]\nToken=t\n" + forward + "Format=yaml\n", "[Forward] Format must be xml or json"},
      {"[WX]\nToken=t\n" + forward + "WaitAcrossRetries=maybe\n",
       "[Forward] WaitAcrossRetries must be yes or no"},
  };
  for (const Case& c : cases) {
    try {
      ReadMessageSettings(SettingsFile::FromBytes(c.file));
      // Reached only when ReadMessageSettings accepted a file it should have refused.
      ADD_FAILURE() << "taken: " << c.file;
    } catch (const SettingsError& error) {
      const std::string what = error.what();
      EXPECT_NE(what.find(c.reason), std::string::npos) << what;
      EXPECT_EQ(what.find(kKey.substr(1, 20)), std::string::npos) << what;
    }
  }
}

}  // namespace
