// Files of the document folder answered through the platform's request handler, with a main
// form and a handler of the test's own beside them.
#include "platform/StaticFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/AppForm.h"
#include "platform/Dispatcher.h"
#include "platform/Handlers.h"
#include "rtlbase/TextConversion.h"
#include "tests/support/EncodedRequest.h"
#include "tests/support/ModificationTime.h"
#include "tests/support/TemporaryFolder.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace platform;
using namespace std::chrono_literals;

// Every file here was last modified at this instant.
constexpr std::chrono::sys_time<std::chrono::nanoseconds> kModified{1'700'000'000'500'000'000ns};
constexpr const char* kLastModified = "Tue, 14 Nov 2023 22:13:20 GMT";

std::string Hex(std::uint64_t value) {
  char text[20];
  return std::string(text, std::to_chars(text, text + sizeof text, value, 16).ptr);
}

// The tag that a file of `size` bytes, modified at kModified, gets.
std::string TagOf(std::size_t size) {
  return "\"" + Hex(kModified.time_since_epoch().count()) + "-" + Hex(size) + "\"";
}

class Echo : public TContentBase {
 public:
  Echo() {
    FileMustExist = false;
    CanStartSession = true;
    RequiresSessionStart = false;
  }
  bool Execute(THttpRequest&, THttpReply& aReply, const rtl::String&, TIWApplication& aSession,
               rtl::TStrings&) override {
    aReply.WriteBytes("from the handler");
    aSession.Terminate();
    return true;
  }
};

class CountingController : public TIWServerControllerBase {
 public:
  CountingController() {
    OnNewSession = [this](TIWApplication&) { ++newSessions; };
  }
  int newSessions = 0;

 protected:
  void PublishMethods(TPublishedMethods&) override {}
};

struct StaticFilesFixture : ::testing::Test {
  void SetUp() override {
    fs::create_directories(documents / "sub");
    Write("verify_abc.txt", "verify-abc");
    Write("sub/page.html", "<p>x</p>");
    Write("wxapi.php", "<?php the file, not the handler");
    Write("secret.txt", "outside", folder / "secret.txt");
    THandlers::Add("", "wxapi.php", std::make_unique<Echo>());
    THandlers::LockConfiguration();
    TIWAppForm::SetAsMainForm({[](TIWApplication& session) { return std::make_unique<TIWAppForm>(session); },
                               "object IWForm1: TIWForm1\nend\n"});
    Start({});
  }
  void TearDown() override {
    server.reset();
    TIWAppForm::ClearMainForm();
    THandlers::Clear();
  }
  void Start(StaticFileSettings settings) {
    auto made = std::make_unique<CountingController>();
    controller = made.get();
    server = std::make_unique<TServer>(std::move(made), rtl::Utf8DecodeReplacing((documents / "").string()),
                                       TSessionLimits{}, std::move(settings));
  }
  // A file of `bytes` at `name` in the document folder (or at `at`), modified at kModified; false
  // when the file system here takes no such name.
  bool Write(const std::string& name, const std::string& bytes, fs::path at = {}) {
    if (at.empty()) at = documents / fs::path(std::u8string(name.begin(), name.end()));
    std::ofstream(at, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!fs::exists(at)) return false;
    test_support::SetModificationTime(at, kModified);
    return true;
  }
  wxpacket::ReplyPacket Run(const std::string& method, const std::string& path,
                            std::vector<wxpacket::Pair> headers = {}) {
    wxpacket::RequestPacket r;
    r.method = method;
    r.path = path;
    r.protocol = "HTTP/1.1";
    r.remoteAddress = "192.0.2.1";
    headers.push_back({"User-Agent", "Mozilla/5.0 Chrome/120.0 Safari/537.36"});
    r.headers = std::move(headers);
    return test_support::DispatchPacket(*server, r, TIWApplication::Clock::now());
  }
  static std::string Header(const wxpacket::ReplyPacket& reply, const std::string& name) {
    for (const auto& h : reply.headers)
      if (h.name == name) return h.value;
    return "<none>";
  }

  struct PathCase {
    const char* path;
    unsigned status;
  };
  // The paths whose answer is not the one expected, one a line.
  std::string Unexpected(const std::vector<PathCase>& cases) {
    std::string failures;
    for (const auto& c : cases) {
      const auto reply = Run("GET", c.path);
      if (reply.status != c.status) failures += std::string(c.path) + " -> " + std::to_string(reply.status) + "\n";
    }
    return failures;
  }

