#include "wx/Crypt.SHA1.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "wx/Crypt.SHA1.shani.h"
#include "wxtext/HexDigit.h"

#if defined(__GNUC__)
#define WX_SHA1_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define WX_SHA1_ALWAYS_INLINE inline
#endif

namespace wx {

namespace {

constexpr std::array<std::uint32_t, 5> kInitialState = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu,
                                                         0x10325476u, 0xC3D2E1F0u};

// The two digits of every byte, high one first: a digest's hex form is one look-up per byte.
using HexPair = std::array<char16_t, 2>;
constexpr std::array<HexPair, 256> kHexPairs = [] {
  std::array<HexPair, 256> pairs{};
  for (std::size_t byte = 0; byte < pairs.size(); ++byte)
    pairs[byte] = {static_cast<char16_t>(wxtext::LowerHexDigit(static_cast<unsigned>(byte) >> 4)),
                   static_cast<char16_t>(wxtext::LowerHexDigit(static_cast<unsigned>(byte)))};
  return pairs;
}();

std::uint32_t LoadBigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

void StoreBigEndian32(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value >> 24);
  p[1] = static_cast<std::uint8_t>(value >> 16);
  p[2] = static_cast<std::uint8_t>(value >> 8);
  p[3] = static_cast<std::uint8_t>(value);
}

// The digest leaves key-derived material behind in the context; a plain memset of a value that
// dies right after could be dropped by the optimiser, so the barrier tells it the bytes are read.
void WipeContext(TSHA1Context& ctx) {
#if defined(__GNUC__)
  std::memset(&ctx, 0, sizeof ctx);
  __asm__ __volatile__("" : : "r"(&ctx) : "memory");
#else
  volatile unsigned char* bytes = reinterpret_cast<volatile unsigned char*>(&ctx);
  for (std::size_t i = 0; i < sizeof ctx; ++i) bytes[i] = 0;
#endif
}

// ---- Portable compression: all 80 rounds unrolled, W computed as the rounds need it. ----

template <int T>
WX_SHA1_ALWAYS_INLINE std::uint32_t RoundFunction(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  if constexpr (T < 20) {
    return d ^ (b & (c ^ d));  // choice
  } else if constexpr (T < 40 || T >= 60) {
    return b ^ c ^ d;  // parity
  } else {
    return (b & c) + (d & (b ^ c));  // majority: the two terms never share a set bit
  }
}

template <int T>
constexpr std::uint32_t kRoundConstant = T < 20   ? 0x5A827999u
                                         : T < 40 ? 0x6ED9EBA1u
                                         : T < 60 ? 0x8F1BBCDCu
                                                  : 0xCA62C1D6u;

// One round t; the caller rotates the roles of the five working values instead of moving them.
template <int T>
WX_SHA1_ALWAYS_INLINE void Round(std::uint32_t* w, std::uint32_t a, std::uint32_t& b, std::uint32_t c,
                                 std::uint32_t d, std::uint32_t& e) {
  std::uint32_t word;
  if constexpr (T < 16) {
    word = w[T];
  } else {
    word = std::rotl(w[T - 3] ^ w[T - 8] ^ w[T - 14] ^ w[T - 16], 1);
    w[T] = word;
  }
  e += std::rotl(a, 5) + RoundFunction<T>(b, c, d) + kRoundConstant<T> + word;
  b = std::rotl(b, 30);
}

template <int T>
WX_SHA1_ALWAYS_INLINE void FiveRounds(std::uint32_t* w, std::uint32_t& a, std::uint32_t& b,
                                      std::uint32_t& c, std::uint32_t& d, std::uint32_t& e) {
  Round<T>(w, a, b, c, d, e);
  Round<T + 1>(w, e, a, b, c, d);
  Round<T + 2>(w, d, e, a, b, c);
  Round<T + 3>(w, c, d, e, a, b);
  Round<T + 4>(w, b, c, d, e, a);
}

template <std::size_t... Group>
WX_SHA1_ALWAYS_INLINE void EightyRounds(std::uint32_t* w, std::uint32_t& a, std::uint32_t& b,
                                        std::uint32_t& c, std::uint32_t& d, std::uint32_t& e,
                                        std::index_sequence<Group...>) {
  (FiveRounds<static_cast<int>(Group) * 5>(w, a, b, c, d, e), ...);
}

void TransformPortable(TSHA1Context& ctx) {
  std::uint32_t* w = ctx.schedule.data();
  for (int t = 0; t < 16; ++t) w[t] = LoadBigEndian32(ctx.buffer.data() + 4 * t);

  std::uint32_t a = ctx.state[0], b = ctx.state[1], c = ctx.state[2], d = ctx.state[3],
                e = ctx.state[4];
  EightyRounds(w, a, b, c, d, e, std::make_index_sequence<16>{});
  ctx.state[0] += a;
  ctx.state[1] += b;
  ctx.state[2] += c;
  ctx.state[3] += d;
  ctx.state[4] += e;
}

// ---- Engine choice ----

using TransformFunction = void (*)(TSHA1Context&);

TransformFunction TransformOf(SHA1Engine engine) {
#if defined(__x86_64__)
  if (engine == SHA1Engine::ShaNi) return &sha1_internal::TransformShaNi;
#endif
  (void)engine;
  return &TransformPortable;
}

