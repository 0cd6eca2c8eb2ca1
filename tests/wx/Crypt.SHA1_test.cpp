#include "wx/Crypt.SHA1.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

using wx::SHA1Engine;
using wx::TSHA1Context;
using wx::TSHA1Digest;

// ---- Reading the NIST SHAVS response files ----

std::string HexToBytes(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string Utf16ToAscii(const std::u16string& text) {
  std::string ascii;
  for (char16_t c : text) ascii.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return ascii;
}

// Lines of the form "Name = value", with the files' CR LF endings stripped; comments and
// section headers such as "[L = 20]" are left out.
std::vector<std::pair<std::string, std::string>> ReadAssignments(const std::string& fileName) {
  std::ifstream in(std::string(WX_TEST_DATA_DIR) + "/" + fileName);
  EXPECT_TRUE(in) << "cannot open " << fileName;
  std::vector<std::pair<std::string, std::string>> assignments;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    const std::size_t equals = line.find(" = ");
    if (line.empty() || line[0] == '#' || line[0] == '[' || equals == std::string::npos) continue;
    assignments.emplace_back(line.substr(0, equals), line.substr(equals + 3));
  }
  return assignments;
}

struct MessageVector {
  std::size_t bitLength;
  std::string message;
  std::string digestHex;
};

std::vector<MessageVector> LoadMessageVectors(const std::string& fileName) {
  std::vector<MessageVector> vectors;
  MessageVector current{};
  for (const auto& [name, value] : ReadAssignments(fileName)) {
    if (name == "Len") {
      current = MessageVector{std::stoul(value), {}, {}};
    } else if (name == "Msg") {
      // A zero-length message is written as "00".
      current.message = HexToBytes(value).substr(0, current.bitLength / 8);
    } else if (name == "MD") {
      current.digestHex = value;
      vectors.push_back(current);
    }
  }
  return vectors;
}

std::vector<MessageVector> AllMessageVectors() {
  std::vector<MessageVector> vectors = LoadMessageVectors("SHA1ShortMsg.rsp");
  const std::vector<MessageVector> longVectors = LoadMessageVectors("SHA1LongMsg.rsp");
  vectors.insert(vectors.end(), longVectors.begin(), longVectors.end());
  return vectors;
}

const MessageVector* FindByByteLength(const std::vector<MessageVector>& vectors, std::size_t bytes) {
  for (const MessageVector& v : vectors) {
    if (v.bitLength == 8 * bytes) return &v;
  }
  return nullptr;
}

std::string HexOf(const TSHA1Digest& digest) { return Utf16ToAscii(wx::DigestToHex(digest)); }

// ---- Every test below runs once per compression engine ----

}  // namespace

namespace wx {
// Names the engine in test output instead of its bytes.
void PrintTo(SHA1Engine engine, std::ostream* out) {
  *out << (engine == SHA1Engine::ShaNi ? "ShaNi" : "Portable");
}
}  // namespace wx