  test_support::TemporaryFolder temporary{"wx-static"};
  const fs::path& folder = temporary.Path();
  const fs::path documents = folder / "wwwroot";
  CountingController* controller = nullptr;
  std::unique_ptr<TServer> server;
};

TEST_F(StaticFilesFixture, AFileIsServedWithItsTypeAndValidatorsAndNoSession) {
  for (const std::string method : {"GET", "HEAD"}) {
    SCOPED_TRACE(method);
    const auto reply = Run(method, "/verify_abc.txt");
    EXPECT_EQ(reply.status, 200u);
    // The body goes to the host for HEAD too: the host sends its length, not its bytes.
    EXPECT_EQ(reply.body, "verify-abc");
    EXPECT_EQ(reply.contentType, "text/plain; charset=UTF-8");
    EXPECT_EQ(reply.headers, (std::vector<wxpacket::Pair>{{"Cache-Control", "no-cache"},
                                                          {"ETag", TagOf(10)},
                                                          {"Last-Modified", kLastModified},
                                                          {"X-Content-Type-Options", "nosniff"}}));
    EXPECT_TRUE(reply.cookies.empty());
  }
  EXPECT_EQ(Run("GET", "/sub/page.html").contentType, "text/html; charset=UTF-8");
  EXPECT_EQ(server->Sessions().Count(), 0u);
  EXPECT_EQ(controller->newSessions, 0);

  // The main form, on the other hand, opens and stores one: the counts see sessions.
  EXPECT_EQ(Run("GET", "/").cookies.size(), 1u);
  EXPECT_EQ(server->Sessions().Count(), 1u);
  EXPECT_EQ(controller->newSessions, 1);
}

TEST_F(StaticFilesFixture, AHandlersDocumentIsNeverShadowedByAFile) {
  const auto reply = Run("GET", "/wxapi.php");
  EXPECT_EQ(reply.body, "from the handler");
  EXPECT_EQ(controller->newSessions, 1);
}

// What each URL path gets; the document folder holds verify_abc.txt, sub/page.html, and what
// each case adds. Every refusal is the answer to a missing file.
TEST_F(StaticFilesFixture, PathRules) {
  std::vector<PathCase> cases = {
      {"/verify_abc.txt", 200}, {"/sub/page.html", 200}, {"/%76erify_abc.txt", 200},
      {"/sub%2Fpage.html", 200}, {"/missing.txt", 404}, {"/sub/missing.txt", 404},
      {"/missing/page.html", 404}, {"/sub", 404}, {"/sub/", 404},
      {"//verify_abc.txt", 404}, {"/sub//page.html", 404}, {"/./verify_abc.txt", 404},
      {"/sub/./page.html", 404}, {"/.hidden", 404}, {"/sub/.hidden", 404},
      {"/.folder/visible.txt", 404}, {"/verify_abc.txt/", 404}, {"/verify_abc.txt%0A", 404},
      {"/%E9t%E9.txt", 404}, {"/../secret.txt", 400},
      {"/sub/../verify_abc.txt", 400}, {"/%2E%2E/secret.txt", 400}, {"/..%2Fsecret.txt", 400},
      {"/verify_abc.txt%00", 400}, {"/%5C..%5Csecret.txt", 400}, {"/verify_abc.txt%", 400},
      {"/%zzverify_abc.txt", 400},
  };
  Write(".hidden", "hidden");
  Write("sub/.hidden", "hidden");
  fs::create_directories(documents / ".folder");
  Write(".folder/visible.txt", "in a hidden folder");
  // Where the file system here takes the name.
  if (Write("\xC3\xA9t\xC3\xA9.txt", "accented")) cases.push_back({"/%C3%A9t%C3%A9.txt", 200});
#ifndef _WIN32
  // Bytes that are not UTF-8 are refused even where the system takes them as a name.
  Write("", "latin-1 name", documents / "\xE9.txt");
  cases.push_back({"/%E9.txt", 404});
  ASSERT_EQ(::mkfifo((documents / "pipe").c_str(), 0600), 0);
  cases.push_back({"/pipe", 404});
#endif
  EXPECT_EQ(Unexpected(cases), "");
}

