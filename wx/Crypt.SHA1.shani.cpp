// Compression step on the x86 SHA extensions. Only this file is compiled for those
// instructions (per function), so the rest of the module runs on any x86-64 processor.
#include "wx/Crypt.SHA1.shani.h"

#if defined(__x86_64__)

#include <cpuid.h>
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#define WX_SHANI_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace wx::sha1_internal {

namespace {

constexpr unsigned kLeaf1EcxSsse3 = 1u << 9;
constexpr unsigned kLeaf1EcxSse41 = 1u << 19;
constexpr unsigned kLeaf7EbxSha = 1u << 29;

// The SHA instructions keep W[4i] in the highest lane of a register, W[4i+3] in the lowest.
WX_SHANI_TARGET inline void StoreWords(std::uint32_t* schedule, __m128i words) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(schedule), _mm_shuffle_epi32(words, 0x1B));
}

// Rounds 4g..4g+3 with the words held in msg[g % 4]. On entry `e` holds the initial E for g = 0
// and otherwise the ABCD value from before the previous group (whose A becomes this group's E).
// The schedule words for groups g+1, g+2 and g+3 are advanced a stage each.
template <int G>
WX_SHANI_TARGET __attribute__((always_inline)) inline void FourRounds(std::uint32_t* schedule, __m128i& abcd,
                                                                      __m128i& e, __m128i (&msg)[4]) {
  const __m128i words = msg[G % 4];
  StoreWords(schedule + 4 * G, words);
  const __m128i eAndWords = G == 0 ? _mm_add_epi32(e, words) : _mm_sha1nexte_epu32(e, words);
  e = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, eAndWords, G / 5);
  if constexpr (G + 1 >= 4 && G + 1 < 20) msg[(G + 1) % 4] = _mm_sha1msg2_epu32(msg[(G + 1) % 4], words);
  if constexpr (G + 2 >= 4 && G + 2 < 20) msg[(G + 2) % 4] = _mm_xor_si128(msg[(G + 2) % 4], words);
  if constexpr (G + 3 >= 4 && G + 3 < 20) msg[(G + 3) % 4] = _mm_sha1msg1_epu32(msg[(G + 3) % 4], words);
}

template <std::size_t... Group>
WX_SHANI_TARGET __attribute__((always_inline)) inline void TwentyGroups(std::uint32_t* schedule, __m128i& abcd,
                                                                        __m128i& e, __m128i (&msg)[4],
                                                                        std::index_sequence<Group...>) {
  (FourRounds<static_cast<int>(Group)>(schedule, abcd, e, msg), ...);
}

}  // namespace

bool ShaNiSupported() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const bool vectorShuffles = (ecx & kLeaf1EcxSsse3) != 0 && (ecx & kLeaf1EcxSse41) != 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return vectorShuffles && (ebx & kLeaf7EbxSha) != 0;
}

WX_SHANI_TARGET void TransformShaNi(TSHA1Context& ctx) {
  const __m128i byteReverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  const auto* block = reinterpret_cast<const __m128i*>(ctx.buffer.data());

  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ctx.state.data())), 0x1B);
  __m128i e = _mm_set_epi32(static_cast<int>(ctx.state[4]), 0, 0, 0);
  const __m128i abcdBefore = abcd;
  const __m128i eBefore = e;

  __m128i msg[4] = {
      _mm_shuffle_epi8(_mm_loadu_si128(block + 0), byteReverse),
      _mm_shuffle_epi8(_mm_loadu_si128(block + 1), byteReverse),
      _mm_shuffle_epi8(_mm_loadu_si128(block + 2), byteReverse),
      _mm_shuffle_epi8(_mm_loadu_si128(block + 3), byteReverse),
  };
  TwentyGroups(ctx.schedule.data(), abcd, e, msg, std::make_index_sequence<20>{});

  e = _mm_sha1nexte_epu32(e, eBefore);
  abcd = _mm_add_epi32(abcd, abcdBefore);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(ctx.state.data()), _mm_shuffle_epi32(abcd, 0x1B));
  ctx.state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}

}  // namespace wx::sha1_internal

#endif