namespace {

class SHA1OnEachEngine : public testing::TestWithParam<SHA1Engine> {
 protected:
  void SetUp() override {
    if (!wx::SHA1EngineAvailable(GetParam())) {
      GTEST_SKIP() << "this processor lacks the SHA extensions (cpuid leaf 7 ebx bit 29, SSE4.1, "
                      "SSSE3): the hardware compression step cannot run here";
    }
    wx::SHA1SelectEngine(GetParam());
  }
  void TearDown() override { wx::SHA1SelectEngine(wx::SHA1BestEngine()); }
};

std::string EngineName(const testing::TestParamInfo<SHA1Engine>& info) {
  return info.param == SHA1Engine::ShaNi ? "ShaNi" : "Portable";
}

INSTANTIATE_TEST_SUITE_P(Engines, SHA1OnEachEngine, testing::Values(SHA1Engine::Portable, SHA1Engine::ShaNi),
                         EngineName);

// Every ShortMsg and LongMsg vector, in one Update (SHA1Hex) and in uneven pieces that start and
// end at every kind of buffer position.
TEST_P(SHA1OnEachEngine, MatchesEveryNistMessageVector) {
  const std::vector<MessageVector> vectors = AllMessageVectors();
  ASSERT_EQ(vectors.size(), 65u + 64u);
  const std::uint32_t pieceSizes[] = {1, 63, 64, 65, 7, 128, 3};
  for (const MessageVector& v : vectors) {
    SCOPED_TRACE("Len = " + std::to_string(v.bitLength));
    ASSERT_EQ(v.message.size() * 8, v.bitLength);
    EXPECT_EQ(Utf16ToAscii(wx::SHA1Hex(v.message)), v.digestHex);

    TSHA1Context ctx;
    wx::SHA1Init(ctx);
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < v.message.size(); ++i) {
      const std::uint32_t piece = std::min<std::uint32_t>(pieceSizes[i % std::size(pieceSizes)],
                                                          static_cast<std::uint32_t>(v.message.size() - offset));
      wx::SHA1Update(ctx, v.message.data() + offset, piece);
      offset += piece;
    }
    EXPECT_EQ(HexOf(wx::SHA1Final(ctx)), v.digestHex);
  }
}

TEST_P(SHA1OnEachEngine, PassesNistMonteCarloTest) {
  const auto assignments = ReadAssignments("SHA1Monte.rsp");
  ASSERT_FALSE(assignments.empty());
  ASSERT_EQ(assignments.front().first, "Seed");
  std::string seed = HexToBytes(assignments.front().second);
  int checkpoints = 0;
  for (std::size_t k = 1; k + 1 < assignments.size(); k += 2) {
    ASSERT_EQ(assignments[k].first, "COUNT");
    ASSERT_EQ(assignments[k + 1].first, "MD");
    std::string md[3] = {seed, seed, seed};
    for (int i = 3; i < 1003; ++i) {
      const TSHA1Digest next = wx::SHA1Digest(md[0] + md[1] + md[2]);
      md[0] = std::move(md[1]);
      md[1] = std::move(md[2]);
      md[2].assign(next.begin(), next.end());
    }
    seed = md[2];
    EXPECT_EQ(seed, HexToBytes(assignments[k + 1].second)) << "COUNT = " << assignments[k].second;
    ++checkpoints;
  }
  EXPECT_EQ(checkpoints, 100);
}

// Known digests: the FIPS 180 examples, and inputs at the padding boundaries. Digests of lengths
// that the NIST files lack come from an independent implementation.
TEST_P(SHA1OnEachEngine, MatchesKnownDigestsAtPaddingBoundaries) {
  std::string highBytes;
  for (int b = 0x80; b <= 0xFF; ++b) highBytes.push_back(static_cast<char>(b));
  struct Case {
    std::string message;
    const char* digestHex;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrs"
       "tnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      // 128 bytes 0x80..0xFF: two whole blocks, and bytes that a signed char would sign-extend.
      {highBytes, "87f0c35852e65ad707f37c05fb03dc6e68aa4fbf"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.message.size()));
    EXPECT_EQ(wx::SHA1Hex(c.message), std::u16string(c.digestHex, c.digestHex + 40));
  }

  // 55 bytes: padding and length fit the last block; 56 and 63: they spill into another block;
  // 64 and 128: whole blocks, the final step starts from an empty buffer.
  const std::vector<MessageVector> vectors = LoadMessageVectors("SHA1ShortMsg.rsp");
  for (std::size_t length : {55u, 56u, 63u, 64u}) {
    const MessageVector* v = FindByByteLength(vectors, length);
    ASSERT_NE(v, nullptr) << length;
    EXPECT_EQ(Utf16ToAscii(wx::SHA1Hex(v->message)), v->digestHex) << length;
  }
  for (const std::string& wholeBlocks : {FindByByteLength(vectors, 64)->message, highBytes}) {
    TSHA1Context ctx;
    wx::SHA1Init(ctx);
    wx::SHA1Update(ctx, wholeBlocks.data(), static_cast<std::uint32_t>(wholeBlocks.size()));
    EXPECT_EQ(ctx.countLow, wholeBlocks.size());
    EXPECT_EQ(ctx.countLow % 64, 0u);
  }
}

