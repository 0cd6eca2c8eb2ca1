/*
 * Turns a module's reply packet into the raw bytes of an HTTP/1.x response, and for ToResponse
 * parses those bytes back into a Beast response object. AppendResponse checks each header name,
 * value and cookie as it writes them, drops the module's framing headers, and passes the status,
 * body and keep-alive decision to Frame, which writes the host-owned end of the header section and
 * the body. A failure anywhere cuts the output buffer back to its length at entry, so bytes the
 * caller wrote earlier stay intact. AppendHostResponse uses the same status line and Frame for the
 * host's own plain-text answers.
 */
#include "host/ReplyConversion.h"

#include <boost/beast/core/string.hpp>
#include <charconv>
#include <stdexcept>

namespace host {
namespace {

// Accepts digits, ASCII letters and the listed symbols. OR-ing 0x20 folds 'A'..'Z' onto 'a'..'z';
// only bytes 0x41..0x5A and 0x61..0x7A land in 'a'..'z' after the fold, so no other byte passes
// that test.
bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Rejects an empty name and any byte outside the token set, so a name can never hold ':', a space
// or a line break.
void CheckName(std::string_view name) {
  if (name.empty()) throw UnusableReply("reply: empty header name");
  for (const char c : name)
    if (!IsTokenChar(static_cast<unsigned char>(c)))
      throw UnusableReply("reply: header name is not a token");
}

// Field values may hold visible characters, spaces, tabs and obs-text, but no line break or NUL:
// those would let a value end the header section.
void CheckValue(std::string_view value) {
  // Counting the bad bytes, rather than stopping at the first, lets the loop run without branches.
  std::size_t bad = 0;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Each term is 0 or 1: a byte below 0x20 other than tab, or DEL. Bytes 0x80 and above pass as
    // obs-text.
    bad += static_cast<std::size_t>((byte < 0x20) & (byte != '\t')) | (byte == 0x7F);
  }
  if (bad != 0) throw UnusableReply("reply: control character in a header value");
}

// These headers decide where the message ends and whether the connection stays open. Frame writes
// them itself, so the module's copies are dropped; case is ignored.
bool IsFramingHeader(std::string_view name) {
  return boost::beast::iequals(name, "Content-Length") ||
         boost::beast::iequals(name, "Transfer-Encoding") || boost::beast::iequals(name, "Connection");
}

// True when "close" is one of the comma-separated tokens, for example in "keep-alive, close".
bool AsksToClose(std::string_view value) { return http::token_list(value).exists("close"); }

// 24 bytes hold any 64-bit value in decimal (at most 20 digits), so to_chars never runs out of
// room and result.ptr marks the end of the digits.
void AppendNumber(std::string& out, std::size_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

void AppendField(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  out += value;
  out += "\r\n";
}

// version is major*10+minor, for example 11 for HTTP/1.1. The two common versions take a literal
// prefix and any other version is spelled out digit by digit, so 20 gives "HTTP/2.0 ".
void AppendStatusLine(std::string& out, unsigned version, unsigned status) {
  out += version == 10 ? "HTTP/1.0 " : version == 11 ? "HTTP/1.1 " : "";
  if (version != 10 && version != 11) {
    out += "HTTP/";
    AppendNumber(out, version / 10);
    out += '.';
    AppendNumber(out, version % 10);
    out += ' ';
  }
  AppendNumber(out, status);
  out += ' ';
  out += std::string_view(http::obsolete_reason(http::int_to_status(status)));
  out += "\r\n";
}

// Content-Length, Connection, Date, Server, the end of the header section and the body.
ResponseSummary Frame(std::string& out, unsigned status, std::string_view body,
                      const ResponseFraming& framing, bool keepAlive, std::string_view date) {
  // 204 and 304 get neither Content-Length nor body. Every other status gets a Content-Length
  // equal to the body size, even for HEAD, where only the body bytes are left out.
  const bool bodiless = status == 204 || status == 304;
  if (!bodiless) {
    out += "Content-Length: ";
    AppendNumber(out, body.size());
    out += "\r\n";
  }
  // Connection is written only where the wanted behaviour differs from the version's default:
  // HTTP/1.1 stays open unless told to close, and HTTP/1.0 closes unless told to keep alive.
  if (framing.version >= 11 && !keepAlive) out += "Connection: close\r\n";
  if (framing.version < 11 && keepAlive) out += "Connection: keep-alive\r\n";
  if (!date.empty()) AppendField(out, "Date", date);
  // Server is followed by the blank line that ends the header section, so every other field must
  // be written before it.
  out += "Server: wxhost\r\n\r\n";
  const bool sendBody = !bodiless && !framing.headRequest;
  if (sendBody) out += body;
  // The summary counts body bytes actually sent: 0 for HEAD, 204 and 304, otherwise body.size().
  return {status, sendBody ? body.size() : 0, keepAlive};
}

}  // namespace

ResponseSummary AppendResponse(std::string& out, const platform::packet::ReplyPacket& reply,
                               const ResponseFraming& framing, std::string_view date) {
  // Checked before anything is written, so a rejected status leaves out untouched; 1xx statuses
  // are interim and cannot stand as the answer.
  if (reply.status < 200 || reply.status > 599)
    throw UnusableReply("reply: status " + std::to_string(reply.status) + " is not a final status");
  // Remembered so the catch below can cut away partly written output; out may already hold earlier
  // responses.
  const std::size_t start = out.size();
  try {
    AppendStatusLine(out, framing.version, reply.status);
    // Starts from the client's wish; a module header can only turn keep-alive off, never on.
    bool keepAlive = framing.keepAlive;
    if (!reply.contentType.empty()) {
      CheckValue(reply.contentType);
      AppendField(out, "Content-Type", reply.contentType);
    }
    for (const auto& header : reply.headers) {
      CheckName(header.name);
      CheckValue(header.value);
      // Framing headers are not copied, but a Connection header that holds close still ends the
      // connection after this response.
      if (IsFramingHeader(header.name)) {
        if (boost::beast::iequals(header.name, "Connection") && AsksToClose(header.value))
          keepAlive = false;
        continue;
      }
      AppendField(out, header.name, header.value);
    }
    for (const auto& cookie : reply.cookies) {
      // Cookie names get their own check: '=' would split the name from the value, and ';' or
      // whitespace would start an attribute. Value and attributes are only checked for control
      // characters and are written as given, so name "id", value "7" and attributes "Path=/" give
      // "Set-Cookie: id=7; Path=/".
      if (cookie.name.empty() || cookie.name.find_first_of("=; \t") != std::string::npos)
        throw UnusableReply("reply: cookie name is empty or holds '=', ';' or a space");
      CheckValue(cookie.name);
      CheckValue(cookie.value);
      CheckValue(cookie.attributes);
      out += "Set-Cookie: ";
      out += cookie.name;
      out += '=';
      out += cookie.value;
      if (!cookie.attributes.empty()) {
        out += "; ";
        out += cookie.attributes;
      }
      out += "\r\n";
    }
    return Frame(out, reply.status, reply.body, framing, keepAlive, date);
  } catch (...) {
    // Whatever threw, out is restored to its length at entry before the exception goes on.
    out.resize(start);
    throw;
  }
}

ResponseSummary AppendHostResponse(std::string& out, http::status status,
                                   const ResponseFraming& framing, std::string_view date) {
  // The body is the reason phrase plus a newline, so 413 gives "Payload Too Large\n". Content-Type
  // is written here because Frame writes none.
  const auto code = static_cast<unsigned>(status);
  const std::string_view reason(http::obsolete_reason(status));
  AppendStatusLine(out, framing.version, code);
  out += "Content-Type: text/plain; charset=utf-8\r\n";
  const std::string body = std::string(reason) + "\n";
  return Frame(out, code, body, framing, framing.keepAlive, date);
}

HttpResponse ReadResponse(std::string_view bytes, bool headRequest) {
  // eager(true) lets a single put parse the body together with the header. skip(headRequest) tells
  // the parser that a HEAD response has no body despite its Content-Length.
  http::response_parser<http::string_body> parser;
  parser.eager(true);
  parser.skip(headRequest);
  boost::beast::error_code error;
  const std::size_t used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), error);
  // put_eof marks the end of the input for a message that ends there. An error, an unfinished
  // message or unconsumed bytes mean the input was not exactly one response.
  if (!error && !parser.is_done()) parser.put_eof(error);
  if (error || !parser.is_done() || used != bytes.size())
    throw std::logic_error("not one well-formed response" + (error ? ": " + error.message() : ""));
  return parser.release();
}

HttpResponse ToResponse(const platform::packet::ReplyPacket& reply, const ResponseFraming& framing) {
  std::string bytes;
  // The empty date makes Frame leave Date out; RequestHandler sets Date and Server on the parsed
  // response afterwards.
  AppendResponse(bytes, reply, framing, {});
  return ReadResponse(bytes, framing.headRequest);
}

}  // namespace host
