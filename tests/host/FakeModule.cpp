// A stand-in for the web-application module, for the host's end-to-end tests. It exports the
// three entry points of wxpacket/ModuleAbi.h and picks its behaviour from the last segment of the
// request path:
//   fail      answers -1 with a message that must reach the log and never the client; the
//             query field `detail` is added to the message
//   big       a reply larger than the host's buffer (so -1, as the real module answers)
//   garbage   answers 0 but leaves no valid reply packet in the buffer
//   badheader a header value with a line break, which the host must not send
//   slow      waits `ms` milliseconds (query field, default 1000), then echoes
//   status    replies with status `code` and body `body` (query fields)
//   cookies   a reply with headers and cookies
//   large     a body of `n` bytes (query field)
//   anything else: echoes the request packet as JSON, each byte of a string as one code point
// Environment: FAKEMODULE_PING=<n> makes Ping store n; FAKEMODULE_INIT=fail makes IWAppInit fail.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <thread>
#include <type_traits>

#include "wxpacket/ModuleAbi.h"
#include "wxpacket/Packet.h"
#include "tests/support/PacketCodec.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT int IWAppInit(void);
FAKE_EXPORT int IWHttpExecute(void* buffer, std::uint32_t size);
FAKE_EXPORT void Ping(std::uint8_t* out);

static_assert(std::is_same_v<decltype(&IWAppInit), wxpacket::AppInitFn>);
static_assert(std::is_same_v<decltype(&IWHttpExecute), wxpacket::HttpExecuteFn>);
static_assert(std::is_same_v<decltype(&Ping), wxpacket::PingFn>);

namespace {

using namespace wxpacket;

// Announces the unloading, so that tests can see that the host unloads the module on stop.
struct UnloadNotice {
  ~UnloadNotice() { std::fputs("fakemodule: unloaded\n", stderr); }
} unloadNotice;

void AppendJsonString(std::string& out, const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b >= 0x7F) {
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

void AppendJsonPairs(std::string& out, const std::vector<Pair>& pairs) {
  out += '[';
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i) out += ',';
    out += '[';
    AppendJsonString(out, pairs[i].name);
    out += ',';
    AppendJsonString(out, pairs[i].value);
    out += ']';
  }
  out += ']';
}

std::string EchoJson(const RequestPacket& r) {
  std::string out = "{\"method\":";
  AppendJsonString(out, r.method);
  out += ",\"path\":";
  AppendJsonString(out, r.path);
  out += ",\"query\":";
  AppendJsonString(out, r.query);
  out += ",\"protocol\":";
  AppendJsonString(out, r.protocol);
  out += ",\"remoteAddress\":";
  AppendJsonString(out, r.remoteAddress);
  out += ",\"tls\":";
  out += r.tls ? "true" : "false";
  out += ",\"headers\":";
  AppendJsonPairs(out, r.headers);
  out += ",\"cookies\":";
  AppendJsonPairs(out, r.cookies);
  out += ",\"queryFields\":";
  AppendJsonPairs(out, r.queryFields);
  out += ",\"formFields\":";
  AppendJsonPairs(out, r.formFields);
  out += ",\"files\":" + std::to_string(r.files.size());
  out += ",\"body\":";
  AppendJsonString(out, r.body);
  out += "}";
  return out;
}

std::string QueryField(const RequestPacket& r, const std::string& name, const std::string& otherwise) {
  for (const auto& field : r.queryFields)
    if (field.name == name) return field.value;
  return otherwise;
}

std::string LastSegment(const std::string& path) { return path.substr(path.rfind('/') + 1); }

ReplyPacket Serve(const RequestPacket& request, std::uint32_t size) {
  const std::string action = LastSegment(request.path);
  ReplyPacket reply;
  reply.status = 200;
  reply.contentType = "text/plain; charset=UTF-8";
  if (action == "big") {
    reply.body.assign(size, 'x');
  } else if (action == "badheader") {
    reply.headers = {{"X-Split", "a\r\nX-Injected: 1"}};
  } else if (action == "status") {
    reply.status = static_cast<std::uint32_t>(std::stoul(QueryField(request, "code", "200")));
    reply.body = QueryField(request, "body", "");
  } else if (action == "cookies") {
    reply.headers = {{"Cache-Control", "no-cache"}, {"X-First", "1"}, {"Pragma", "no-cache"},
                     {"X-Second", "2"}};
    reply.cookies = {{"session", "", "Max-Age=0; Path=/"}, {"plain", "v", ""}};
    reply.body = "cookies";
  } else if (action == "large") {
    reply.body.assign(std::stoul(QueryField(request, "n", "0")), 'L');
  } else {
    if (action == "slow")
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(QueryField(request, "ms", "1000"))));
    reply.contentType = "application/json";
    reply.headers = {{"X-Fake", "echo"}};
    reply.body = EchoJson(request);
  }
  return reply;
}

}  // namespace

FAKE_EXPORT int IWAppInit(void) {
  const char* mode = std::getenv("FAKEMODULE_INIT");
  if (mode && std::string(mode) == "fail") {
    std::fputs("fakemodule: initialization refused\n", stderr);
    return -1;
  }
  return 0;
}

FAKE_EXPORT void Ping(std::uint8_t* out) {
  const char* answer = std::getenv("FAKEMODULE_PING");
  *out = answer ? static_cast<std::uint8_t>(std::atoi(answer)) : wxpacket::kPingAnswer;
}

FAKE_EXPORT int IWHttpExecute(void* buffer, std::uint32_t size) {
  const std::span<std::uint8_t> exchange(static_cast<std::uint8_t*>(buffer), size);
  try {
    const RequestPacket request = DecodeRequest(exchange);
    const std::string action = LastSegment(request.path);
    if (action == "fail") {
      WriteErrorMessage(exchange, "fake failure: secret-detail-42" + QueryField(request, "detail", ""));
      return -1;
    }
    if (action == "garbage") {
      for (std::size_t i = 0; i < 64 && i < exchange.size(); ++i) exchange[i] = 0xAB;
      return 0;
    }
    Encode(Serve(request, size), exchange);
    return 0;
  } catch (const std::exception& error) {
    WriteErrorMessage(exchange, error.what());
    return -1;
  }
}