// The textbook message schedule of one block, written independently of the unit.
std::array<std::uint32_t, 80> TextbookSchedule(const std::array<std::uint8_t, 64>& block) {
  std::array<std::uint32_t, 80> w{};
  for (int t = 0; t < 16; ++t) {
    w[t] = std::uint32_t{block[4 * t]} << 24 | std::uint32_t{block[4 * t + 1]} << 16 |
           std::uint32_t{block[4 * t + 2]} << 8 | std::uint32_t{block[4 * t + 3]};
  }
  for (int t = 16; t < 80; ++t) w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  return w;
}

TEST_P(SHA1OnEachEngine, KeepsTheFullScheduleOfTheLastBlock) {
  // "abc" padded by hand: 0x80 after the message, bit length 24 in the last byte.
  std::array<std::uint8_t, 64> abcBlock{};
  abcBlock[0] = 'a';
  abcBlock[1] = 'b';
  abcBlock[2] = 'c';
  abcBlock[3] = 0x80;
  abcBlock[63] = 24;
  // A block with every word different and every byte value class, to catch lane or byte order slips.
  std::array<std::uint8_t, 64> mixedBlock{};
  for (std::size_t i = 0; i < 64; ++i) mixedBlock[i] = static_cast<std::uint8_t>(i * 37 + 11);

  for (const auto& block : {abcBlock, mixedBlock}) {
    TSHA1Context ctx;
    wx::SHA1Init(ctx);
    ctx.schedule.fill(0xDEADBEEF);
    ctx.buffer = block;
    wx::SHA1Transform(ctx);
    EXPECT_EQ(ctx.schedule, TextbookSchedule(block));
  }

  // One compression of the padded "abc" block is the whole FIPS example: the state is the digest.
  TSHA1Context ctx;
  wx::SHA1Init(ctx);
  ctx.buffer = abcBlock;
  wx::SHA1Transform(ctx);
  const std::array<std::uint32_t, 5> abcDigestWords = {0xa9993e36u, 0x4706816au, 0xba3e2571u, 0x7850c26cu,
                                                       0x9cd0d89du};
  EXPECT_EQ(ctx.state, abcDigestWords);
}

