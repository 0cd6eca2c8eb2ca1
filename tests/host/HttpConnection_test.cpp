// The connection's sequencing without sockets: what a client sends, when, and how fast it takes the
// answers, played over an in-memory stream (ScriptedStream.h), against a module that answers
// each request with its path.
#include <gtest/gtest.h>

#include <boost/beast/http.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "ScriptedStream.h"
#include "host/server/HttpConnectionImpl.h"

namespace host {
template class BasicHttpConnection<testing::ScriptedStream>;
}

namespace {

using namespace std::chrono_literals;
using host::testing::ScriptedConnection;
using host::testing::ScriptedStream;
using wxpacket::ReplyPacket;
using wxpacket::RequestView;
namespace beast_http = boost::beast::http;

using ScriptedHttpConnection = host::BasicHttpConnection<ScriptedStream>;

// What the client does, one step after the other.
struct Step {
  enum class Kind { Send, End, Pause, Stop, TakeBytes, TakeEverything } kind;
  std::string bytes;
  std::chrono::milliseconds pause{0};
  std::size_t take = 0;
};
Step Send(std::string bytes) { return {Step::Kind::Send, std::move(bytes)}; }
Step End() { return {Step::Kind::End}; }
Step Pause(std::chrono::milliseconds time) { return {Step::Kind::Pause, {}, time}; }
Step StopServer() { return {Step::Kind::Stop}; }
Step TakeBytes(std::size_t bytes) { return {Step::Kind::TakeBytes, {}, {}, bytes}; }
Step TakeEverything() { return {Step::Kind::TakeEverything}; }

std::string Get(const std::string& path, const std::string& fields = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: h\r\n" + fields + "\r\n";
}

// Each answer as "STATUS[ close][ BODY]": the body only for the module's answers (200), "close"
// when the answer ends the connection.
std::vector<std::string> Answers(const std::string& received) {
  std::vector<std::string> answers;
  std::string_view rest = received;
  while (!rest.empty()) {
    beast_http::response_parser<beast_http::string_body> parser;
    parser.eager(true);
    boost::beast::error_code error;
    const std::size_t used = parser.put(boost::asio::buffer(rest.data(), rest.size()), error);
    if (error || !parser.is_done()) {
      answers.push_back("unreadable: " + std::string(rest));
      break;
    }
    rest.remove_prefix(used);
    const auto& response = parser.get();
    std::string answer = std::to_string(response.result_int());
    if (!response.keep_alive() && response.result_int() >= 200) answer += " close";
    if (response.result_int() == 200) answer += " " + response.body();
    answers.push_back(answer);
  }
  return answers;
}

struct Sequence {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> answers;
  bool closed;
  int writes = -1;  // the writes that took the answers; -1: not looked at
};

host::ServerLimits WithWriteTimeout(host::ServerLimits limits,
                                    std::chrono::milliseconds writeTimeout) {
  limits.writeTimeout = writeTimeout;
  return limits;
}

struct Client {
  boost::asio::io_context loop{1};
  std::shared_ptr<ScriptedConnection> connection = std::make_shared<ScriptedConnection>(loop);
  host::ServerLimits limits = [] {
    host::ServerLimits limits;
    // Long enough that a busy machine does not end a sequence's pauses early.
    limits.headerTimeout = 300ms;
    limits.bodyTimeout = 300ms;
    limits.idleTimeout = 400ms;
    limits.writeTimeout = 300ms;
    limits.lingerTimeout = 50ms;
    return limits;
  }();
  host::RequestHandler handler{[](const RequestView& request, ReplyPacket& reply) {
    reply = ReplyPacket{};
    reply.contentType = "text/plain";
    reply.body = "answer to " + std::string(request.path) +
                 (request.body.empty() ? "" : " with " + std::string(request.body));
  }};
  host::ConnectionRegistry registry{10, 10};
  host::ByteBudget bodyBudget{limits.maxBodyBytesTotal};
  host::ByteBudget ownAnswerBudget{limits.maxWaitingAnswerBytesTotal};
  host::ServerContext context;
  std::shared_ptr<ScriptedHttpConnection> httpConnection;

