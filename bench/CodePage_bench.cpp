// The 8-bit conversion of the verification handler's 30-40 character concatenation.
#include <benchmark/benchmark.h>

#include <string>

#include "os/OsServices.h"
#ifndef _WIN32
#include "os/posix/CodePage.h"
#endif

namespace {

const std::u16string kFortyAsciiCharacters = u"17000000009876543210wxTokenAbcdEfghIjklm";

void BM_ToSystemCodePage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(os::ToSystemCodePage(kFortyAsciiCharacters));
}
BENCHMARK(BM_ToSystemCodePage);

#ifndef _WIN32
// The conversion the system uses for an 8-bit code page: a clone of one set-up converter per call.
void BM_ClonedConverter(benchmark::State& state) {
  const os::posix::CodePageConverter converter(state.range(0) == 0 ? "windows-1252" : "GBK");
  for (auto _ : state) benchmark::DoNotOptimize(converter.Convert(kFortyAsciiCharacters));
}
BENCHMARK(BM_ClonedConverter)->Arg(0)->Arg(1);

// The alternative: a converter opened by name for every call.
void BM_ConverterOpenedPerCall(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(os::posix::ToCodePage(kFortyAsciiCharacters, "windows-1252"));
}
BENCHMARK(BM_ConverterOpenedPerCall);
#endif

}  // namespace
