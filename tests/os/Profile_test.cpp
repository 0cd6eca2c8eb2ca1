#include "os/Profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TemporaryFolder.h"

#ifdef _WIN32
#include <windows.h>
// The name is os::GetPrivateProfileString's here, not the Windows macro's.
#undef GetPrivateProfileString
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "os/posix/ProfileParser.h"
#endif

namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  std::u16string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary).write(bytes.data(),
                                                       static_cast<std::streamsize>(bytes.size()));
    return (path_ / name).u16string();
  }
  const fs::path& path() const { return path_; }

 private:
  test_support::TemporaryFolder folder_{"profile-test"};
  const fs::path& path_ = folder_.Path();
};

struct ProfileCase {
  const char* what;
  std::string file;
  std::u16string section;
  std::u16string key;
  std::u16string expected;
};

std::u16string Read(const TempFolder& folder, const std::string& file, std::u16string_view section,
                    std::u16string_view key, std::u16string_view defaultValue = u"<default>",
                    std::size_t bufferChars = 2048) {
  return os::GetPrivateProfileString(section, key, defaultValue, folder.Write("app.cfg", file),
                                     bufferChars);
}

void ExpectCases(const std::vector<ProfileCase>& cases) {
  const TempFolder folder;
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Read(folder, c.file, c.section, c.key), c.expected);
  }
}

// Rules that hold for Windows' own service and for the stand-in alike (ASCII files).
TEST(GetPrivateProfileString, FollowsTheWindowsRules) {
  ExpectCases({
      {"plain", "[DB]\nConnStr=abc\n", u"DB", u"ConnStr", u"abc"},
      {"names without regard to case", "[db]\ncONNsTR=abc\n", u"Db", u"CONNSTR", u"abc"},
      {"whitespace around names and value", "  [ \tDB  ]  \n \t ConnStr \t =  a b c \t \n",
       u"DB", u"ConnStr", u"a b c"},
      {"section header with text after it", "[DB] ; database\nConnStr=v\n", u"DB", u"ConnStr",
       u"v"},
      {"';' comment", "[DB]\n;ConnStr=x\nConnStr=y\n", u"DB", u"ConnStr", u"y"},
      {"indented ';' comment", "[DB]\n   ; ConnStr=x\n", u"DB", u"ConnStr", u"<default>"},
      {"'#' is no comment mark", "[DB]\n#ConnStr=x\nConnStr=y\n", u"DB", u"#ConnStr", u"x"},
      {"commented section header", ";[DB]\nConnStr=x\n", u"DB", u"ConnStr", u"<default>"},
      {"';' and '=' inside a value", "[DB]\nConnStr=Server=db;User=u;Password=p;\n", u"DB",
       u"ConnStr", u"Server=db;User=u;Password=p;"},
      {"first of duplicate keys", "[DB]\nConnStr=1\nconnstr=2\n", u"DB", u"ConnStr", u"1"},
      {"first of duplicate sections", "[DB]\nConnStr=1\n[Other]\n[db]\nConnStr=2\n", u"DB",
       u"ConnStr", u"1"},
      {"only the first duplicate section is searched", "[DB]\nA=1\n[db]\nConnStr=2\n", u"DB",
       u"ConnStr", u"<default>"},
      {"key of another section", "[WX]\nConnStr=x\n[DB]\nToken=t\n", u"DB", u"ConnStr",
       u"<default>"},
      {"double quotes removed", "[DB]\nConnStr=\" a b \"\n", u"DB", u"ConnStr", u" a b "},
      {"single quotes removed", "[DB]\nConnStr='a'\n", u"DB", u"ConnStr", u"a"},
      {"only one pair removed", "[DB]\nConnStr=\"\"a\"\"\n", u"DB", u"ConnStr", u"\"a\""},
      {"mismatched quotes kept", "[DB]\nConnStr=\"a'\n", u"DB", u"ConnStr", u"\"a'"},
      {"quotes inside kept", "[DB]\nConnStr=a\"b\"\n", u"DB", u"ConnStr", u"a\"b\""},
      {"a lone quote kept", "[DB]\nConnStr=\"\n", u"DB", u"ConnStr", u"\""},
      {"empty quotes", "[DB]\nConnStr=\"\"\n", u"DB", u"ConnStr", u""},
      {"only a line without '='", "[DB]\nConnStr\n", u"DB", u"ConnStr", u"<default>"},
      {"key before any section", "ConnStr=x\n[DB]\nOther=y\n", u"DB", u"ConnStr",
       u"<default>"},
      {"missing section", "[WX]\nToken=t\n", u"DB", u"ConnStr", u"<default>"},
      {"missing key", "[DB]\nUser=u\n", u"DB", u"ConnStr", u"<default>"},
      {"empty value is a value", "[DB]\nConnStr=\n", u"DB", u"ConnStr", u""},
      {"blank value is a value", "[DB]\nConnStr =  \t\n", u"DB", u"ConnStr", u""},
      {"empty file", "", u"DB", u"ConnStr", u"<default>"},
      {"CR LF line ends", "[DB]\r\nConnStr=v\r\nOther=w\r\n", u"DB", u"ConnStr", u"v"},
      {"last line without line end", "[DB]\nConnStr=v", u"DB", u"ConnStr", u"v"},
  });
}

