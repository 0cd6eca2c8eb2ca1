/*
 * Encodes and decodes the request and reply packets: a 12-byte header (magic, version, flags,
 * total length) followed by length-prefixed fields. RequestFields and ReplyFields list each kind's
 * fields once. They run with a Sizer to total the size, with a Writer to encode, and with a Reader
 * to decode. Encoding must size first, because Writer writes without bounds checks. Reader checks
 * every read against the packet's stated length and throws PacketError, and decoding fails unless
 * every body byte is consumed. Error messages use a separate length-prefixed form.
 */
#include "wxpacket/Packet.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace wxpacket {
namespace {

// The stated total counts these 12 bytes as well, so a packet with no fields would state 12.
constexpr std::size_t kHeaderSize = 4 + 2 + 2 + 4;
// Both each string's length and the whole packet's total are held to this largest 32-bit count.
constexpr std::size_t kMaxField = std::numeric_limits<std::uint32_t>::max();

// Writes little-endian fields into a fixed span; the caller has checked the total size.
class Writer {
 public:
  explicit Writer(std::span<std::uint8_t> out) : out_(out) {}
  void U16(std::uint16_t v) { Raw(&v, 2); }
  void U32(std::uint32_t v) { Raw(&v, 4); }
  void Str(std::string_view s) {
    // A string is its 32-bit byte count followed by its raw bytes, with no terminator, so "abc"
    // takes 7 bytes. The cast is exact because StrSize has already rejected longer strings while
    // sizing.
    U32(static_cast<std::uint32_t>(s.size()));
    Raw(s.data(), s.size());
  }
  template <class PairList>
  void Pairs(const PairList& pairs) {
    U32(static_cast<std::uint32_t>(pairs.size()));
    for (const auto& p : pairs) {
      Str(p.name);
      Str(p.value);
    }
  }
  // minEntry is ignored here; only Reader uses it, to bound the count it reads.
  template <class Entries, class EachEntry>
  void List(const Entries& entries, std::size_t /*minEntry*/, EachEntry each) {
    U32(static_cast<std::uint32_t>(entries.size()));
    for (const auto& entry : entries) each(entry);
  }
  std::size_t Position() const { return pos_; }

 private:
  void Raw(const void* data, std::size_t n) {
    // The host ABI is little-endian; this code only builds for little-endian targets.
    static_assert(std::endian::native == std::endian::little);
    // The copy is skipped for zero bytes, where an empty string's data pointer may be null.
    if (n) std::memcpy(out_.data() + pos_, data, n);
    pos_ += n;
  }
  std::span<std::uint8_t> out_;
  std::size_t pos_ = 0;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
  std::uint16_t U16() {
    std::uint16_t v;
    Raw(&v, 2);
    return v;
  }
  std::uint32_t U32() {
    std::uint32_t v;
    Raw(&v, 4);
    return v;
  }
  // This overload lets the field templates call fields.U32(r.status) on a Reader just as on a
  // Sizer or Writer.
  void U32(std::uint32_t& out) { out = U32(); }
  std::string Str() {
    std::string s;
    Str(s);
    return s;
  }
  void Str(std::string& out) {
    const std::uint32_t n = U32();
    Need(n);
    out.assign(reinterpret_cast<const char*>(in_.data() + pos_), n);
    pos_ += n;
  }
  void Str(std::string_view& out) {
    const std::uint32_t n = U32();
    Need(n);
    // The view points into `in`, so it is valid only while those bytes are.
    out = std::string_view(reinterpret_cast<const char*>(in_.data() + pos_), n);
    pos_ += n;
  }
  // A count of entries each at least `minEntry` bytes long: bounded by what remains, so a
  // hostile count cannot make us reserve memory the packet does not back.
  std::uint32_t Count(std::size_t minEntry) {
    const std::uint32_t n = U32();
    // For example, with 20 bytes remaining and minEntry 8, at most 2 entries fit, so a count of 3
    // throws.
    if (n > Remaining() / minEntry) throw PacketError("packet: count exceeds packet size");
    return n;
  }
  template <class PairList>
  void Pairs(PairList& pairs) {
    // 8 bytes is the smallest pair: two empty strings, each just its 4-byte length.
    pairs.resize(Count(8));
    for (auto& p : pairs) {
      Str(p.name);
      Str(p.value);
    }
  }
  // Resizes `entries` to the count read (keeping the memory of those it had) and reads each.
  template <class Entries, class EachEntry>
  void List(Entries& entries, std::size_t minEntry, EachEntry each) {
    entries.resize(Count(minEntry));
    for (auto& entry : entries) each(entry);
  }
  // pos_ only advances after Need, so it never passes in_.size() and this never wraps.
  std::size_t Remaining() const { return in_.size() - pos_; }
  std::size_t Position() const { return pos_; }

