// The host's own part of a signed verification request, apart from sockets and the module: the
// request read from its bytes by the server's parser, the request packet made from it and
// written into the exchange buffer, the module's reply read from it, and the response written
// from the reply. Under callgrind, ReadAndAnswer's inclusive cost divided by its
// calls is the host's instructions per request (bench/instructions_per_call.py ReadAndAnswer ...).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host/base/Limits.h"
#include "host/bridge/ReplyConversion.h"
#include "host/bridge/RequestConversion.h"
#include "host/http/RequestParser.h"

namespace {

const std::string kRequest =
    "GET /wxapi.php?signature=0123456789abcdef0123456789abcdef01234567&timestamp=1700000000"
    "&nonce=123456789&echostr=4870912345678901234 HTTP/1.1\r\nHost: 127.0.0.1:8888\r\n"
    "User-Agent: Mozilla/5.0 (Windows NT 10.0) Chrome/120.0 Safari/537.36\r\nAccept: */*\r\n\r\n";

struct Exchange {
  wxpacket::RequestView view;
  host::DecodedText decoded;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(host::kReplyCapacityBytes);
  std::vector<std::uint8_t> replyBytes;  // the module's reply, as it leaves it in the buffer
  wxpacket::ReplyPacket reply;
  std::string out;
};

[[gnu::noinline]] void ReadAndAnswer(Exchange& exchange) {
  host::RequestParser parser{host::ServerLimits{}};
  boost::beast::error_code error;
  parser.Put(boost::asio::buffer(kRequest.data(), kRequest.size()), error);
  if (!parser.IsDone()) throw std::runtime_error("incomplete request");
  const host::ParsedRequest request = parser.TakeRequest();
  const host::ClientOrigin client{"192.0.2.1", false};
  host::FillRequestView(request, client, exchange.decoded, exchange.view);
  wxpacket::Encode(exchange.view, exchange.buffer);
  benchmark::DoNotOptimize(exchange.buffer.data());
  std::copy(exchange.replyBytes.begin(), exchange.replyBytes.end(), exchange.buffer.begin());
  wxpacket::DecodeReply(exchange.buffer, exchange.reply);
  exchange.out.clear();
  host::AppendResponse(exchange.out, exchange.reply, host::ResponseFraming{}, "Sun, 13 Dec 2026 13:00:00 GMT");
}

void HostReadAndAnswer(benchmark::State& state) {
  Exchange exchange;
  // The module's answer to a signed request, as it comes: its default headers, the header of a
  // plain-text answer and the cookie that ends the session.
  exchange.reply.status = 200;
  exchange.reply.contentType = "text/plain; charset=UTF-8";
  exchange.reply.headers = {
      {"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}, {"X-Content-Type-Options", "nosniff"}};
  exchange.reply.cookies = {
      {"WXSESSION", "",
       "Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Path=/; HttpOnly; SameSite=Lax"}};
  exchange.reply.body = "4870912345678901234";
  exchange.replyBytes.resize(wxpacket::EncodedSize(exchange.reply));
  wxpacket::Encode(exchange.reply, exchange.replyBytes);
  for (auto _ : state) {
    ReadAndAnswer(exchange);
    benchmark::DoNotOptimize(exchange.out.data());
  }
}
BENCHMARK(HostReadAndAnswer);

}  // namespace