#ifdef _WIN32
bool RunningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#else
bool RunningUnderWine() { return false; }
#endif

// Windows' rules that wine's GetPrivateProfileStringW does not follow; under wine the cases
// expect wine's answers, so that a change on either side shows.
TEST(GetPrivateProfileString, FollowsTheWindowsRulesWhereWineDiffers) {
  const bool wine = RunningUnderWine();
  ExpectCases({
      // Wine keeps a comment line as an entry named by the whole line.
      {"a comment is no key", "[DB]\n;ConnStr=x\n", u"DB", u";ConnStr", wine ? u"x" : u"<default>"},
      // Wine keeps a line without '=' as a key without a value, and the first key wins.
      {"line without '=' ignored", "[DB]\nConnStr\nConnStr=v\n", u"DB", u"ConnStr",
       wine ? u"<default>" : u"v"},
  });
}

TEST(GetPrivateProfileString, MissingFileGivesTheDefault) {
  const TempFolder folder;
  const std::u16string missing = (folder.path() / "absent.cfg").u16string();
  EXPECT_EQ(os::GetPrivateProfileString(u"DB", u"ConnStr", u"fallback", missing, 2048),
            u"fallback");
  EXPECT_EQ(os::GetPrivateProfileString(u"DB", u"ConnStr", u"", missing, 2048), u"");
}

TEST(GetPrivateProfileString, DefaultLosesTrailingBlanks) {
  const TempFolder folder;
  EXPECT_EQ(Read(folder, "", u"DB", u"ConnStr", u" d e  "), u" d e");
}

std::u16string DigitPattern(std::size_t length) {
  std::u16string text;
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char16_t>(u'0' + i % 10);
  return text;
}

TEST(GetPrivateProfileString, BufferHoldsTheTerminator) {
  const TempFolder folder;
  const std::u16string value = DigitPattern(3000);
  const std::string file = "[DB]\nConnStr=" + std::string(value.begin(), value.end()) + "\n";
  EXPECT_EQ(Read(folder, file, u"DB", u"ConnStr", u"", 2048), value.substr(0, 2047));
  EXPECT_EQ(Read(folder, file, u"DB", u"ConnStr", u"", 3001), value);
  EXPECT_EQ(Read(folder, file, u"DB", u"ConnStr", u"", 3000), value.substr(0, 2999));
  EXPECT_EQ(Read(folder, file, u"DB", u"ConnStr", u"", 1), u"");
  EXPECT_EQ(Read(folder, file, u"DB", u"ConnStr", u"", 0), u"");
  EXPECT_EQ(Read(folder, "", u"DB", u"ConnStr", u"abcdef", 4), u"abc");
}

#ifndef _WIN32

