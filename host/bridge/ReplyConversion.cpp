#include "host/bridge/ReplyConversion.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "wxtext/AsciiCase.h"

namespace host {
namespace {

// The characters of a token (RFC 9110 section 5.6.2), looked up rather than searched for.
constexpr std::array<bool, 256> kTokenChars = [] {
  std::array<bool, 256> chars{};
  for (int c = '0'; c <= '9'; ++c) chars[static_cast<std::size_t>(c)] = true;
  for (int c = 'a'; c <= 'z'; ++c)
    chars[static_cast<std::size_t>(c)] = chars[static_cast<std::size_t>(c - 'a' + 'A')] = true;
  for (const char c : std::string_view("!#$%&'*+-.^_`|~"))
    chars[static_cast<unsigned char>(c)] = true;
  return chars;
}();

void CheckName(std::string_view name) {
  if (name.empty()) throw UnusableReply("reply: empty header name");
  bool token = true;
  for (const char c : name) token &= kTokenChars[static_cast<unsigned char>(c)];
  if (!token) throw UnusableReply("reply: header name is not a token");
}

// Field values may hold visible characters, spaces, tabs and obs-text, but no line break or NUL:
// those would let a value end the header section. Eight bytes are looked at a time (values are
// mostly short, where a loop the compiler widens spends its time in its remainder); a word with a
// byte below 0x20 is looked at again byte by byte, as that byte may be a tab.
bool ControlByteIn(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return true;
  }
  return false;
}

void CheckValue(std::string_view value) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  const char* at = value.data();
  const char* const end = at + value.size();
  bool bad = false;
  for (; end - at >= 8 && !bad; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    // Some byte below 0x20 (the usual test for a zero byte, with 0x20 for 1), or some 0x7F
    // (a zero byte after xor). Bytes from 0x80 up are left out of both by ~word.
    const std::uint64_t x = word ^ (kOnes * 0x7F);
    if ((((word - kOnes * 0x20) & ~word) | ((x - kOnes) & ~x)) & kHighs)
      bad = ControlByteIn(std::string_view(at, 8));
  }
  if (bad || ControlByteIn(std::string_view(at, static_cast<std::size_t>(end - at))))
    throw UnusableReply("reply: control character in a header value");
}

bool IsCookieNameBreak(char c) { return c == '=' || c == ';' || c == ' ' || c == '\t'; }

// The lengths tell most names apart before any letter is compared.
bool IsFramingHeader(std::string_view name) {
  if (name.size() != 14 && name.size() != 17 && name.size() != 10) return false;
  return wxtext::EqualsIgnoringAsciiCase(name, "Content-Length") ||
         wxtext::EqualsIgnoringAsciiCase(name, "Transfer-Encoding") ||
         wxtext::EqualsIgnoringAsciiCase(name, "Connection");
}

bool AsksToClose(std::string_view value) { return http::token_list(value).exists("close"); }

// A host response is written in two passes over the same steps: one adds up the bytes, the
// other copies them into room made once, which is cheaper than growing the string piece by piece.
// The module's reply, on every request, takes one pass into room made for at most its bytes.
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
  char* At() const { return at_; }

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

ResponseSummary SummaryOf(const Head& head, std::string_view body) {
  const bool sendsBody = !Bodiless(head.status) && !head.headRequest;
  return {head.status, sendsBody ? body.size() : 0, head.keepAlive};
}

template <typename Put>
ResponseSummary Append(std::string& out, const Head& head, std::string_view body, Put put) {
  ByteCounter counter;
  put(counter);
  const std::size_t start = out.size();
  out.resize(start + counter.Size());
  ByteWriter writer(out.data() + start);
  put(writer);
  return SummaryOf(head, body);
}

// The most digits of a number that PutStatusLine and PutFraming write.
constexpr std::size_t kMaxDigits = std::numeric_limits<std::size_t>::digits10 + 1;

// At least the bytes that PutReply writes for `head` and `reply`; every header and cookie is
// counted, also those left out.
std::size_t ReplyRoom(const Head& head, const wxpacket::ReplyPacket& reply) {
  const auto field = [](std::string_view name, std::size_t valueBytes) {
    return name.size() + 4 + valueBytes;
  };
  std::size_t room =
      std::string_view("HTTP/").size() + 3 * (kMaxDigits + 1) +
      std::string_view(http::obsolete_reason(http::int_to_status(head.status))).size() + 2;
  room += field("Content-Type", head.contentType.size());
  for (const auto& header : reply.headers) room += field(header.name, header.value.size());
  for (const auto& cookie : reply.cookies)
    room += field("Set-Cookie",
                  cookie.name.size() + 1 + cookie.value.size() + 2 + cookie.attributes.size());
  room += field("Content-Length", kMaxDigits) +
          std::string_view("Connection: keep-alive\r\n").size() + field("Date", head.date.size()) +
          std::string_view("Server: wxhost\r\n\r\n").size();
  return room + reply.body.size();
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
  const std::size_t start = out.size();
  out.resize(start + ReplyRoom(head, reply));
  ByteWriter writer(out.data() + start);
  PutReply(writer, head, reply);
  out.resize(static_cast<std::size_t>(writer.At() - out.data()));
  return SummaryOf(head, reply.body);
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