  // The budget of answers not yet taken is the client's own unless one is shared with others.
  explicit Client(host::ByteBudget* answerBudget = nullptr,
                  std::chrono::milliseconds writeTimeout = 300ms)
      : context{WithWriteTimeout(limits, writeTimeout),
                &handler,
                &registry,
                false,
                nullptr,
                &bodyBudget,
                answerBudget != nullptr ? answerBudget : &ownAnswerBudget},
        httpConnection(std::make_shared<ScriptedHttpConnection>(ScriptedStream(connection),
                                                                host::Peer{}, context)) {}

  // A connection left waiting for the client is held by what it waits for: the client's end
  // lets it finish, while what it refers to still lives.
  ~Client() {
    connection->Close();
    httpConnection.reset();
    RunFor(50ms);
  }

  void RunFor(std::chrono::milliseconds time) {
    loop.restart();
    loop.run_for(time);
  }
  void Play(const std::vector<Step>& steps) {
    httpConnection->Start();
    RunFor(5ms);
    Steps(steps);
  }
  // The client's steps on a connection already started.
  void Steps(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      switch (step.kind) {
        case Step::Kind::Send:
          connection->Send(step.bytes);
          break;
        case Step::Kind::End:
          connection->End();
          break;
        case Step::Kind::Pause:
          RunFor(step.pause);
          break;
        case Step::Kind::Stop:
          httpConnection->RequestStop();
          break;
        case Step::Kind::TakeBytes:
          connection->TakeBytes(step.take);
          break;
        case Step::Kind::TakeEverything:
          connection->TakeEverything();
          break;
      }
      RunFor(5ms);
    }
    // Whatever the steps started settles, lingering included.
    RunFor(100ms);
  }
};

const std::string kPost = "POST /form HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n";

const Sequence kSequences[] = {
    {"one request, the connection kept for the next",
     {Send(Get("/a"))},
     {"200 answer to /a"},
     false,
     1},
    {"requests sent together, answered in order in one write",
     {Send(Get("/a") + Get("/b") + Get("/c"))},
     {"200 answer to /a", "200 answer to /b", "200 answer to /c"},
     false,
     1},
    {"a request that comes in pieces, the first one byte",
     {Send("G"), Pause(20ms), Send("ET /a HTTP/1.1\r\nHo"), Pause(20ms), Send("st: h\r\n\r\n")},
     {"200 answer to /a"},
     false},
    {"the next request split across the wait after an answer",
     {Send(Get("/a") + "GET /b HT"), Pause(20ms), Send("TP/1.1\r\nHost: h\r\n\r\n")},
     {"200 answer to /a", "200 answer to /b"},
     false},
    {"a body asked for with 100-continue",
     {Send(kPost + "Expect: 100-continue\r\n\r\n"), Pause(20ms), Send("hello")},
     {"100", "200 answer to /form with hello"},
     false},
    {"a body that comes later than its header",
     {Send(kPost + "\r\nhe"), Pause(20ms), Send("llo")},
     {"200 answer to /form with hello"},
     false},
    {"a malformed request answered 400, what follows it not served",
     {Send(Get("/a") + "BAD\r\n\r\n" + Get("/b"))},
     {"200 answer to /a", "400 close"},
     true},
    {"Connection: close ends the connection after its answer",
     {Send(Get("/a", "Connection: close\r\n") + Get("/b"))},
     {"200 close answer to /a"},
     true},
    {"a header that does not arrive in time answered 408",
     {Send("GET /a HTTP/1.1\r\n"), Pause(450ms)},
     {"408 close"},
     true},
    {"a body that does not arrive in time answered 408",
     {Send(kPost + "\r\nhe"), Pause(450ms)},
     {"408 close"},
     true},
    {"a new connection that sends nothing closed without a word", {Pause(450ms)}, {}, true},
    {"an idle kept-alive connection closed without a word",
     {Send(Get("/a")), Pause(550ms)},
     {"200 answer to /a"},
     true},
    {"the client's end between requests closes",
     {Send(Get("/a")), End()},
     {"200 answer to /a"},
     true},
    {"the client's end inside a request closes without a word",
     {Send("GET /a HTTP/1.1\r\nHo"), End()},
     {},
     true},
    {"a slow reader: the answer waits for room, then the next request is served",
     {TakeBytes(10), Send(Get("/a")), Pause(20ms), TakeEverything(), Send(Get("/b"))},
     {"200 answer to /a", "200 answer to /b"},
     false},
    {"a stop between requests closes at once",
     {Send(Get("/a")), StopServer()},
     {"200 answer to /a"},
     true},
    {"a stop while a request arrives lets it finish, with the connection's end said",
     {Send("GET /a HTTP/1.1\r\nHost: h\r\n"), StopServer(), Send("\r\n" + Get("/b"))},
     {"200 close answer to /a"},
     true},
};