// Links are never followed, whether they lead out of the folder or stay inside it.
TEST_F(StaticFilesFixture, LinksAreNotFollowed) {
  std::error_code error;
  fs::create_symlink(folder / "secret.txt", documents / "out.txt", error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  fs::create_directory_symlink(folder, documents / "outside");
  fs::create_symlink(documents / "verify_abc.txt", documents / "alias.txt");
  fs::create_directory_symlink(documents / "sub", documents / "subalias");
  EXPECT_EQ(Unexpected({{"/out.txt", 404}, {"/outside/secret.txt", 404}, {"/outside/wwwroot/verify_abc.txt", 404},
                        {"/alias.txt", 404}, {"/subalias/page.html", 404}, {"/verify_abc.txt", 200}}),
            "");
}

// The document folder as certbot's --webroot or win-acme's file system validation leaves it while
// a certificate authority fetches its HTTP-01 challenge: the token's file, named by the token
// (base64url, no extension), under .well-known/acme-challenge/; beside it, files that must stay
// hidden, such as the web.config that win-acme writes there for IIS.
struct WellKnownFixture : StaticFilesFixture {
  static constexpr const char* kToken = "evaGxfADs6pSRb2LAv9IZf17Dt3juxGJ-PCt92wr_oA";
  static constexpr const char* kKeyAuthorization =
      "evaGxfADs6pSRb2LAv9IZf17Dt3juxGJ-PCt92wr_oA.nP1qzpXGymHBrUEepNY9HCsQk7K8KhOypzEt62jcerQ";
  static constexpr const char* kChallengeTarget =
      "/.well-known/acme-challenge/evaGxfADs6pSRb2LAv9IZf17Dt3juxGJ-PCt92wr_oA";

  void SetUp() override {
    StaticFilesFixture::SetUp();
    fs::create_directories(documents / ".well-known" / "acme-challenge" / "folder");
    fs::create_directories(documents / ".well-known" / "acme-challenge" / "deeper");
    fs::create_directories(documents / ".well-known" / "other");
    fs::create_directories(documents / "sub" / ".well-known" / "acme-challenge");
    Write(std::string(".well-known/acme-challenge/") + kToken, kKeyAuthorization);
    Write(".well-known/acme-challenge/web.config", "<configuration/>");
    Write(".well-known/acme-challenge/.hidden", "hidden");
    Write(".well-known/acme-challenge/token.txt", "with an extension");
    Write(".well-known/acme-challenge/deeper/Token2", "below the folder");
    Write(".well-known/security.txt", "Contact: mailto:someone@example.com");
    Write(".well-known/other/Token3", "another folder");
    Write(std::string("sub/.well-known/acme-challenge/") + kToken, "not at the root");
  }
};

TEST_F(WellKnownFixture, AChallengeIsAnsweredAsTheAuthorityFetchesIt) {
  for (const std::string method : {"GET", "HEAD"}) {
    SCOPED_TRACE(method);
    const auto reply = Run(method, kChallengeTarget, {{"Accept", "*/*"}});
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, kKeyAuthorization);
    EXPECT_EQ(reply.contentType, "text/plain");
    EXPECT_EQ(Header(reply, "ETag"), TagOf(std::string(kKeyAuthorization).size()));
    EXPECT_EQ(Header(reply, "X-Content-Type-Options"), "nosniff");
    EXPECT_TRUE(reply.cookies.empty());
  }
  EXPECT_EQ(Run("POST", kChallengeTarget).status, 405u);
  EXPECT_EQ(server->Sessions().Count(), 0u);
  EXPECT_EQ(controller->newSessions, 0);
}

