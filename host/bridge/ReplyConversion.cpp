#include "host/bridge/ReplyConversion.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "wxtext/AsciiCase.h"

namespace host {
namespace {

bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

void CheckName(std::string_view name) {
  if (name.empty()) throw UnusableReply("reply: empty header name");
  for (const char c : name)
    if (!IsTokenChar(static_cast<unsigned char>(c)))
      throw UnusableReply("reply: header name is not a token");
}

// Field values may hold visible characters, spaces, tabs and obs-text, but no line break or NUL:
// those would let a value end the header section.
void CheckValue(std::string_view value) {
  // Looking at every byte, rather than stopping at the first bad one, lets the compiler check
  // many bytes at a time.
  unsigned char bad = 0;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    bad |= static_cast<unsigned char>(((byte < 0x20) & (byte != '\t')) | (byte == 0x7F));
  }
  if (bad != 0) throw UnusableReply("reply: control character in a header value");
}

bool IsCookieNameBreak(char c) { return c == '=' || c == ';' || c == ' ' || c == '\t'; }

bool IsFramingHeader(std::string_view name) {
  return wxtext::EqualsIgnoringAsciiCase(name, "Content-Length") ||
         wxtext::EqualsIgnoringAsciiCase(name, "Transfer-Encoding") ||
         wxtext::EqualsIgnoringAsciiCase(name, "Connection");
}

bool AsksToClose(std::string_view value) { return http::token_list(value).exists("close"); }

// The response is written in two passes over the same steps: one adds up the bytes, the other
// copies them into room made once, which is cheaper than growing the string piece by piece.
class ByteCounter {
 public:
  void Put(std::string_view text) { size_ += text.size(); }
  std::size_t Size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

class ByteWriter {
 public:
  explicit ByteWriter(char* at) : at_(at) {}
  void Put(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }

 private:
  char* at_;
};

// A number as decimal digits, kept on the stack.
class Decimal {
 public:
  explicit Decimal(std::size_t value) : end_(std::to_chars(digits_, digits_ + sizeof digits_, value).ptr) {}
  std::string_view View() const { return {digits_, static_cast<std::size_t>(end_ - digits_)}; }

 private:
  char digits_[24];
  char* end_;
};

struct Head {
  unsigned version;
  unsigned status;
  std::string_view contentType;
  bool keepAlive;
  bool headRequest;
  std::string_view date;
};

template <typename Sink>
void PutField(Sink& sink, std::string_view name, std::string_view value) {
  sink.Put(name);
  sink.Put(": ");
  sink.Put(value);
  sink.Put("\r\n");
}

template <typename Sink>
void PutStatusLine(Sink& sink, const Head& head) {
  if (head.version == 11 || head.version == 10) {
    sink.Put(head.version == 11 ? "HTTP/1.1 " : "HTTP/1.0 ");
  } else {
    sink.Put("HTTP/");
    sink.Put(Decimal(head.version / 10).View());
    sink.Put(".");
    sink.Put(Decimal(head.version % 10).View());
    sink.Put(" ");
  }
  sink.Put(Decimal(head.status).View());
  sink.Put(" ");
  sink.Put(std::string_view(http::obsolete_reason(http::int_to_status(head.status))));
  sink.Put("\r\n");
  if (!head.contentType.empty()) PutField(sink, "Content-Type", head.contentType);
}

bool Bodiless(unsigned status) { return status == 204 || status == 304; }

// Content-Length, Connection, Date, Server, the end of the header section and the body.
template <typename Sink>
void PutFraming(Sink& sink, const Head& head, std::string_view body) {
  if (!Bodiless(head.status)) PutField(sink, "Content-Length", Decimal(body.size()).View());
  if (head.version >= 11 && !head.keepAlive) sink.Put("Connection: close\r\n");
  if (head.version < 11 && head.keepAlive) sink.Put("Connection: keep-alive\r\n");
  if (!head.date.empty()) PutField(sink, "Date", head.date);
  sink.Put("Server: wxhost\r\n\r\n");
  if (!Bodiless(head.status) && !head.headRequest) sink.Put(body);
}

template <typename Sink>
void PutReply(Sink& sink, const Head& head, const wxpacket::ReplyPacket& reply) {
  PutStatusLine(sink, head);
  for (const auto& header : reply.headers)
    if (!IsFramingHeader(header.name)) PutField(sink, header.name, header.value);
  for (const auto& cookie : reply.cookies) {
    sink.Put("Set-Cookie: ");
    sink.Put(cookie.name);
    sink.Put("=");
    sink.Put(cookie.value);
    if (!cookie.attributes.empty()) {
      sink.Put("; ");
      sink.Put(cookie.attributes);
    }
    sink.Put("\r\n");
  }
  PutFraming(sink, head, reply.body);
}

template <typename Put>
ResponseSummary Append(std::string& out, const Head& head, std::string_view body, Put put) {
  ByteCounter counter;
  put(counter);
  const std::size_t start = out.size();
  out.resize(start + counter.Size());
  ByteWriter writer(out.data() + start);
  put(writer);
  const bool sendsBody = !Bodiless(head.status) && !head.headRequest;
  return {head.status, sendsBody ? body.size() : 0, head.keepAlive};
}

}  // namespace

ResponseSummary AppendResponse(std::string& out, const wxpacket::ReplyPacket& reply,
                               const ResponseFraming& framing, std::string_view date) {
  if (reply.status < 200 || reply.status > 599)
    throw UnusableReply("reply: status " + std::to_string(reply.status) + " is not a final status");
  CheckValue(reply.contentType);
  bool keepAlive = framing.keepAlive;
  for (const auto& header : reply.headers) {
    CheckName(header.name);
    CheckValue(header.value);
    if (wxtext::EqualsIgnoringAsciiCase(header.name, "Connection") && AsksToClose(header.value))
      keepAlive = false;
  }
  for (const auto& cookie : reply.cookies) {
    if (cookie.name.empty() || !std::none_of(cookie.name.begin(), cookie.name.end(), IsCookieNameBreak))
      throw UnusableReply("reply: cookie name is empty or holds '=', ';' or a space");
    CheckValue(cookie.name);
    CheckValue(cookie.value);
    CheckValue(cookie.attributes);
  }
  const Head head{framing.version, reply.status, reply.contentType, keepAlive, framing.headRequest, date};
  return Append(out, head, reply.body, [&](auto& sink) { PutReply(sink, head, reply); });
}

ResponseSummary AppendHostResponse(std::string& out, http::status status,
                                   const ResponseFraming& framing, std::string_view date,
                                   std::chrono::seconds retryAfter) {
  const auto code = static_cast<unsigned>(status);
  const std::string body = std::string(http::obsolete_reason(status)) + "\n";
  const Head head{framing.version, code, "text/plain; charset=utf-8", framing.keepAlive,
                  framing.headRequest, date};
  const Decimal seconds(static_cast<std::size_t>(retryAfter.count()));
  return Append(out, head, body, [&](auto& sink) {
    PutStatusLine(sink, head);
    if (retryAfter.count() > 0) PutField(sink, "Retry-After", seconds.View());
    PutFraming(sink, head, body);
  });
}

}  // namespace host