void PrintTo(const Sequence& sequence, std::ostream* out) { *out << sequence.name; }

class HttpConnectionSequences : public ::testing::TestWithParam<Sequence> {};

TEST_P(HttpConnectionSequences, AnswersAndEndsAsTheClientActs) {
  const Sequence& sequence = GetParam();
  Client client;
  client.Play(sequence.steps);
  EXPECT_EQ(Answers(client.connection->Received()), sequence.answers);
  EXPECT_EQ(client.connection->Closed(), sequence.closed);
  if (!sequence.closed)
    EXPECT_TRUE(client.connection->ServerWaits()) << "nothing waits for the client";
  if (sequence.writes >= 0) EXPECT_EQ(client.connection->Writes(), sequence.writes);
}

INSTANTIATE_TEST_SUITE_P(, HttpConnectionSequences, ::testing::ValuesIn(kSequences),
                         [](const auto& info) {
                           std::string name;
                           for (const char c : std::string_view(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// An answer the client does not take within the write deadline: the connection is closed with
// what it took.
TEST(HttpConnection, AnAnswerNotTakenInTimeClosesTheConnection) {
  Client client;
  client.Play({TakeBytes(10), Send(Get("/a")), Pause(450ms)});
  EXPECT_EQ(client.connection->Received().size(), 10u);
  EXPECT_TRUE(client.connection->Closed());
}

// Answers that slow readers have not taken fill the memory they may hold together: a new request
// is refused with 503 and Retry-After until they are taken, and the memory is counted back then.
TEST(HttpConnection, AnswersNotTakenSpendABudgetSharedByAllConnections) {
  host::ByteBudget answers{100};
  // Its answer waits while the others are played, however slowly a busy machine plays them.
  Client slow(&answers, 10s);
  slow.Play({TakeBytes(10), Send(Get("/a"))});
  EXPECT_GE(answers.InUse(), 100u) << "the answer waiting for its reader is counted";

  Client next(&answers);
  next.Play({Send(Get("/b"))});
  EXPECT_EQ(Answers(next.connection->Received()), std::vector<std::string>{"503 close"});
  EXPECT_NE(next.connection->Received().find("\r\nRetry-After: 5\r\n"), std::string::npos)
      << next.connection->Received();
  EXPECT_TRUE(next.connection->Closed());

  slow.Steps({TakeEverything()});
  EXPECT_EQ(Answers(slow.connection->Received()), std::vector<std::string>{"200 answer to /a"});
  EXPECT_EQ(answers.InUse(), 0u);
  Client after(&answers);
  after.Play({Send(Get("/c"))});
  EXPECT_EQ(Answers(after.connection->Received()), std::vector<std::string>{"200 answer to /c"});
}

// A reader that never takes its answer gives the memory back when the connection ends.
TEST(HttpConnection, AnAnswerNeverTakenGivesItsShareBackWhenTheConnectionEnds) {
  host::ByteBudget answers{1 << 20};
  {
    Client client(&answers);
    client.Play({TakeBytes(10), Send(Get("/a")), Pause(450ms)});
    EXPECT_TRUE(client.connection->Closed());
  }
  EXPECT_EQ(answers.InUse(), 0u);
}

}  // namespace
