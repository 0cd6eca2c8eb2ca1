// The platform started from a registered controller class: its stored settings are applied.
#include "platform/Server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/Dispatcher.h"
#include "platform/Handlers.h"
#include "tests/support/EncodedRequest.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;
using Clock = TIWApplication::Clock;

// Answers without ending the session, so that the session stays and can expire.
class KeepSession : public TContentBase {
 public:
  KeepSession() {
    FileMustExist = false;
    CanStartSession = true;
    RequiresSessionStart = false;
  }
  bool Execute(THttpRequest&, THttpReply& aReply, const rtl::String&, TIWApplication&,
               rtl::TStrings&) override {
    aReply.WriteString(u"kept");
    return true;
  }
};

class TestController : public TIWServerControllerBase {
 protected:
  void PublishMethods(TPublishedMethods& methods) override {
    methods.config["Config"] = [](TIWServerControllerBase&) {
      THandlers::Add("", "keep.php", std::make_unique<KeepSession>());
    };
  }
};

// Starts the platform with a controller of the stored description given, and stops it again.
class StartedServer {
 public:
  explicit StartedServer(std::string description) : description_(std::move(description)) {
    TIWServerControllerBase::SetServerControllerClass(
        {[] { return std::unique_ptr<TIWServerControllerBase>(new TestController); },
         description_});
    TServer::Start();
  }
  ~StartedServer() { TServer::Stop(); }
  StartedServer(const StartedServer&) = delete;
  StartedServer& operator=(const StartedServer&) = delete;

  // The session cookie of a request at `now` that carries the cookie `id` (none when empty):
  // the same id when the session lived on, a new one when it had expired.
  std::string Visit(const std::string& id, Clock::time_point now) {
    wxpacket::RequestPacket r;
    r.method = "GET";
    r.path = "/keep.php";
    r.protocol = "HTTP/1.1";
    r.headers.push_back({"User-Agent", "Mozilla/5.0 Chrome/120.0 Safari/537.36"});
    if (!id.empty()) r.cookies.push_back({kSessionCookie, id});
    const wxpacket::ReplyPacket reply = test_support::DispatchPacket(*TServer::Instance(), r, now);
    for (const auto& cookie : reply.cookies)
      if (cookie.name == kSessionCookie) return cookie.value;
    return id;
  }

 private:
  std::string description_;
};

TEST(PlatformServer, StoredSessionTimeoutSetsWhenAnEstablishedSessionExpires) {
  struct Case {
    const char* stored;  // the SessionTimeout line, or none
    std::chrono::minutes timeout;
  };
  const Case cases[] = {
      {"", 10min},  // the platform's default
      {"  SessionTimeout = 3\n", 3min},
      {"  SessionTimeout = 25\n", 25min},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    StartedServer server(
        std::string("object TestController: TTestController\n  OnConfig = Config\n") + c.stored +
        "end\n");
    const Clock::time_point start = Clock::now();
    const std::string id = server.Visit("", start);
    ASSERT_EQ(id.size(), 32u);
    // The second request establishes the session: from then on it lives for the timeout.
    ASSERT_EQ(server.Visit(id, start + 30s), id);
    const Clock::time_point last = start + 30s + c.timeout - 1s;
    EXPECT_EQ(server.Visit(id, last), id) << "alive just before the timeout";
    EXPECT_NE(server.Visit(id, last + c.timeout), id) << "gone once the timeout has passed";
  }
}

}  // namespace
