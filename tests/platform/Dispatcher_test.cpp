// The platform's request handler with a controller and handlers of the test's own.
#include "platform/Dispatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/AppForm.h"
#include "platform/Handlers.h"
#include "rtlbase/TextConversion.h"
#include "tests/support/EncodedRequest.h"
#include "tests/support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

// Writes what it was given into the reply, so the tests can see it.
class Recorder : public TContentBase {
 public:
  bool Execute(THttpRequest&, THttpReply& aReply, const rtl::String& aPathname,
               TIWApplication& aSession, rtl::TStrings& aParams) override {
    aReply.WriteString(u"path=" + aPathname + u"\n");
    for (int i = 0; i < aParams.Count(); ++i) aReply.WriteString(aParams[i] + u"\n");
    if (terminate) aSession.Terminate();
    return true;
  }
  bool terminate = true;
};

class TestController : public TIWServerControllerBase {
 protected:
  void PublishMethods(TPublishedMethods&) override {}
};

struct DispatcherFixture : ::testing::Test {
  void SetUp() override {
    std::ofstream(folder / "present.txt") << "x";
    auto* open = new Recorder;
    auto* file = new Recorder;
    file->FileMustExist = true;
    open->FileMustExist = false;
    open->CanStartSession = true;
    open->RequiresSessionStart = false;
    file->CanStartSession = true;
    file->RequiresSessionStart = false;
    THandlers::Add("", "echo.php", std::unique_ptr<TContentBase>(open));
    THandlers::Add("", "present.txt", std::unique_ptr<TContentBase>(file));
    TContentBase* absent = THandlers::Add("", "absent.txt", std::make_unique<Recorder>());
    absent->CanStartSession = true;
    absent->RequiresSessionStart = false;
    THandlers::Add("", "private.php", std::make_unique<Recorder>());  // cannot start a session
    THandlers::LockConfiguration();
    server = std::make_unique<TServer>(std::make_unique<TestController>(),
                                       rtl::Utf8DecodeReplacing((folder / "").string()));
  }
  void TearDown() override {
    server.reset();
    TIWAppForm::ClearMainForm();
    THandlers::Clear();
  }
  wxpacket::ReplyPacket Run(wxpacket::RequestPacket r) {
    r.protocol = "HTTP/1.1";
    // This controller has no browser check, so the client must be one the platform serves.
    r.headers.push_back({"User-Agent", "Mozilla/5.0 Chrome/120.0 Safari/537.36"});
    return test_support::DispatchPacket(*server, r, TIWApplication::Clock::now());
  }
  test_support::TemporaryFolder temporary{"wx-dispatch"};
  const fs::path& folder = temporary.Path();
  std::unique_ptr<TServer> server;
};

TEST_F(DispatcherFixture, PostParametersAreBodyFieldsThenQueryFields) {
  wxpacket::RequestPacket r;
  r.method = "POST";
  r.path = "/echo.php";
  r.queryFields = {{"q", "1"}, {"a", "query"}};
  r.formFields = {{"a", "form"}, {"n", "\xE4\xBD\xA0"}};
  const auto post = Run(r);
  EXPECT_NE(post.body.find("\na=form\nn=\xE4\xBD\xA0\nq=1\na=query\n"), std::string::npos) << post.body;
  r.method = "GET";
  const auto get = Run(r);
  EXPECT_NE(get.body.find("\nq=1\na=query\n"), std::string::npos) << get.body;
  EXPECT_EQ(get.body.find("form"), std::string::npos);
}

TEST_F(DispatcherFixture, PathnameLiesInTheDocumentFolder) {
  wxpacket::RequestPacket r;
  r.method = "GET";
  r.path = "/sub/dir/echo.php";
  const auto reply = Run(r);
  EXPECT_EQ(reply.body.rfind("path=" + (folder / "sub/dir/echo.php").string() + "\n", 0), 0u) << reply.body;
}

TEST_F(DispatcherFixture, FileMustExistAnswers404WhenNoFileStandsBehindThePath) {
  wxpacket::RequestPacket r;
  r.method = "GET";
  r.path = "/present.txt";
  EXPECT_EQ(Run(r).status, 200u);
  r.path = "/absent.txt";
  const auto missing = Run(r);
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.contentType, "text/html");
}

