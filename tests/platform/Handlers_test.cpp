#include "platform/Handlers.h"

#include <gtest/gtest.h>

namespace {

using platform::THandlers;

class Stub : public platform::TContentBase {
 public:
  bool Execute(platform::THttpRequest&, platform::THttpReply&, const rtl::String&,
               platform::TIWApplication&, rtl::TStrings&) override {
    return true;
  }
};

struct HandlersFixture : ::testing::Test {
  void TearDown() override { THandlers::Clear(); }
};

TEST_F(HandlersFixture, MatchesDocumentsIgnoringCaseAndUnderAnyDirectoryWhenPathIsEmpty) {
  auto* anywhere = THandlers::Add("", "wxapi.php", std::make_unique<Stub>());
  auto* rooted = THandlers::Add("/api", "ping", std::make_unique<Stub>());
  EXPECT_EQ(anywhere->Path, "wxapi.php");
  EXPECT_EQ(THandlers::Find("/wxapi.php"), nullptr) << "nothing is served before the lock";
  THandlers::LockConfiguration();
  struct Case {
    const char* path;
    platform::TContentBase* expected;
  };
  const Case cases[] = {
      {"/wxapi.php", anywhere}, {"/WXAPI.PHP", anywhere}, {"/a/b/wxapi.php", anywhere},
      {"/wxapi.php/", nullptr}, {"/wxapi.phpx", nullptr},  {"/api/ping", rooted},
      {"/API/Ping", rooted},    {"/ping", nullptr},         {"/x/api/ping", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(THandlers::Find(c.path), c.expected);
  }
}

TEST_F(HandlersFixture, RefusesAdditionsOnceLocked) {
  THandlers::LockConfiguration();
  try {
    THandlers::Add("", "late.php", std::make_unique<Stub>());
    FAIL() << "no error";
  } catch (const rtl::Exception& e) {
    EXPECT_STREQ(e.what(),
                 "Handlers.Add is locked. Suggestion: Set in ServerController OnConfig event instead.");
  }
}

}  // namespace
