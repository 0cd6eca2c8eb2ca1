// The application's server controller as the platform starts it from its registration and its
// stored description: the data object of every session and the treatment of unknown clients.
#include "app/ServerController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/UserSessionUnit.h"
#include "app/uMain.h"
#include "platform/AppForm.h"
#include "platform/Dispatcher.h"
#include "platform/Server.h"
#include "tests/support/EncodedRequest.h"

namespace {

using namespace platform;

class ApplicationServer : public ::testing::Test {
 protected:
  void SetUp() override {
    app::ServerControllerUnit::Initialization();
    app::uMainUnit::Initialization();
    TServer::Start();
    server_ = TServer::Instance();
    ASSERT_NE(server_, nullptr);
  }
  void TearDown() override {
    TServer::Stop();
    TIWAppForm::ClearMainForm();
  }

  wxpacket::ReplyPacket Get(const std::string& path, const std::string& userAgent) {
    wxpacket::RequestPacket r;
    r.method = "GET";
    r.path = path;
    r.protocol = "HTTP/1.1";
    r.headers.push_back({"User-Agent", userAgent});
    return test_support::DispatchPacket(*server_, r, TIWApplication::Clock::now());
  }
  // The stored session that the reply's cookie names.
  std::shared_ptr<TIWApplication> SessionOf(const wxpacket::ReplyPacket& reply) {
    for (const auto& cookie : reply.cookies)
      if (cookie.name == kSessionCookie && !cookie.value.empty())
        return server_->Sessions().Find(cookie.value, TIWApplication::Clock::now());
    return nullptr;
  }

  TServer* server_ = nullptr;
};

const std::string kChrome = "Mozilla/5.0 (Windows NT 10.0) Chrome/120.0 Safari/537.36";

// What a session's data object is: the application's own, made for that session, owned by no
// component.
void ExpectUserSessionOf(const TIWApplication& session) {
  ASSERT_NE(session.FData, nullptr);
  EXPECT_NE(dynamic_cast<const app::TIWUserSession*>(session.FData.get()), nullptr);
  EXPECT_EQ(&session.FData->Session(), &session);
  EXPECT_EQ(session.FData->Owner(), nullptr);
}

TEST_F(ApplicationServer, EverySessionCarriesAUserSessionMadeForIt) {
  // The session of a verification request ends with the request; what the new-session event
  // leaves in it is seen from the event itself.
  std::vector<const TIWApplication*> opened;
  TIWServerControllerBase& controller = server_->Controller();
  const auto event = controller.OnNewSession;
  controller.OnNewSession = [&](TIWApplication& session) {
    event(session);
    opened.push_back(&session);
    ExpectUserSessionOf(session);
  };

  const auto verification = Get("/wxapi.php", kChrome);
  EXPECT_EQ(verification.status, 200u);
  EXPECT_EQ(opened.size(), 1u) << "the single verification request had a session of its own";

  // A session that lives on keeps its data object.
  const auto start = Get("/", kChrome);
  EXPECT_EQ(opened.size(), 2u);
  const auto kept = SessionOf(start);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept.get(), opened.back());
  ExpectUserSessionOf(*kept);
}

TEST_F(ApplicationServer, UnknownClientIsServedAsInternetExplorer8) {
  struct Case {
    const char* userAgent;
    std::string browser;
    float version;
  };
  const Case cases[] = {
      {"", "Internet Explorer", 8.0f},
      {"curl/8.1.2", "Internet Explorer", 8.0f},
      {"Mozilla/4.0", "Internet Explorer", 8.0f},
      // Recognised clients keep their own classification and version.
      {"Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)", "Internet Explorer", 9.0f},
      {"Mozilla/5.0 (Windows NT 10.0) Chrome/120.0 Safari/537.36", "Chrome", 120.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userAgent);
    const auto session = SessionOf(Get("/", c.userAgent));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->Browser().BrowserName(), c.browser);
    EXPECT_EQ(session->Browser().Version(), c.version);
    EXPECT_TRUE(session->Browser().IsSupported());
  }
  const auto replaced = SessionOf(Get("/", "curl/8.1.2"));
  ASSERT_NE(replaced, nullptr);
  EXPECT_NE(dynamic_cast<const TInternetExplorer*>(&replaced->Browser()), nullptr);
}

}  // namespace