// Under .well-known only the files of acme-challenge whose names are tokens; every refusal is
// the 404 of a missing file, as for any other hidden name.
TEST_F(WellKnownFixture, OnlyTheChallengesFilesAreServed) {
  const std::vector<PathCase> cases = {
      {kChallengeTarget, 200},
      {"/.well-known/acme-challenge/%65vaGxfADs6pSRb2LAv9IZf17Dt3juxGJ-PCt92wr_oA", 200},
      {"/.well-known/acme-challenge/missing_Token-1", 404},
      {"/.well-known/acme-challenge/folder", 404},
      {"/.well-known/acme-challenge/", 404},
      {"/.well-known/acme-challenge", 404},
      {"/.well-known/", 404},
      {"/.well-known", 404},
      {"/.well-known/acme-challenge/web.config", 404},
      {"/.well-known/acme-challenge/.hidden", 404},
      {"/.well-known/acme-challenge/token.txt", 404},
      {"/.well-known/acme-challenge/deeper/Token2", 404},
      {"/.well-known/acme-challenge//evaGxfADs6pSRb2LAv9IZf17Dt3juxGJ-PCt92wr_oA", 404},
      {"/.well-known//acme-challenge/evaGxfADs6pSRb2LAv9IZf17Dt3juxGJ-PCt92wr_oA", 404},
      {"/.well-known/./acme-challenge/evaGxfADs6pSRb2LAv9IZf17Dt3juxGJ-PCt92wr_oA", 404},
      {"/.well-known/acme-challenge/evaGxfADs6pSRb2LAv9IZf17Dt3juxGJ-PCt92wr_oA/", 404},
      {"/.well-known/acme-challenge/evaGxfADs6pSRb2LAv9IZf17Dt3juxGJ-PCt92wr_oA%0A", 404},
      {"/.WELL-KNOWN/acme-challenge/evaGxfADs6pSRb2LAv9IZf17Dt3juxGJ-PCt92wr_oA", 404},
      {"/.well-known/ACME-CHALLENGE/evaGxfADs6pSRb2LAv9IZf17Dt3juxGJ-PCt92wr_oA", 404},
      {"/.well-known/security.txt", 404},
      {"/.well-known/other/Token3", 404},
      {"/sub/.well-known/acme-challenge/evaGxfADs6pSRb2LAv9IZf17Dt3juxGJ-PCt92wr_oA", 404},
      {"/well-known/acme-challenge/evaGxfADs6pSRb2LAv9IZf17Dt3juxGJ-PCt92wr_oA", 404},
      {"/.well-known/acme-challenge/../../verify_abc.txt", 400},
      {"/.well-known/acme-challenge/%2E%2E/web.config", 400},
      {"/.well-known/acme-challenge/evaGxfADs6pSRb2LAv9IZf17Dt3juxGJ-PCt92wr_oA%00", 400},
  };
  EXPECT_EQ(Unexpected(cases), "");
}

