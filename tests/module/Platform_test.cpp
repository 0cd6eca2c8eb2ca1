// Sessions, the client check, routing, the start page and the buffer contract, through the
// module's entry points.
#include <gtest/gtest.h>

#include <cstring>

#include "LoadedModule.h"
#include "tests/support/PacketCodec.h"

namespace {

using wxpacket::Pair;
using wxpacket::RequestPacket;
using wxtest::LoadedModule;
using wxtest::MakeRequest;

// The shared module's settings: section [WX] with one token. No request here is signed.
const std::string kCfg = "[WX]\nToken=AbcdefGhijk\n";
// The body the module answers a verification request with when it carries no signature. It is
// compared byte for byte.
const std::string kNotice = "如果看到这个提示说明此链接地址可作为微信接口地址使用。";

class ModulePlatform : public ::testing::Test {
 protected:
  // One module serves the whole suite, so sessions opened by one test are still live in the next.
  // Each test that relies on a session opens its own.
  static void SetUpTestSuite() { module_ = new LoadedModule(kCfg); }
  static void TearDownTestSuite() {
    delete module_;
    module_ = nullptr;
  }
  // Takes the request by value and returns that copy with a WXSESSION cookie added.
  static RequestPacket WithCookie(RequestPacket r, const std::string& id) {
    r.cookies.push_back({"WXSESSION", id});
    return r;
  }
  static LoadedModule* module_;
};
LoadedModule* ModulePlatform::module_ = nullptr;

TEST_F(ModulePlatform, StartPageOpensASessionThatLaterRequestsKeep) {
  const auto first = module_->Execute(MakeRequest("GET", "/"));
  ASSERT_EQ(first.code, 0) << first.error;
  EXPECT_EQ(first.reply.status, 200u);
  EXPECT_EQ(first.reply.contentType, "text/html; charset=UTF-8");
  EXPECT_EQ(first.reply.body.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(first.reply.body.find("width:555px;height:400px"), std::string::npos);
  const std::string id = first.Cookie("WXSESSION");
  ASSERT_EQ(id.size(), 32u) << "128 bits as hex";
  EXPECT_EQ(first.CookieAttributes("WXSESSION"), "Path=/; HttpOnly; SameSite=Lax");

  // Presenting the issued id must not produce a new Set-Cookie.
  const auto second = module_->Execute(WithCookie(MakeRequest("GET", "/"), id));
  ASSERT_EQ(second.code, 0);
  EXPECT_FALSE(second.SetsCookie("WXSESSION")) << "the live session is kept";

  // A verification request in that session ends it.
  const auto verify = module_->Execute(WithCookie(MakeRequest("GET", "/wxapi.php"), id));
  EXPECT_EQ(verify.reply.body, kNotice);
  EXPECT_TRUE(verify.SetsCookie("WXSESSION"));
  // The session's end shows as a Set-Cookie with an empty value. Cookie alone could not tell that
  // apart from no cookie, so SetsCookie is checked first.
  EXPECT_EQ(verify.Cookie("WXSESSION"), "");

  // The cookie names no live session now: the next request starts a new one.
  const auto after = module_->Execute(WithCookie(MakeRequest("GET", "/"), id));
  ASSERT_EQ(after.code, 0);
  EXPECT_TRUE(after.SetsCookie("WXSESSION"));
  EXPECT_NE(after.Cookie("WXSESSION"), id);
}

// The stored settings that the start page shows: the controller's DisplayName as its title and
// the main form's object name as the form's id (the platform's defaults are "" and "IWForm").
TEST_F(ModulePlatform, StartPageShowsTheStoredSettings) {
  const auto page = module_->Execute(MakeRequest("GET", "/"));
  ASSERT_EQ(page.code, 0) << page.error;
  EXPECT_NE(page.reply.body.find("<title>IntraWeb Application</title>"), std::string::npos) << page.reply.body;
  EXPECT_NE(page.reply.body.find("<form id=\"IWForm1\""), std::string::npos) << page.reply.body;
}

TEST_F(ModulePlatform, SessionCookieIsSecureOverTls) {
  RequestPacket request = MakeRequest("GET", "/");
  // Only the tls flag differs from a plain start-page request, so Secure is the one attribute
  // added.
  request.tls = true;
  const auto result = module_->Execute(request);
  EXPECT_EQ(result.CookieAttributes("WXSESSION"), "Path=/; HttpOnly; SameSite=Lax; Secure");
}

TEST_F(ModulePlatform, ForgedOrUnknownCookieCountsAsNoSession) {
  // The ids tried are empty, well-formed but never issued, holding a separator, and 5000
  // characters long. Each must be replaced by a fresh id, never adopted.
  for (const std::string& id : std::vector<std::string>{"", "0123456789abcdef0123456789abcdef", "x;y", std::string(5000, 'a')}) {
    const auto result = module_->Execute(WithCookie(MakeRequest("GET", "/"), id));
    ASSERT_EQ(result.code, 0);
    EXPECT_TRUE(result.SetsCookie("WXSESSION"));
    EXPECT_NE(result.Cookie("WXSESSION"), id);
  }
}

TEST_F(ModulePlatform, ClientCheck) {
  struct Case {
    const char* userAgent;
    bool served;
  };
  // The client check also covers /wxapi.php. A refusal is the module's error result, code -1 with
  // the agent in the message, not an HTTP status.
  const Case cases[] = {
      {"", true},                          // unknown: served as Internet Explorer 8.0
      {"curl/7.88.1", true},
      {"Mozilla/4.0", true},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36", true},
      {"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", true},
      {"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1)", true},
      {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", false},  // a known browser too old
      {"Mozilla/5.0 Chrome/20.0 Safari/537.36", false},               // Chrome stays Chrome
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.userAgent);
    const auto result = module_->Execute(MakeRequest("GET", "/wxapi.php", {}, {}, c.userAgent));
    if (c.served) {
      ASSERT_EQ(result.code, 0) << result.error;
      EXPECT_EQ(result.reply.body, kNotice);
    } else {
      EXPECT_EQ(result.code, -1);
      EXPECT_EQ(result.error, std::string("Unknown browser type. User Agent string: ") + c.userAgent);
    }
  }
}

TEST_F(ModulePlatform, AnOldBrowserWithAHostileAgentIsRefusedInValidText) {
  // The refusal is the platform's error result; its message is UTF-8 text, as the packet
  // format promises the host.
  // Bytes that are not UTF-8, a right-to-left override and 7 KB of backslashes.
  const std::string agent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1) \xFF\xFE \xE2\x80\xAE" +
                            std::string(7000, '\\');
  // The start page and the verification path both refuse the same way.
  for (const std::string path : {"/", "/wxapi.php"}) {
    SCOPED_TRACE(path);
    const auto result = module_->Execute(MakeRequest("GET", path, {}, {}, agent));
    ASSERT_EQ(result.code, -1);
    // Worked through: \xFF and \xFE are each invalid, and each becomes EF BF BD. The valid
    // sequence E2 80 AE stays as it is. The 7000 backslashes pass without escaping.
    EXPECT_EQ(result.error, "Unknown browser type. User Agent string: Mozilla/4.0 (compatible; MSIE 6.0; "
                                 "Windows NT 5.1) \xEF\xBF\xBD\xEF\xBF\xBD \xE2\x80\xAE" +
                                     std::string(7000, '\\'))
        << "each byte that is not UTF-8 becomes U+FFFD";
  }
}

TEST_F(ModulePlatform, Routing) {
  struct Case {
    const char* path;
    unsigned status;
    bool notice;
  };
  // As the cases show, the last segment must equal wxapi.php exactly, in any case and after
  // percent-decoding (%77 is w), or the reply is 404. Encoded dot segments, an encoded backslash,
  // an encoded NUL, bad escapes and paths not starting with / give 400.
  const Case cases[] = {
      {"/wxapi.php", 200, true},
      {"/WXAPI.PHP", 200, true},
      {"/WxApi.Php", 200, true},
      {"/a/b/wxapi.php", 200, true},
      {"/%77xapi.php", 200, true},
      {"/wxapi.php/", 404, false},
      {"/wxapi.php/x", 404, false},
      {"/wxapi.phpx", 404, false},
      {"/xwxapi.php", 404, false},
      {"/other", 404, false},
      {"/index.html", 404, false},
      {"/../wxapi.php", 400, false},
      {"/a/%2e%2e/wxapi.php", 400, false},
      {"/a/%2E%2E/x", 400, false},
      {"/a%5c..%5cx", 400, false},
      {"/a%00b", 400, false},
      {"/%zz", 400, false},
      {"/%4", 400, false},
      {"", 400, false},
      {"wxapi.php", 400, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto result = module_->Execute(MakeRequest("GET", c.path));
    ASSERT_EQ(result.code, 0) << result.error;
    EXPECT_EQ(result.reply.status, c.status);
    EXPECT_EQ(result.reply.body == kNotice, c.notice);
    // A refused path gets a text/html error page and no session cookie.
    if (c.status != 200) {
      EXPECT_EQ(result.reply.contentType, "text/html");
      EXPECT_FALSE(result.SetsCookie("WXSESSION")) << "no session for a refused path";
    }
  }
}

TEST_F(ModulePlatform, ReplyThatDoesNotFitIsAnErrorAndNeverOverruns) {
  const RequestPacket request = MakeRequest("GET", "/");
  const auto whole = module_->Execute(request);
  ASSERT_EQ(whole.code, 0);
  // needed is the encoded size of the full reply. The sizes tried are the request's own size and
  // one byte short of needed.
  const std::size_t needed = wxpacket::EncodedSize(whole.reply);
  const std::size_t requestSize = wxpacket::EncodedSize(request);
  for (const std::size_t size : {requestSize, needed - 1}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> buffer = wxpacket::Encode(request);
    // Guard bytes of 0xEE beyond the size given to the module show any write past it.
    buffer.resize(size + 64, 0xEE);
    ASSERT_EQ(module_->ExecuteRaw(buffer, static_cast<std::uint32_t>(size)), -1);
    // Even a failed call must leave a readable error message within its size bytes.
    const std::string message = wxpacket::ReadErrorMessage(std::span(buffer.data(), size));
    EXPECT_NE(message.find("needs"), std::string::npos) << message;
    for (std::size_t i = size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "overrun at " << i;
  }
}

TEST_F(ModulePlatform, MalformedPacketsAreErrors) {
  const std::vector<std::uint8_t> good = wxpacket::Encode(MakeRequest("GET", "/wxapi.php"));
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint32_t size;
  };
  std::vector<std::uint8_t> badMagic = good;
  // Flipping every bit of the first byte, which the case label calls the magic.
  badMagic[0] ^= 0xFF;
  std::vector<std::uint8_t> badLength = good;
  badLength[12] = 0xFF;
  const Case cases[] = {
      {"empty buffer", std::vector<std::uint8_t>(1), 0},
      {"three bytes", {1, 2, 3}, 3},
      {"wrong magic", badMagic, static_cast<std::uint32_t>(badMagic.size())},
      {"string past the end", badLength, static_cast<std::uint32_t>(badLength.size())},
      {"cut short", good, static_cast<std::uint32_t>(good.size() - 1)},
  };
  // c is a copy, so 16 guard bytes can be added to each case's bytes.
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    c.bytes.resize(c.bytes.size() + 16, 0xEE);
    EXPECT_EQ(module_->ExecuteRaw(c.bytes, c.size), -1);
    // Only the guard bytes are checked, because the module may write anywhere within the claimed
    // size.
    for (std::size_t i = c.bytes.size() - 16; i < c.bytes.size(); ++i) ASSERT_EQ(c.bytes[i], 0xEE);
  }
  std::vector<std::uint8_t> copy = good;
  // A whole valid packet with size 0 still fails, so the size given decides, not the bytes in the
  // buffer.
  EXPECT_EQ(module_->ExecuteRaw(copy, 0), -1) << "a zero-sized buffer";
}

}  // namespace