void TransformOnFirstUse(TSHA1Context& ctx);

// Starts at the detecting function, which replaces itself with the chosen engine; every
// thread that races through detection stores the same value.
std::atomic<TransformFunction> gTransform{&TransformOnFirstUse};

void TransformOnFirstUse(TSHA1Context& ctx) {
  TransformFunction chosen = TransformOf(SHA1BestEngine());
  TransformFunction expected = &TransformOnFirstUse;
  // A forced engine that got in first stays.
  gTransform.compare_exchange_strong(expected, chosen, std::memory_order_relaxed);
  gTransform.load(std::memory_order_relaxed)(ctx);
}

}  // namespace

bool SHA1EngineAvailable(SHA1Engine engine) {
  switch (engine) {
    case SHA1Engine::Portable:
      return true;
    case SHA1Engine::ShaNi:
#if defined(__x86_64__)
    {
      static const bool supported = sha1_internal::ShaNiSupported();
      return supported;
    }
#else
      return false;
#endif
  }
  return false;
}

SHA1Engine SHA1BestEngine() {
  return SHA1EngineAvailable(SHA1Engine::ShaNi) ? SHA1Engine::ShaNi : SHA1Engine::Portable;
}

void SHA1SelectEngine(SHA1Engine engine) {
  if (!SHA1EngineAvailable(engine)) {
    throw rtl::Exception("SHA-1: the requested compression engine is not available on this processor");
  }
  gTransform.store(TransformOf(engine), std::memory_order_relaxed);
}

void SHA1Init(TSHA1Context& ctx) {
  ctx.state = kInitialState;
  ctx.countLow = 0;
  ctx.countHigh = 0;
}

void SHA1Transform(TSHA1Context& ctx) { gTransform.load(std::memory_order_relaxed)(ctx); }

void SHA1Update(TSHA1Context& ctx, const void* data, std::uint32_t length) {
  if (length == 0) return;  // nothing to count or copy; also keeps memcpy away from a null source
  const auto* input = static_cast<const std::uint8_t*>(data);
  const std::uint32_t index = ctx.countLow % 64;
  const std::uint32_t before = ctx.countLow;
  ctx.countLow += length;
  if (ctx.countLow < before) ++ctx.countHigh;

  const std::uint32_t room = 64 - index;
  if (length < room) {
    std::memcpy(ctx.buffer.data() + index, input, length);
    return;
  }
  std::memcpy(ctx.buffer.data() + index, input, room);
  SHA1Transform(ctx);
  input += room;
  std::uint32_t remaining = length - room;
  const TransformFunction transform = gTransform.load(std::memory_order_relaxed);
  while (remaining >= 64) {
    std::memcpy(ctx.buffer.data(), input, 64);
    transform(ctx);
    input += 64;
    remaining -= 64;
  }
  std::memcpy(ctx.buffer.data(), input, remaining);
}

TSHA1Digest SHA1Final(TSHA1Context& ctx) {
  const std::uint32_t index = ctx.countLow % 64;
  std::uint8_t* buffer = ctx.buffer.data();
  buffer[index] = 0x80;
  if (index <= 55) {
    std::memset(buffer + index + 1, 0, 55 - index);
  } else {
    std::memset(buffer + index + 1, 0, 63 - index);
    SHA1Transform(ctx);
    std::memset(buffer, 0, 56);
  }
  StoreBigEndian32(buffer + 56, (ctx.countHigh * 8) | (ctx.countLow >> 29));
  StoreBigEndian32(buffer + 60, ctx.countLow * 8);
  SHA1Transform(ctx);

  TSHA1Digest digest;
  for (std::size_t i = 0; i < 5; ++i) StoreBigEndian32(digest.data() + 4 * i, ctx.state[i]);
  WipeContext(ctx);
  return digest;
}

TSHA1Hex DigestToHexArray(const TSHA1Digest& digest) {
  TSHA1Hex hex;
  for (std::size_t i = 0; i < digest.size(); ++i)
    std::memcpy(&hex[2 * i], kHexPairs[digest[i]].data(), sizeof(HexPair));
  return hex;
}

rtl::String DigestToHex(const TSHA1Digest& digest) {
  const TSHA1Hex hex = DigestToHexArray(digest);
  return rtl::String(hex.begin(), hex.end());
}

TSHA1Digest SHA1Digest(std::string_view bytes) {
  TSHA1Context ctx;
  SHA1Init(ctx);
  // Update takes a 32-bit length. Inputs here are a few dozen bytes; anything of 4 GiB or more
  // goes in pieces of whole blocks, which absorbs exactly the same bytes in the same order.
  constexpr std::size_t kLargestPiece = 0xFFFFFFC0u;
  const char* next = bytes.data();
  std::size_t remaining = bytes.size();
  while (remaining > 0) {
    const std::size_t piece = std::min(remaining, kLargestPiece);
    SHA1Update(ctx, next, static_cast<std::uint32_t>(piece));
    next += piece;
    remaining -= piece;
  }
  return SHA1Final(ctx);
}

rtl::String SHA1Hex(const rtl::RawByteString& bytes) { return DigestToHex(SHA1Digest(bytes)); }

}  // namespace wx