 private:
  void Need(std::size_t n) const {
    if (n > Remaining()) throw PacketError("packet: field runs past the end of the packet");
  }
  void Raw(void* out, std::size_t n) {
    Need(n);
    std::memcpy(out, in_.data() + pos_, n);
    pos_ += n;
  }
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
};

std::size_t StrSize(std::string_view s) {
  if (s.size() > kMaxField) throw PacketError("packet: field longer than 4 GiB");
  return 4 + s.size();
}

// Adds up the encoded size of the fields it is shown.
class Sizer {
 public:
  void U32(std::uint32_t) { size_ += 4; }
  void Str(std::string_view s) { size_ += StrSize(s); }
  template <class PairList>
  void Pairs(const PairList& pairs) {
    // These 4 bytes are the pair count, which is written even for an empty list.
    size_ += 4;
    for (const auto& p : pairs) size_ += StrSize(p.name) + StrSize(p.value);
  }
  template <class Entries, class EachEntry>
  void List(const Entries& entries, std::size_t /*minEntry*/, EachEntry each) {
    // The `each` callbacks capture this same Sizer, so each entry's strings add to size_ through
    // Str.
    size_ += 4;
    for (const auto& entry : entries) each(entry);
  }
  std::size_t Size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

// The fields after the header, in their order in the format; `fields` is a Sizer, Writer or
// Reader, so that the size, the encoding and the decoding cannot disagree. The TLS flag is in
// the header. The second argument of List is the fewest bytes one entry takes.
template <class Request, class Fields>
void RequestFields(Request& r, Fields& fields) {
  fields.Str(r.method);
  fields.Str(r.path);
  fields.Str(r.query);
  fields.Str(r.protocol);
  fields.Str(r.remoteAddress);
  fields.Pairs(r.headers);
  fields.Pairs(r.cookies);
  fields.Pairs(r.queryFields);
  fields.Pairs(r.formFields);
  // 16 is four empty strings' length fields. The lambda uses the same `fields` object, so it
  // sizes, writes or reads each file's four strings in this order.
  fields.List(r.files, 16, [&](auto& f) {
    fields.Str(f.field);
    fields.Str(f.fileName);
    fields.Str(f.contentType);
    fields.Str(f.content);
  });
  fields.Str(r.body);
}

template <class Reply, class Fields>
void ReplyFields(Reply& r, Fields& fields) {
  fields.U32(r.status);
  fields.Str(r.contentType);
  fields.Pairs(r.headers);
  // 12 is three empty strings' length fields.
  fields.List(r.cookies, 12, [&](auto& c) {
    fields.Str(c.name);
    fields.Str(c.value);
    fields.Str(c.attributes);
  });
  fields.Str(r.body);
}

// Checked after the header is added: fields totalling kMaxField - 11 bytes still throw here.
std::size_t CheckTotal(std::size_t total) {
  if (total > kMaxField) throw PacketError("packet: larger than 4 GiB");
  return total;
}

void WriteHeader(Writer& w, std::uint32_t magic, std::uint16_t flags, std::size_t total) {
  w.U32(magic);
  w.U16(kVersion);
  w.U16(flags);
  // The cast is exact because CheckTotal has already bounded total.
  w.U32(static_cast<std::uint32_t>(total));
}

void CheckRoom(std::size_t need, std::size_t have, const char* what) {
  if (need > have)
    throw PacketError(std::string(what) + " needs " + std::to_string(need) +
                      " bytes, the buffer holds " + std::to_string(have));
}

// Reads the common header and returns a reader over exactly the packet's stated length.
Reader OpenPacket(std::span<const std::uint8_t> in, std::uint32_t magic, std::uint16_t& flags) {
  Reader header(in);
  // Each header read goes through Need, so a buffer shorter than 12 bytes throws instead of being
  // read past its end.
  if (header.U32() != magic) throw PacketError("packet: wrong magic number");
  if (header.U16() != kVersion) throw PacketError("packet: unsupported version");
  flags = header.U16();
  const std::uint32_t total = header.U32();
  // Bytes past the stated total are left alone. With a 100-byte `in` and a total of 40, the body
  // reader sees exactly 28 bytes.
  if (total < kHeaderSize || total > in.size())
    throw PacketError("packet: stated length does not fit the buffer");
  Reader body(in.subspan(kHeaderSize, total - kHeaderSize));
  return body;
}

void ExpectEnd(const Reader& r) {
  if (r.Remaining() != 0) throw PacketError("packet: trailing bytes after the last field");
}

}  // namespace

namespace {

template <class Request>
std::size_t RequestSize(const Request& r) {
  Sizer sizer;
  RequestFields(r, sizer);
  return CheckTotal(kHeaderSize + sizer.Size());
}

template <class Request>
std::size_t EncodeRequest(const Request& r, std::span<std::uint8_t> out) {
  // The whole size is known and checked against `out` before the first byte is written.
  const std::size_t total = RequestSize(r);
  CheckRoom(total, out.size(), "request packet");
  Writer w(out);
  WriteHeader(w, kRequestMagic, r.tls ? kFlagTls : 0, total);
  RequestFields(r, w);
  return w.Position();
}

}  // namespace

std::size_t EncodedSize(const RequestPacket& r) { return RequestSize(r); }

std::size_t EncodedSize(const RequestView& r) { return RequestSize(r); }

std::size_t EncodedSize(const ReplyPacket& r) {
  Sizer sizer;
  ReplyFields(r, sizer);
  return CheckTotal(kHeaderSize + sizer.Size());
}

std::size_t Encode(const RequestPacket& r, std::span<std::uint8_t> out) {
  return EncodeRequest(r, out);
}

std::size_t Encode(const RequestView& r, std::span<std::uint8_t> out) {
  return EncodeRequest(r, out);
}

std::size_t Encode(const ReplyPacket& r, std::span<std::uint8_t> out) {
  const std::size_t total = EncodedSize(r);
  CheckRoom(total, out.size(), "reply");
  Writer w(out);
  WriteHeader(w, kReplyMagic, 0, total);
  ReplyFields(r, w);
  return w.Position();
}

namespace {

template <class Request>
void DecodeRequestInto(std::span<const std::uint8_t> in, Request& r) {
  std::uint16_t flags = 0;
  Reader rd = OpenPacket(in, kRequestMagic, flags);
  // TLS is the only request flag, so any other set bit is rejected.
  if (flags & ~kFlagTls) throw PacketError("packet: unknown flags");
  r.tls = (flags & kFlagTls) != 0;
  // For a RequestView, the decoded strings are views into `in`, not copies.
  RequestFields(r, rd);
  ExpectEnd(rd);
}

}  // namespace

void DecodeRequest(std::span<const std::uint8_t> in, RequestPacket& r) { DecodeRequestInto(in, r); }

void DecodeRequest(std::span<const std::uint8_t> in, RequestView& r) { DecodeRequestInto(in, r); }

void ViewRequest(const RequestPacket& packet, RequestView& out) {
  // clear() keeps the vector's capacity, so reusing `out` for one request after another avoids new
  // allocations once it has grown.
  const auto viewPairs = [](const std::vector<Pair>& pairs, std::vector<PairView>& views) {
    views.clear();
    for (const auto& p : pairs) views.push_back({p.name, p.value});
  };
  out.method = packet.method;
  out.path = packet.path;
  out.query = packet.query;
  out.protocol = packet.protocol;
  out.remoteAddress = packet.remoteAddress;
  out.tls = packet.tls;
  viewPairs(packet.headers, out.headers);
  viewPairs(packet.cookies, out.cookies);
  viewPairs(packet.queryFields, out.queryFields);
  viewPairs(packet.formFields, out.formFields);
  out.files.clear();
  for (const auto& f : packet.files) out.files.push_back({f.field, f.fileName, f.contentType, f.content});
  out.body = packet.body;
}

void DecodeReply(std::span<const std::uint8_t> in, ReplyPacket& r) {
  std::uint16_t flags = 0;
  Reader rd = OpenPacket(in, kReplyMagic, flags);
  // Replies define no flags, so any nonzero value is rejected.
  if (flags != 0) throw PacketError("packet: unknown flags");
  ReplyFields(r, rd);
  ExpectEnd(rd);
}

std::size_t WriteErrorMessage(std::span<std::uint8_t> out, std::string_view message) {
  // Without room for the 4-byte length, nothing is written.
  if (out.size() < 4) return 0;
  std::size_t n = std::min(message.size(), out.size() - 4);
  // Cut on a character boundary so the message stays valid UTF-8.
  if (n < message.size())
    while (n > 0 && (static_cast<unsigned char>(message[n]) & 0xC0) == 0x80) --n;
  // Example: an 8-byte `out` leaves 4 bytes for text. If a 6-byte message has a three-byte
  // character at bytes 2 to 4, n starts at 4 (a continuation byte) and backs up to 2, so the
  // function writes a length of 2 and two bytes, returning 6.
  const auto length = static_cast<std::uint32_t>(n);
  // The length field is written in the same native little-endian order as Writer's fields.
  std::memcpy(out.data(), &length, 4);
  if (n) std::memcpy(out.data() + 4, message.data(), n);
  return 4 + n;
}

std::string ReadErrorMessage(std::span<const std::uint8_t> in) {
  // This reads a length and the bytes it counts; a length larger than `in` throws PacketError, and
  // bytes after the message are ignored.
  Reader rd(in);
  return rd.Str();
}

}  // namespace wxpacket
