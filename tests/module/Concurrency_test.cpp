// Many threads calling IWHttpExecute at once, on fresh and on shared sessions.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LoadedModule.h"

namespace {

using wxtest::LoadedModule;
using wxtest::MakeRequest;
using wxtest::Sign;

// Four threads share one module. Every third request opens / with the session cookie from the
// first start page, so the threads meet on one session. The other requests are signed
// verifications to /wxapi.php, each with an echostr unique to its thread and index, so a reply
// crossed between threads would not match.
TEST(ModuleConcurrency, ParallelRequestsAllAnswerRight) {
  LoadedModule module("[WX]\nToken=AbcdefGhijk\n");
  const auto start = module.Execute(MakeRequest("GET", "/"));
  const std::string shared = start.Cookie("WXSESSION");
  constexpr int kThreads = 4, kRequests = 400;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRequests; ++i) {
        // The values given to Sign are in byte order: the timestamp's digits, then '9', then the
        // token, whose uppercase letters follow all digits.
        const std::string ts = std::to_string(1700000000 + i), nonce = "9" + std::to_string(t);  // sorts after every timestamp
        const std::string echo = "t" + std::to_string(t) + "i" + std::to_string(i);
        auto request = MakeRequest("GET", i % 3 ? "/wxapi.php" : "/",
                                   {{"signature", Sign({ts, nonce, "AbcdefGhijk"})},
                                    {"timestamp", ts}, {"nonce", nonce}, {"echostr", echo}});
        if (i % 3 == 0) request.cookies.push_back({"WXSESSION", shared});
        const auto result = module.Execute(request);
        const bool ok = result.code == 0 && result.reply.status == 200 &&
                        (i % 3 ? result.reply.body == echo
                               : result.reply.body.rfind("<!DOCTYPE html>", 0) == 0);
        // Failures are only counted here; the count is checked once, after every thread has
        // joined.
        if (!ok) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
