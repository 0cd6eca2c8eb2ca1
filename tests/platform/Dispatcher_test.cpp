// The platform's request handler with a controller and handlers of the test's own.
#include "platform/Dispatcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/Handlers.h"
#include "rtl/TextConversion.h"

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
    folder = fs::temp_directory_path() / ("wx-dispatch-" + std::to_string(::getpid()));
    fs::create_directories(folder);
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
    THandlers::Clear();
    fs::remove_all(folder);
  }
  packet::ReplyPacket Run(packet::RequestPacket r) {
    r.protocol = "HTTP/1.1";
    // This controller has no browser check, so the client must be one the platform serves.
    r.headers.push_back({"User-Agent", "Mozilla/5.0 Chrome/120.0 Safari/537.36"});
    return Dispatch(*server, std::move(r), TIWApplication::Clock::now());
  }
  fs::path folder;
  std::unique_ptr<TServer> server;
};

TEST_F(DispatcherFixture, PostParametersAreBodyFieldsThenQueryFields) {
  packet::RequestPacket r;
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
  packet::RequestPacket r;
  r.method = "GET";
  r.path = "/sub/dir/echo.php";
  const auto reply = Run(r);
  EXPECT_EQ(reply.body.rfind("path=" + (folder / "sub/dir/echo.php").string() + "\n", 0), 0u) << reply.body;
}

TEST_F(DispatcherFixture, FileMustExistAnswers404WhenNoFileStandsBehindThePath) {
  packet::RequestPacket r;
  r.method = "GET";
  r.path = "/present.txt";
  EXPECT_EQ(Run(r).status, 200u);
  r.path = "/absent.txt";
  const auto missing = Run(r);
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.contentType, "text/html");
}

TEST_F(DispatcherFixture, HandlerThatCannotStartASessionIsRefusedWithoutOne) {
  packet::RequestPacket r;
  r.method = "GET";
  r.path = "/private.php";
  const auto reply = Run(r);
  EXPECT_EQ(reply.status, 403u);
  EXPECT_TRUE(reply.cookies.empty());
  EXPECT_EQ(server->Sessions().Count(), 0u);
}

TEST_F(DispatcherFixture, TerminatedSessionIsGoneBeforeTheReplyLeaves) {
  packet::RequestPacket r;
  r.method = "GET";
  r.path = "/echo.php";
  const auto reply = Run(r);
  ASSERT_EQ(reply.cookies.size(), 1u);
  EXPECT_EQ(reply.cookies[0].value, "");
  EXPECT_EQ(server->Sessions().Count(), 0u);
}

}  // namespace