// Finishes a copy of `ctx` with padding built from a 64-bit byte count, the way FIPS 180-4 states it.
TSHA1Digest FinishWithTextbookPadding(TSHA1Context ctx, std::uint64_t totalBytes) {
  std::size_t index = totalBytes % 64;
  ctx.buffer[index++] = 0x80;
  std::fill(ctx.buffer.begin() + static_cast<std::ptrdiff_t>(index), ctx.buffer.end(), 0);
  if (index > 56) {
    wx::SHA1Transform(ctx);
    ctx.buffer.fill(0);
  }
  const std::uint64_t bits = totalBytes * 8;
  for (int i = 0; i < 8; ++i) ctx.buffer[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  wx::SHA1Transform(ctx);
  TSHA1Digest digest;
  for (int i = 0; i < 20; ++i) digest[i] = static_cast<std::uint8_t>(ctx.state[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

// A context that has already absorbed close to 4 GiB: Update carries into countHigh and Final
// encodes the full 64-bit bit length.
TEST_P(SHA1OnEachEngine, CarriesTheByteCountIntoCountHigh) {
  struct Case {
    std::uint32_t countHighBefore;
    std::uint32_t countLowBefore;
    std::uint32_t length;
    std::uint32_t countHighAfter;
    std::uint32_t countLowAfter;
  };
  const Case cases[] = {
      {0, 0xFFFFFFF0u, 32, 1, 0x10},        // wraps mid-block; padding fits the last block
      {0, 0xFFFFFFC0u, 64, 1, 0},           // wraps exactly at a block boundary
      {0, 0xFFFFFFFFu, 1, 1, 0},            // wraps on the last possible byte
      {0, 0xFFFFFFC4u, 120, 1, 0x3C},       // wraps; padding spills into another block
      {0, 0xE0000000u, 5, 0, 0xE0000005u},  // no wrap, but countLow's top bits reach the high word
      {5, 0x00000007u, 70, 5, 0x4D},        // countHigh already set
  };
  std::string data;
  for (int i = 0; i < 200; ++i) data.push_back(static_cast<char>(0xF3 - i));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.countHighBefore << ":" << c.countLowBefore << " + " << c.length);
    TSHA1Context ctx;
    wx::SHA1Init(ctx);
    ctx.countHigh = c.countHighBefore;
    ctx.countLow = c.countLowBefore;
    ctx.buffer.fill(0x5A);  // stands for the bytes already absorbed into the partial block
    wx::SHA1Update(ctx, data.data(), c.length);
    EXPECT_EQ(ctx.countHigh, c.countHighAfter);
    EXPECT_EQ(ctx.countLow, c.countLowAfter);

    const std::uint64_t totalBytes = (std::uint64_t{c.countHighBefore} << 32) + c.countLowBefore + c.length;
    const TSHA1Digest expected = FinishWithTextbookPadding(ctx, totalBytes);
    EXPECT_EQ(HexOf(wx::SHA1Final(ctx)), HexOf(expected));
  }
}

TEST_P(SHA1OnEachEngine, FinalLeavesOnlyZeroBytesInTheContext) {
  for (const std::string& message : {std::string("abc"), std::string(100, '\xC7'), std::string(64, 'x')}) {
    TSHA1Context ctx;
    std::memset(&ctx, 0xA5, sizeof ctx);
    wx::SHA1Init(ctx);
    wx::SHA1Update(ctx, message.data(), static_cast<std::uint32_t>(message.size()));
    const TSHA1Digest digest = wx::SHA1Final(ctx);
    EXPECT_EQ(digest, wx::SHA1Digest(message));
    unsigned char raw[sizeof ctx];
    std::memcpy(raw, &ctx, sizeof ctx);
    for (std::size_t i = 0; i < sizeof ctx; ++i) ASSERT_EQ(raw[i], 0) << "byte " << i << " of " << sizeof ctx;
  }
}

// ---- Independent of the engine ----

TEST(DigestToHex, WritesEveryNibbleHighFirstInLowercase) {
  const TSHA1Digest digest = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc,
                              0xba, 0x98, 0x76, 0x54, 0x32, 0x10, 0x00, 0x0f, 0xf0, 0xff};
  EXPECT_EQ(wx::DigestToHex(digest), u"0123456789abcdeffedcba9876543210000ff0ff");
}

// Every byte value at every place of the digest, against the C library's own hex form.
TEST(DigestToHex, WritesEveryByteValueAtEveryPlace) {
  for (unsigned first = 0; first < 256; ++first) {
    TSHA1Digest digest;
    std::string expected;
    for (std::size_t i = 0; i < digest.size(); ++i) {
      digest[i] = static_cast<std::uint8_t>(first + 13 * i);
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02x", unsigned{digest[i]});
      expected += digits;
    }
    const wx::TSHA1Hex hex = wx::DigestToHexArray(digest);
    EXPECT_EQ(std::string(hex.begin(), hex.end()), expected) << first;
  }
}

TEST(SHA1Engines, PortableIsAlwaysAvailableAndBestIsAvailable) {
  EXPECT_TRUE(wx::SHA1EngineAvailable(SHA1Engine::Portable));
  EXPECT_TRUE(wx::SHA1EngineAvailable(wx::SHA1BestEngine()));
  if (!wx::SHA1EngineAvailable(SHA1Engine::ShaNi)) {
    EXPECT_THROW(wx::SHA1SelectEngine(SHA1Engine::ShaNi), rtl::Exception);
  }
}

}  // namespace
