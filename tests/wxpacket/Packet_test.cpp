/*
 * Tests the packet codec: Encode turns request and reply packets into bytes; DecodeRequest and
 * DecodeReply read them back, either into a fresh packet or into one reused across calls; request
 * views show fields as string views. Malformed input must throw PacketError. The damage cases
 * assume a layout: magic at offset 0, version byte at 4, flag byte at 6, total length at 8, then
 * the first string's length at 12. Each string is length-prefixed and each list has a count.
 */
#include "wxpacket/Packet.h"
#include "tests/support/PacketCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace wxpacket;

// Every field is filled, including a file whose content holds a zero byte, so strings are carried
// by length and not by a terminator.
RequestPacket SampleRequest() {
  RequestPacket r;
  r.method = "POST";
  r.path = "/dir/wxapi.php";
  r.query = "a=1&b=%E4%BD%A0";
  r.protocol = "HTTP/1.1";
  r.remoteAddress = "127.0.0.1";
  r.tls = true;
  r.headers = {{"Host", "example.test"}, {"User-Agent", "curl/7.88"}};
  r.cookies = {{"s", "1"}};
  r.queryFields = {{"a", "1"}, {"b", "\xE4\xBD\xA0"}};
  r.formFields = {{"x", ""}};
  r.files = {{"f", "a.txt", "text/plain", std::string("\0\1\2", 3)}};
  r.body = "x=";
  return r;
}

// Two packets that a thread may decode one after the other: fewer fields of every kind, and more.
RequestPacket SmallerRequest() {
  // Only method, path and one header are set, so each list is shorter than in LargerRequest, or
  // empty.
  RequestPacket r;
  r.method = "GET";
  r.path = "/";
  r.headers = {{"Host", "h"}};
  return r;
}

// Adds a 300-byte query field and a second file on top of every field of SampleRequest.
RequestPacket LargerRequest() {
  RequestPacket r = SampleRequest();
  r.queryFields.push_back({"c", std::string(300, 'c')});
  r.files.push_back({"g", "b.bin", "application/octet-stream", "zz"});
  return r;
}

// One cookie has an empty value, so empty strings inside lists are round-tripped too.
ReplyPacket SampleReply() {
  ReplyPacket r;
  r.status = 404;
  r.contentType = "text/html";
  r.headers = {{"Cache-Control", "no-cache"}};
  r.cookies = {{"s", "", "Max-Age=0; Path=/"}};
  r.body = "gone";
  return r;
}

TEST(Packet, RoundTripsEveryField) {
  const RequestPacket request = SampleRequest();
  EXPECT_EQ(DecodeRequest(Encode(request)), request);
  const ReplyPacket reply = SampleReply();
  EXPECT_EQ(DecodeReply(Encode(reply)), reply);
  // An all-default packet has empty strings and zero counts, and must still survive the round
  // trip.
  EXPECT_EQ(DecodeRequest(Encode(RequestPacket{})), RequestPacket{});
}

// A thread decodes request after request into one packet: nothing of the one before may remain,
// whether the next has more, fewer or no fields of each kind, or failed halfway.
TEST(Packet, DecodingIntoAUsedPacketLeavesNothingOfTheOldOne) {
  const RequestPacket smaller = SmallerRequest();
  const RequestPacket larger = LargerRequest();
  RequestPacket used;
  const RequestPacket* const sequence[] = {&larger, &smaller, &larger, nullptr, &smaller};
  for (const RequestPacket* next : sequence) {
    // Dropping the last byte and rewriting the total at offset 8 to the shorter size passes the
    // header checks. Decoding then fails only at the last field, after earlier fields were already
    // written into `used`.
    if (!next) {  // a packet that fails after its first fields were decoded
      auto bytes = Encode(larger);
      bytes.resize(bytes.size() - 1);
      const std::uint32_t total = static_cast<std::uint32_t>(bytes.size());
      std::memcpy(bytes.data() + 8, &total, 4);
      EXPECT_THROW(DecodeRequest(bytes, used), PacketError);
      continue;
    }
    // Comparing whole packets catches any list entry left over from the larger packet decoded
    // before.
    DecodeRequest(Encode(*next), used);
    EXPECT_EQ(used, *next);
  }
}

