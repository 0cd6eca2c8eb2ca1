// SHA-1 message digest (FIPS 180-4) of an 8-bit string, as 20 bytes or as 40 lowercase hex
// characters. The verification handler recomputes request signatures with SHA1Hex.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "rtlbase/SysUtils.h"

namespace wx {

// The running state of one digest computation; a plain local value of its caller.
struct TSHA1Context {
  std::array<std::uint32_t, 5> state;  // chaining values H0..H4
  std::uint32_t countLow;              // bytes absorbed so far, modulo 2^32
  std::uint32_t countHigh;             // incremented each time countLow wraps
  std::array<std::uint8_t, 64> buffer;  // the block being filled, read by SHA1Transform
  // W[0..79] of the last compressed block; kept here so that SHA1Final's wipe clears it too.
  std::array<std::uint32_t, 80> schedule;
};

using TSHA1Digest = std::array<std::uint8_t, 20>;

// Standard initial state, both counts 0; buffer and schedule are left as they are.
void SHA1Init(TSHA1Context& ctx);
// Absorbs `length` bytes; every block passes through ctx.buffer before it is compressed.
void SHA1Update(TSHA1Context& ctx, const void* data, std::uint32_t length);
// Compresses the 64 bytes of ctx.buffer into ctx.state, leaving W[0..79] in ctx.schedule.
void SHA1Transform(TSHA1Context& ctx);
// Pads, compresses the last block or blocks, returns the digest and zeroes the whole context.
TSHA1Digest SHA1Final(TSHA1Context& ctx);

// 40 characters, high nibble first, lowercase.
rtl::String DigestToHex(const TSHA1Digest& digest);
using TSHA1Hex = std::array<char16_t, 40>;
// The same into a fixed array, without allocating.
TSHA1Hex DigestToHexArray(const TSHA1Digest& digest);
// Init, one Update over all bytes of `bytes`, Final.
TSHA1Digest SHA1Digest(std::string_view bytes);
// DigestToHex(SHA1Digest(bytes)).
rtl::String SHA1Hex(const rtl::RawByteString& bytes);

// The compression step has a portable form and, on x86-64 processors with the SHA extensions,
// a hardware form; both leave the same state and schedule. The fastest available one is chosen
// on first use. Tests and benchmarks may force one for the whole process.
enum class SHA1Engine { Portable, ShaNi };

bool SHA1EngineAvailable(SHA1Engine engine);
// The engine chosen when none has been forced.
SHA1Engine SHA1BestEngine();
// Throws rtl::Exception when the engine is not available on this processor.
void SHA1SelectEngine(SHA1Engine engine);

}  // namespace wx
