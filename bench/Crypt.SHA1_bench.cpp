// SHA-1 of the module against OpenSSL, in the same run: 40-byte inputs (the size of a signed
// token+timestamp+nonce string) and 1 MiB inputs, on each compression engine of the module.
#include "wx/Crypt.SHA1.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstddef>
#include <string>

namespace {

// The long input is 1 << 20 = 1,048,576 bytes.
constexpr std::size_t kShortInput = 40;
constexpr std::size_t kLongInput = 1 << 20;

// Gives the byte (i*131+7) mod 256; for example, i=0 gives 7 and i=1 gives 138. Because 131 is
// odd, every 256 consecutive bytes cover all 256 values.
std::string MakeInput(std::size_t size) {
  std::string input(size, '\0');
  for (std::size_t i = 0; i < size; ++i) input[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return input;
}

const char* EngineLabel(wx::SHA1Engine engine) {
  return engine == wx::SHA1Engine::ShaNi ? "sha-ni" : "portable";
}

// Selects the engine named by the benchmark's argument for its duration.
class EngineScope {
 public:
  // range(1) is the engine argument and range(0) the byte count. When the engine is missing, the
  // benchmark is marked skipped and no engine is selected. Callers check Available() and return
  // before the timing loop.
  explicit EngineScope(benchmark::State& state) : engine_(static_cast<wx::SHA1Engine>(state.range(1))) {
    available_ = wx::SHA1EngineAvailable(engine_);
    if (!available_) {
      state.SkipWithError("engine not available on this processor");
      return;
    }
    wx::SHA1SelectEngine(engine_);
    state.SetLabel(EngineLabel(engine_));
  }
  // Runs on every exit, skipped or not, so later benchmarks use whatever engine SHA1BestEngine
  // picks.
  ~EngineScope() { wx::SHA1SelectEngine(wx::SHA1BestEngine()); }
  bool Available() const { return available_; }

 private:
  wx::SHA1Engine engine_;
  bool available_ = false;
};

// Reports iterations times size; for example, 1000 iterations of 40 bytes gives 40,000 bytes,
// which the library turns into a rate.
void FinishBytes(benchmark::State& state, std::size_t size) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

void BM_WxSHA1Digest(benchmark::State& state) {
  EngineScope scope(state);
  if (!scope.Available()) return;
  const std::string input = MakeInput(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    wx::TSHA1Digest digest = wx::SHA1Digest(input);
    benchmark::DoNotOptimize(digest);
  }
  FinishBytes(state, input.size());
}

void BM_WxSHA1Hex(benchmark::State& state) {
  EngineScope scope(state);
  if (!scope.Available()) return;
  const std::string input = MakeInput(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // Measures the digest plus its hex text, so the difference from BM_WxSHA1Digest is the cost of
    // the text.
    rtl::String hex = wx::SHA1Hex(input);
    benchmark::DoNotOptimize(hex);
  }
  FinishBytes(state, input.size());
}

void BM_OpenSslSHA1(benchmark::State& state) {
  const std::string input = MakeInput(static_cast<std::size_t>(state.range(0)));
  unsigned char digest[SHA_DIGEST_LENGTH];
  for (auto _ : state) {
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    benchmark::DoNotOptimize(digest);
  }
  FinishBytes(state, input.size());
}

void BM_OpenSslEvpDigest(benchmark::State& state) {
  const std::string input = MakeInput(static_cast<std::size_t>(state.range(0)));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  // Looked up once outside the loop, so each iteration times only EVP_Digest. A failed call skips
  // the benchmark and ends the loop.
  const EVP_MD* sha1 = EVP_sha1();
  for (auto _ : state) {
    if (EVP_Digest(input.data(), input.size(), digest, &digestLength, sha1, nullptr) != 1) {
      state.SkipWithError("EVP_Digest failed");
      break;
    }
    benchmark::DoNotOptimize(digest);
  }
  FinishBytes(state, input.size());
}

// The engine enum values passed as benchmark arguments; EngineScope casts range(1) back to the
// enum.
constexpr std::int64_t kPortable = static_cast<std::int64_t>(wx::SHA1Engine::Portable);
constexpr std::int64_t kShaNi = static_cast<std::int64_t>(wx::SHA1Engine::ShaNi);
constexpr auto kShort = static_cast<std::int64_t>(kShortInput);
constexpr auto kLong = static_cast<std::int64_t>(kLongInput);

// ArgsProduct gives four runs, 40 bytes and 1 MiB on each engine. The hex variant runs at 40 bytes
// only.
BENCHMARK(BM_WxSHA1Digest)->ArgNames({"bytes", "engine"})->ArgsProduct({{kShort, kLong}, {kPortable, kShaNi}});
BENCHMARK(BM_WxSHA1Hex)->ArgNames({"bytes", "engine"})->ArgsProduct({{kShort}, {kPortable, kShaNi}});
// The OpenSSL runs take no engine argument, so they use only the byte count.
BENCHMARK(BM_OpenSslSHA1)->ArgName("bytes")->Arg(kShort)->Arg(kLong);
BENCHMARK(BM_OpenSslEvpDigest)->ArgName("bytes")->Arg(kShort)->Arg(kLong);

}  // namespace