// The same for the replies a thread decodes one after another.
TEST(Packet, DecodingAReplyIntoAUsedPacketLeavesNothingOfTheOldOne) {
  ReplyPacket smaller;
  smaller.contentType = "text/plain";
  smaller.body = "ok";
  ReplyPacket larger = SampleReply();
  larger.headers.push_back({"X-Long", std::string(300, 'x')});
  larger.cookies.push_back({"t", "2", ""});
  ReplyPacket used;
  const ReplyPacket* const sequence[] = {&larger, &smaller, &larger, nullptr, &smaller};
  for (const ReplyPacket* next : sequence) {
    if (!next) {  // a packet that fails after its first fields were decoded
      auto bytes = Encode(larger);
      bytes.resize(bytes.size() - 1);
      const std::uint32_t total = static_cast<std::uint32_t>(bytes.size());
      std::memcpy(bytes.data() + 8, &total, 4);
      EXPECT_THROW(DecodeReply(bytes, used), PacketError);
      continue;
    }
    DecodeReply(Encode(*next), used);
    EXPECT_EQ(used, *next);
  }
}

// Bytes past the total in the header are not read, unlike the case "trailing bytes inside total".
TEST(Packet, DecodesFromALargerBuffer) {
  auto bytes = Encode(SampleRequest());
  bytes.resize(bytes.size() + 100, 0xEE);
  EXPECT_EQ(DecodeRequest(bytes), SampleRequest());
}

// The buffer is one byte short of EncodedSize, and the error text must contain the size actually
// needed.
TEST(Packet, EncodeRefusesTooSmallBufferAndSaysWhatItNeeds) {
  const ReplyPacket reply = SampleReply();
  std::vector<std::uint8_t> small(EncodedSize(reply) - 1);
  try {
    Encode(reply, small);
    FAIL() << "no error";
  } catch (const PacketError& e) {
    EXPECT_NE(std::string(e.what()).find(std::to_string(EncodedSize(reply))), std::string::npos);
  }
}

// Writes v's four bytes in host order at offset `at`; `b` must hold at least at + 4 bytes.
void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  std::memcpy(b.data() + at, &v, 4);
}

TEST(Packet, RejectsMalformedPackets) {
  const auto good = Encode(SampleRequest());
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  };
  // "string length one too many" sets the first string's length to 5, one more than the 4 bytes of
  // "POST".
  const Case cases[] = {
      {"empty", [](auto& b) { b.clear(); }},
      {"header only, cut", [](auto& b) { b.resize(7); }},
      {"wrong magic", [](auto& b) { b[0] ^= 1; }},
      {"reply magic", [](auto& b) { PutU32(b, 0, kReplyMagic); }},
      {"unknown version", [](auto& b) { b[4] = 2; }},
      {"unknown flag", [](auto& b) { b[6] |= 2; }},
      {"total past buffer", [](auto& b) { PutU32(b, 8, static_cast<std::uint32_t>(b.size() + 1)); }},
      {"total below header", [](auto& b) { PutU32(b, 8, 3); }},
      {"total cuts last field", [](auto& b) { PutU32(b, 8, static_cast<std::uint32_t>(b.size() - 1)); }},
      {"trailing bytes inside total",
       [](auto& b) {
         // The extra byte lies inside the new total but after the last field, so the fields end
         // before the total does.
         b.push_back(0);
         PutU32(b, 8, static_cast<std::uint32_t>(b.size()));
       }},
      {"string length huge", [](auto& b) { PutU32(b, 12, 0xFFFFFFFF); }},
      {"string length one too many", [](auto& b) { PutU32(b, 12, 5); }},
      {"truncated buffer", [](auto& b) { b.resize(b.size() / 2); }},
  };
  // Each case damages its own copy of the good encoding.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = good;
    c.damage(bytes);
    EXPECT_THROW(DecodeRequest(bytes), PacketError);
  }
}

TEST(Packet, RejectsCountsThePacketCannotBack) {
  RequestPacket r;
  // Five empty strings put the first count at offset 32. A count of 0x40000000 has far too few
  // bytes behind it to hold that many entries.
  auto bytes = Encode(r);
  // Offset of the header count: header (12) + five empty strings (5 * 4).
  PutU32(bytes, 12 + 20, 0x40000000);
  EXPECT_THROW(DecodeRequest(bytes), PacketError);
}

