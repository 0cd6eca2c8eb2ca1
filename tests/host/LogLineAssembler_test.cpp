// Whole lines out of what arrives on standard error, however the pipe splits it, within a bound.
#include "host/base/LogLineAssembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>


namespace {

using host::LogLineAssembler;

// Feeds the reads to one assembler in order, as a pipe would deliver them, then calls Finish so a
// last line without its break still reaches the sink; each line is copied out of the view the sink
// receives.
std::vector<std::string> Assemble(std::size_t maxLineBytes, const std::vector<std::string>& reads) {
  LogLineAssembler assembler(maxLineBytes);
  std::vector<std::string> lines;
  const auto sink = [&lines](std::string_view line) { lines.emplace_back(line); };
  for (const std::string& read : reads) assembler.Add(read, sink);
  assembler.Finish(sink);
  return lines;
}

TEST(LogLineAssembler, LinesWhateverTheReadsAndCutBeyondTheBound) {
  struct Case {
    const char* what;
    std::size_t max;
    std::vector<std::string> reads;
    std::vector<std::string> lines;
  };
  // Per the cases, a CR just before LF is dropped and not counted, and a line over max keeps its
  // first max bytes plus a marker giving its whole length without the break: abcdef\r\n with max 4
  // gives abcd and 6. The multibyte case keeps 4 bytes, not 5, so the cut falls before the
  // character rather than inside it.
  const Case cases[] = {
      {"whole lines", 16, {"one\ntwo\n"}, {"one", "two"}},
      {"split anywhere", 16, {"o", "ne\ntw", "o", "\n"}, {"one", "two"}},
      {"a last line without its break", 16, {"one\ntail"}, {"one", "tail"}},
      {"CR LF of a text-mode stream", 16, {"one\r\ntwo\r", "\n"}, {"one", "two"}},
      {"a CR inside stays", 16, {"a\rb\n"}, {"a\rb"}},
      {"empty lines stay empty", 16, {"\n\nx\n"}, {"", "", "x"}},
      {"exactly the bound", 8, {"12345678\n"}, {"12345678"}},
      {"exactly the bound with CR LF", 8, {"12345678\r\n"}, {"12345678"}},
      {"one over", 8, {"123456789\n"}, {"12345678[cut: 9 bytes in all]"}},
      {"far over, in many reads", 4,
       {"abcdef", "ghij", "klmnop", "\nnext\n"},
       {"abcd[cut: 16 bytes in all]", "next"}},
      {"over with CR LF", 4, {"abcdef\r\n"}, {"abcd[cut: 6 bytes in all]"}},
      // Not inside a character: the three bytes of U+4F60 do not fit in the bound.
      {"a character at the cut", 5, {"1234\xE4\xBD\xA0\n"}, {"1234[cut: 7 bytes in all]"}},
      {"a cut line at the end of the input", 4, {"abcdefgh"}, {"abcd[cut: 8 bytes in all]"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Assemble(c.max, c.reads), c.lines) << c.what;
}

}  // namespace
