// The comparison behind the string list's sort, on the values the verification handler sorts.
#include <benchmark/benchmark.h>

#include <string>

#include "os/OsServices.h"
#include "rtl/Classes.h"

namespace {

// The strings match case-insensitively up to the last letter. The comparison therefore checks all
// ten before deciding on j against k.
void BM_CompareTenAsciiLetters(benchmark::State& state) {
  const std::u16string a = u"abcdefghij";
  const std::u16string b = u"ABCDEFGHIk";
  for (auto _ : state) benchmark::DoNotOptimize(os::CompareTextIgnoreCase(a, b));
}
BENCHMARK(BM_CompareTenAsciiLetters);

// Equal-length digit strings that differ only in their final digit.
void BM_CompareTimestampWithNonce(benchmark::State& state) {
  const std::u16string timestamp = u"1700000000";
  const std::u16string nonce = u"1700000001";
  for (auto _ : state) benchmark::DoNotOptimize(os::CompareTextIgnoreCase(timestamp, nonce));
}
BENCHMARK(BM_CompareTimestampWithNonce);

// The list is built fresh each iteration, so the time covers construction, three adds and the
// sort. Reading list[0] keeps the sort from being optimised away.
void BM_SortTheThreeVerificationValues(benchmark::State& state) {
  for (auto _ : state) {
    rtl::TStringList list;
    list.Add(u"wxTokenAbcd");
    list.Add(u"1700000000");
    list.Add(u"987654321");
    list.Sort();
    benchmark::DoNotOptimize(list[0].data());
  }
}
BENCHMARK(BM_SortTheThreeVerificationValues);

}  // namespace