// The fields that views show, copied into a packet to compare; each view must lie in `bytes`,
// when they are given.
RequestPacket CopyOfView(const RequestView& v, const std::vector<std::uint8_t>* bytes = nullptr) {
  // Each non-empty view must point inside `bytes`, which proves it is a view into the buffer and
  // not a copy. Empty views are not checked.
  const auto copy = [&](std::string_view s) {
    if (bytes && !s.empty()) {
      const auto* begin = reinterpret_cast<const char*>(bytes->data());
      EXPECT_TRUE(s.data() >= begin && s.data() + s.size() <= begin + bytes->size()) << s;
    }
    return std::string(s);
  };
  const auto copyPairs = [&](const std::vector<PairView>& views) {
    std::vector<Pair> pairs;
    for (const auto& p : views) pairs.push_back({copy(p.name), copy(p.value)});
    return pairs;
  };
  RequestPacket r;
  r.method = copy(v.method);
  r.path = copy(v.path);
  r.query = copy(v.query);
  r.protocol = copy(v.protocol);
  r.remoteAddress = copy(v.remoteAddress);
  r.tls = v.tls;
  r.headers = copyPairs(v.headers);
  r.cookies = copyPairs(v.cookies);
  r.queryFields = copyPairs(v.queryFields);
  r.formFields = copyPairs(v.formFields);
  for (const auto& f : v.files)
    r.files.push_back({copy(f.field), copy(f.fileName), copy(f.contentType), copy(f.content)});
  r.body = copy(v.body);
  return r;
}

// Views decoded from the bytes, one request after another into the same lists, show exactly the
// fields of each; a malformed packet is refused as the owning decoder refuses it.
TEST(Packet, ViewsShowTheFieldsOfEachPacketInTurn) {
  const RequestPacket smaller = SmallerRequest();
  const RequestPacket larger = LargerRequest();
  const RequestPacket sample = SampleRequest();
  RequestView used;
  // The null entry decodes a cut packet between two good ones, as in the owning decoder's test.
  const RequestPacket* const sequence[] = {&larger, &smaller, &larger, nullptr, &smaller, &sample};
  for (const RequestPacket* next : sequence) {
    if (!next) {
      auto bytes = Encode(larger);
      bytes.resize(bytes.size() - 1);
      PutU32(bytes, 8, static_cast<std::uint32_t>(bytes.size()));
      EXPECT_THROW(DecodeRequest(bytes, used), PacketError);
      continue;
    }
    auto bytes = Encode(*next);
    // Ten trailing 0xEE bytes check that views end at their field's length, not at the buffer's
    // end.
    bytes.resize(bytes.size() + 10, 0xEE);
    DecodeRequest(bytes, used);
    EXPECT_EQ(CopyOfView(used, &bytes), *next);
  }
}

TEST(Packet, ViewsOfAPacketShowItsFields) {
  RequestPacket larger = SampleRequest();
  larger.headers.push_back({"Accept", "*/*"});
  RequestView view;
  for (const RequestPacket& packet : {larger, SampleRequest(), RequestPacket{}}) {
    // The views point into the packet's own strings, as checked on `path` below.
    ViewRequest(packet, view);
    EXPECT_EQ(CopyOfView(view), packet);
    EXPECT_EQ(view.path.data(), packet.path.data()) << "a view, not a copy";
    // Encoded from the views, it is the packet's own encoding.
    EXPECT_EQ(EncodedSize(view), EncodedSize(packet));
    std::vector<std::uint8_t> fromViews(EncodedSize(view));
    // Encode over views returns the count of bytes it wrote, which must equal the size it asked
    // for.
    EXPECT_EQ(Encode(view, fromViews), fromViews.size());
    EXPECT_EQ(fromViews, Encode(packet));
  }
}

TEST(Packet, ErrorMessageIsCutToFitOnACharacterBoundary) {
  // With a span of `size` bytes, 4 go to something other than text. Size 5 leaves room for "x";
  // sizes 6 and 7 cannot hold the 3-byte character, so it is left out whole; size 8 holds 4 bytes.
  const std::string message = "x\xE4\xBD\xA0y";  // 1 + 3 + 1 bytes
  struct Case {
    std::size_t size;
    std::string expected;
  };
  const Case cases[] = {{0, ""}, {3, ""}, {4, ""}, {5, "x"}, {6, "x"}, {7, "x"}, {8, "x\xE4\xBD\xA0"},
                        {9, message}, {64, message}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // Eight 0xEE guard bytes after the span reveal any write past it.
    std::vector<std::uint8_t> buffer(c.size + 8, 0xEE);
    const std::size_t written = WriteErrorMessage(std::span(buffer.data(), c.size), message);
    EXPECT_LE(written, c.size);
    for (std::size_t i = c.size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "overrun";
    // Below 4 bytes there is no room for a message to read back, so only the absence of an overrun
    // is checked.
    if (c.size >= 4) EXPECT_EQ(ReadErrorMessage(std::span(buffer.data(), c.size)), c.expected);
  }
}

}  // namespace