// The stand-in reads UTF-8 (and UTF-16 with a byte-order mark), where Windows would read the
// system's ANSI code page.
TEST(GetPrivateProfileString, StandInReadsUnicodeFiles) {
  ExpectCases({
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF[DB]\nConnStr=v\n", u"DB", u"ConnStr", u"v"},
      {"UTF-8 value", "[DB]\nConnStr=Caf\xC3\xA9 \xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80\n",
       u"DB", u"ConnStr", u"Caf\u00e9 \u4f60\u597d \U0001F600"},
      {"non-ASCII names without regard to case", "[\xC3\x84RGER]\n\xC3\x9C\xC3\x9F=1\n",
       u"\u00e4rger", u"\u00fc\u00df", u"1"},
      {"Greek and Cyrillic names",
       "[\xCE\xA3\xCE\xA5\xCE\x9D]\n\xD0\x9A\xD0\x9B\xD0\xAE\xD0\xA7=k\n",
       u"\u03c3\u03c5\u03bd", u"\u043a\u043b\u044e\u0447", u"k"},
      {"ill-formed UTF-8 read as U+FFFD", "[DB]\nConnStr=a\xFF" "b\xE4\xBD\n", u"DB", u"ConnStr",
       u"a\uFFFDb\uFFFD"},
      {"UTF-16LE with mark",
       std::string("\xFF\xFE[\0D\0B\0]\0\r\0\n\0K\0=\0\xE9\0", 20), u"db", u"k", u"\u00e9"},
      {"UTF-16BE with mark",
       std::string("\xFE\xFF\0[\0D\0B\0]\0\n\0K\0=\x4f\x60", 18), u"DB", u"K", u"\u4f60"},
      {"CR line ends", "[DB]\rConnStr=v\rOther=w\r", u"DB", u"ConnStr", u"v"},
      {"section name ends at the first ']'", "[DB] ; [x] \nConnStr=v\n", u"DB", u"ConnStr",
       u"v"},
      {"'[' without ']' is an ordinary line", "[DB]\n[broken\nConnStr=v\n", u"DB", u"ConnStr",
       u"v"},
  });
}

TEST(GetPrivateProfileString, StandInRefusesFilesOverTheCap) {
  const TempFolder folder;
  const std::string head = "[DB]\nConnStr=v\n;";
  const std::string atCap = head + std::string(os::kMaxProfileFileBytes - head.size(), 'x');
  EXPECT_EQ(Read(folder, atCap, u"DB", u"ConnStr"), u"v");
  EXPECT_EQ(Read(folder, atCap + "x", u"DB", u"ConnStr"), u"<default>");
}

TEST(GetPrivateProfileString, StandInTreatsAFolderAsMissing) {
  const TempFolder folder;
  EXPECT_EQ(os::GetPrivateProfileString(u"DB", u"ConnStr", u"d", folder.path().u16string(), 2048),
            u"d");
}

// A FIFO without a writer in the settings file's place must not hold up the module's load.
TEST(GetPrivateProfileString, StandInDoesNotWaitOnAFifo) {
  const TempFolder folder;
  const fs::path fifo = folder.path() / "app.cfg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto reading = std::async(std::launch::async, [&] {
    return os::GetPrivateProfileString(u"DB", u"ConnStr", u"d", fifo.u16string(), 2048);
  });
  if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Release the waiting reader so that the test ends.
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    if (writer >= 0) ::close(writer);
    FAIL() << "the reader waits for a writer";
  }
  EXPECT_EQ(reading.get(), u"d");
}

TEST(ParseProfile, TellsAMissingEntryFromAnEmptyValue) {
  EXPECT_EQ(os::ParseProfile("[DB]\nConnStr=\n", u"DB", u"ConnStr"), std::u16string());
  EXPECT_EQ(os::ParseProfile("[DB]\n", u"DB", u"ConnStr"), std::nullopt);
  EXPECT_EQ(os::ParseProfile("[WX]\nConnStr=x\n", u"DB", u"ConnStr"), std::nullopt);
}

#endif

}  // namespace