TEST_F(DispatcherFixture, HandlerThatCannotStartASessionIsRefusedWithoutOne) {
  wxpacket::RequestPacket r;
  r.method = "GET";
  r.path = "/private.php";
  const auto reply = Run(r);
  EXPECT_EQ(reply.status, 403u);
  EXPECT_TRUE(reply.cookies.empty());
  EXPECT_EQ(server->Sessions().Count(), 0u);
}

TEST_F(DispatcherFixture, TerminatedSessionIsGoneBeforeTheReplyLeaves) {
  wxpacket::RequestPacket r;
  r.method = "GET";
  r.path = "/echo.php";
  const auto reply = Run(r);
  ASSERT_EQ(reply.cookies.size(), 1u);
  EXPECT_EQ(reply.cookies[0].value, "");
  EXPECT_EQ(server->Sessions().Count(), 0u);
}

// A small store, so that one client could fill it: 8 sessions, 4 a client.
struct DispatcherSessions : DispatcherFixture {
  void SetUp() override {
    DispatcherFixture::SetUp();
    TIWAppForm::SetAsMainForm({[](TIWApplication& session) { return std::make_unique<TIWAppForm>(session); },
                               "object IWForm1: TIWForm1\nend\n"});
    auto controller = std::make_unique<TestController>();
    controller->MaxSessionsPerClient = 4;
    server = std::make_unique<TServer>(std::move(controller), rtl::Utf8DecodeReplacing((folder / "").string()),
                                       TSessionLimits{.maxSessions = 8});
  }
  // A request from `client`, in the session `id` when it is given; the session it is answered in.
  wxpacket::ReplyPacket From(const std::string& client, const std::string& path,
                             const std::string& id = "") {
    wxpacket::RequestPacket r;
    r.method = "GET";
    r.path = path;
    r.remoteAddress = client;
    if (!id.empty()) r.cookies.push_back({"WXSESSION", id});
    return Run(r);
  }
  static std::string NewSession(const wxpacket::ReplyPacket& reply) {
    for (const auto& c : reply.cookies)
      if (c.name == "WXSESSION") return c.value;
    return "";
  }
  // Opens a session and uses it once more, so that it counts as in use.
  std::string OpenInUse(const std::string& client) {
    const std::string id = NewSession(From(client, "/"));
    EXPECT_EQ(id.size(), 32u);
    EXPECT_TRUE(From(client, "/", id).cookies.empty());
    return id;
  }
};

TEST_F(DispatcherSessions, AClientThatFillsItsQuotaCannotMakeAnotherClientsStartPageFail) {
  const std::string attacker = "203.0.113.9", visitor = "198.51.100.7";
  for (int i = 0; i < 50; ++i) OpenInUse(attacker);
  EXPECT_EQ(server->Sessions().CountOf(attacker), 4u);

  const auto first = From(visitor, "/");
  ASSERT_EQ(first.status, 200u);
  const std::string id = NewSession(first);
  ASSERT_EQ(id.size(), 32u);
  EXPECT_TRUE(From(visitor, "/", id).cookies.empty()) << "the visitor's session is kept";

  for (int i = 0; i < 50; ++i) OpenInUse(attacker);
  const auto later = From(visitor, "/", id);
  EXPECT_EQ(later.status, 200u);
  EXPECT_TRUE(later.cookies.empty()) << "the attacker made room with its own sessions only";
}

TEST_F(DispatcherSessions, AFullStoreRefusesOnlyRequestsThatWouldStoreASession) {
  std::vector<std::string> kept;
  for (const std::string client : {"192.0.2.1", "192.0.2.2"})
    for (int i = 0; i < 4; ++i) kept.push_back(OpenInUse(client));
  ASSERT_EQ(server->Sessions().Count(), 8u);

  // The last line of defence: a new session for a third client has no room.
  const auto refused = From("192.0.2.3", "/");
  EXPECT_EQ(refused.status, 503u);
  EXPECT_TRUE(refused.cookies.empty());
  bool retryAfter = false;
  for (const auto& h : refused.headers) retryAfter |= h.name == "Retry-After" && h.value == "60";
  EXPECT_TRUE(retryAfter);

  // A request whose session ends with it (as the verification's does) is served all the same,
  // and so are the sessions already stored.
  const auto verification = From("192.0.2.3", "/echo.php");
  EXPECT_EQ(verification.status, 200u);
  EXPECT_EQ(verification.body.rfind("path=", 0), 0u);
  EXPECT_EQ(From("192.0.2.1", "/", kept.front()).status, 200u);
  EXPECT_EQ(server->Sessions().Count(), 8u);
}

}  // namespace