// A link is refused at every name from the document folder on, .well-known and acme-challenge
// included, as anywhere in the folder.
TEST_F(WellKnownFixture, LinksOnTheWayToAChallengeAreNotFollowed) {
  const fs::path elsewhere = folder / "elsewhere";
  fs::create_directories(elsewhere / ".well-known" / "acme-challenge");
  Write("", "planted", elsewhere / ".well-known" / "acme-challenge" / "Planted1");
  Write("", "planted", elsewhere / "Planted2");
  std::error_code error;
  fs::create_symlink(elsewhere / "Planted2",
                     documents / ".well-known" / "acme-challenge" / "Linked1", error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  fs::create_directories(documents / "moved");
  fs::rename(documents / ".well-known", documents / "moved" / ".well-known");
  fs::create_directory_symlink(documents / "moved" / ".well-known", documents / ".well-known");
  EXPECT_EQ(Unexpected({{kChallengeTarget, 404}, {"/.well-known/acme-challenge/Linked1", 404}}),
            "");

  fs::remove(documents / ".well-known");
  fs::rename(documents / "moved" / ".well-known", documents / ".well-known");
  fs::rename(documents / ".well-known" / "acme-challenge", documents / "moved" / "acme-challenge");
  fs::create_directory_symlink(documents / "moved" / "acme-challenge",
                               documents / ".well-known" / "acme-challenge");
  EXPECT_EQ(Unexpected({{kChallengeTarget, 404}}), "");

  fs::remove(documents / ".well-known" / "acme-challenge");
  fs::create_directory_symlink(elsewhere / ".well-known" / "acme-challenge",
                               documents / ".well-known" / "acme-challenge");
  EXPECT_EQ(Unexpected({{"/.well-known/acme-challenge/Planted1", 404}}), "");
}

// The folder itself may be reached through a link (the Debian package ships the module's wwwroot
// as a link to the folder it keeps for the operator): both a name right inside it and a challenge
// two folders down are served, and a link inside is still refused.
TEST_F(WellKnownFixture, ADocumentFolderThatIsALinkIsServed) {
  const fs::path kept = folder / "kept";
  fs::rename(documents, kept);
  std::error_code error;
  fs::create_directory_symlink(kept, documents, error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  fs::create_symlink(kept / "verify_abc.txt", kept / "alias.txt");
  EXPECT_EQ(Unexpected({{"/verify_abc.txt", 200},
                        {"/sub/page.html", 200},
                        {kChallengeTarget, 200},
                        {"/alias.txt", 404},
                        {"/.well-known/acme-challenge/web.config", 404}}),
            "");
  EXPECT_EQ(Run("GET", kChallengeTarget).body, kKeyAuthorization);
}

TEST_F(StaticFilesFixture, ConditionalRequests) {
  struct Case {
    const char* what;
    std::vector<wxpacket::Pair> headers;
    unsigned status;
  };
  const std::string tag = TagOf(10);
  const Case cases[] = {
      {"no condition", {}, 200},
      {"its tag", {{"If-None-Match", tag}}, 304},
      {"its tag, weak", {{"If-None-Match", "W/" + tag}}, 304},
      {"its tag in a list", {{"If-None-Match", "\"x\", " + tag + " ,\"y\""}}, 304},
      {"any tag", {{"If-None-Match", "*"}}, 304},
      {"another tag", {{"If-None-Match", "\"x\""}}, 200},
      {"its tag without quotes", {{"If-None-Match", tag.substr(1, tag.size() - 2)}}, 200},
      {"modified since its own date", {{"If-Modified-Since", kLastModified}}, 304},
      {"modified since later", {{"If-Modified-Since", "Wed, 15 Nov 2023 00:00:00 GMT"}}, 304},
      {"modified since a second earlier", {{"If-Modified-Since", "Tue, 14 Nov 2023 22:13:19 GMT"}}, 200},
      {"modified since, the obsolete form", {{"If-Modified-Since", "Tuesday, 14-Nov-23 22:13:20 GMT"}}, 304},
      {"modified since, asctime", {{"If-Modified-Since", "Tue Nov 14 22:13:20 2023"}}, 304},
      {"modified since, not a date", {{"If-Modified-Since", "yesterday"}}, 200},
      {"another tag wins over the date", {{"If-None-Match", "\"x\""}, {"If-Modified-Since", kLastModified}}, 200},
      {"its tag wins over an old date",
       {{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}, {"If-None-Match", tag}}, 304},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string method : {"GET", "HEAD"}) {
      const auto reply = Run(method, "/verify_abc.txt", c.headers);
      EXPECT_EQ(reply.status, c.status) << method;
      EXPECT_EQ(reply.body, c.status == 304 ? "" : "verify-abc");
      EXPECT_EQ(Header(reply, "ETag"), tag);
      EXPECT_EQ(Header(reply, "Last-Modified"), kLastModified);
    }
  }
  EXPECT_EQ(server->Sessions().Count(), 0u);
  EXPECT_EQ(controller->newSessions, 0);
}

TEST_F(StaticFilesFixture, OtherMethodsOnAFileAre405AndOnNoFile404) {
  for (const std::string method : {"POST", "PUT", "DELETE", "OPTIONS", "get"}) {
    SCOPED_TRACE(method);
    const auto onFile = Run(method, "/verify_abc.txt");
    EXPECT_EQ(onFile.status, 405u);
    EXPECT_EQ(Header(onFile, "Allow"), "GET, HEAD");
    EXPECT_EQ(onFile.body.find("verify-abc"), std::string::npos);
    EXPECT_EQ(Run(method, "/missing.txt").status, 404u);
  }
  EXPECT_EQ(controller->newSessions, 0);
}

TEST_F(StaticFilesFixture, AFileOverTheBoundIsRefusedWholeAndOneAtTheBoundIsServed) {
  Write("at.bin", std::string(kMaxStaticFileBytes, 'a'));
  Write("over.bin", std::string(kMaxStaticFileBytes + 1, 'o'));
  const auto at = Run("GET", "/at.bin");
  EXPECT_EQ(at.status, 200u);
  EXPECT_EQ(at.body.size(), kMaxStaticFileBytes);
  EXPECT_EQ(at.contentType, "application/octet-stream");
  for (const std::string method : {"GET", "HEAD"}) {
    const auto over = Run(method, "/over.bin");
    EXPECT_EQ(over.status, 500u) << method;
    EXPECT_EQ(over.body.find("ooo"), std::string::npos);
    EXPECT_EQ(Header(over, "ETag"), "<none>");
  }
}

// A file rewritten in place while it is served (an editor saving, a copy over it) passes through
// states of its own: empty, then part of the new version. Every 200 holds one such state, never
// bytes of two versions, under a tag of its own size; a file that keeps changing is answered 503.
TEST_F(StaticFilesFixture, AFileRewrittenWhileItIsReadIsSentWholeOrNotAtAll) {
  const std::string versions[] = {std::string(300'000, 'a'), std::string(200'000, 'b')};
  const fs::path path = documents / "changing.txt";
  Write("changing.txt", versions[0]);
  std::atomic<bool> stop{false};
  std::atomic<int> versionsWritten{0};
  std::thread writer([&] {
    for (std::size_t n = 1; !stop.load(); ++n) {
      const std::string& bytes = versions[n % 2];
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      ++versionsWritten;
      // A moment still between versions, as an operator's file mostly is, longer than a read
      // takes on a slow system (wine): without it the file changes under every read there, and
      // is rightly answered 503 each time.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  int whole = 0, changing = 0;
  std::string failures;
  // Served while the file goes through fifty versions, about a second, within a bound of
  // requests.
  for (int i = 0; i < 200'000 && versionsWritten.load() < 50 && failures.size() < 2000; ++i) {
    const auto reply = Run("GET", "/changing.txt");
    if (reply.status == 503) {
      ++changing;
      EXPECT_EQ(Header(reply, "Retry-After"), std::to_string(kStaticFileChangingRetryAfter));
      continue;
    }
    const std::string& body = reply.body;
    const bool oneVersion = versions[0].starts_with(body) || versions[1].starts_with(body);
    const std::string tag = Header(reply, "ETag");
    const bool tagSaysItsSize = tag.ends_with("-" + Hex(body.size()) + "\"");
    if (reply.status != 200 || !oneVersion || !tagSaysItsSize)
      failures += std::to_string(reply.status) + ": " + std::to_string(body.size()) +
                  " bytes under " + tag + "\n";
    else
      ++whole;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(failures, "");
  EXPECT_GT(whole, 0) << "the file was never served (" << changing << " answered 503)";
}

TEST_F(StaticFilesFixture, CacheControlIsTheOperatorsChoice) {
  Start({"public, max-age=86400"});
  auto reply = Run("GET", "/verify_abc.txt");
  EXPECT_EQ(Header(reply, "Cache-Control"), "public, max-age=86400");
  EXPECT_EQ(Header(reply, "Pragma"), "<none>");
  Start({""});
  reply = Run("GET", "/verify_abc.txt");
  EXPECT_EQ(Header(reply, "Cache-Control"), "<none>");
  EXPECT_EQ(Header(reply, "Pragma"), "<none>");
  // The platform's own pages keep their defaults.
  EXPECT_EQ(Header(Run("GET", "/"), "Cache-Control"), "no-cache");
}

TEST_F(StaticFilesFixture, NoDocumentFolderMeansNoFiles) {
  fs::remove_all(documents);
  EXPECT_EQ(Run("GET", "/verify_abc.txt").status, 404u);
  EXPECT_EQ(Run("GET", "/").status, 200u);
  // Made while the module runs, it is found.
  fs::create_directories(documents);
  Write("verify_abc.txt", "verify-abc");
  EXPECT_EQ(Run("GET", "/verify_abc.txt").status, 200u);
}

TEST(StaticFileSettings, CacheControlFromTheSettingsFile) {
  struct Case {
    const char* file;
    const char* cacheControl;
  };
  const Case cases[] = {
      {"", "no-cache"},
      {"[Static]\n", "no-cache"},
      {"[Static]\nCacheControl=max-age=3600\n", "max-age=3600"},
      {"[static]\ncachecontrol = \"public, max-age=60\" \n", "public, max-age=60"},
      {"[Static]\nCacheControl=\n", ""},
      {"[Static]\nCacheControl=max-age=60\x01\n", "no-cache"},
      {"[Static]\nCacheControl=max-age=60 \xC3\xA9\n", "no-cache"},
  };
  test_support::TemporaryFolder folder("wx-static-settings");
  const fs::path file = folder.Path() / "app.cfg";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.file;
    EXPECT_EQ(ReadStaticFileSettings(file.u16string()).cacheControl, c.cacheControl);
  }
}

}  // namespace
