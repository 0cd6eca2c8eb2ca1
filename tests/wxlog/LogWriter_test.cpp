// Diagnostic lines limited per place in the code, with summaries of what was held back.
#include "wxlog/LogWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using wxlog::Level;
using wxlog::LogWriter;

// 971185336 s after the epoch is written as 2000-10-10T13:42:16Z in the expected lines, and each
// per-second window below is counted from it.
const auto t0 = LogWriter::Clock::time_point(std::chrono::seconds(971185336));

// Collects every line the writer emits. The lambda holds `this`, so a Captured must outlive any
// LogWriter given its Output; the destructor test relies on this by declaring `out` outside the
// writer's scope.
struct Captured {
  std::vector<std::string> lines;
  LogWriter::Output Output() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
};

// Two places in the code.
wxlog::LogSite SiteA() { return {__FILE__, __LINE__}; }
// Each function returns its own __LINE__, so SiteA and SiteB are two distinct places with separate
// limits.
wxlog::LogSite SiteB() { return {__FILE__, __LINE__}; }

// With a limit of 3 per place, 1000 writes 900 µs apart span 0.8991 s, all inside t0's second.
// Three are written and 997 are held back.
TEST(LogWriter, AFloodFromOnePlaceIsSummarisedOnceItsSecondIsOver) {
  Captured out;
  LogWriter log("wxhost", 3, out.Output());
  for (int i = 0; i < 1000; ++i)
    log.Write(Level::Error, "failed GET /" + std::to_string(i), SiteA(), t0 + i * 900us);
  ASSERT_EQ(out.lines.size(), 3u) << "three lines in the second, the rest held back";
  EXPECT_EQ(out.lines[0], "2000-10-10T13:42:16Z wxhost error: failed GET /0\n");
  EXPECT_EQ(out.lines[2], "2000-10-10T13:42:16Z wxhost error: failed GET /2\n");

  // The first write in the next second first writes the summary owed for the last one, stamped
  // with the new time and quoting the first message, and then the line itself.
  log.Write(Level::Error, "failed GET /next", SiteA(), t0 + 1s);
  ASSERT_EQ(out.lines.size(), 5u);
  EXPECT_EQ(out.lines[3],
            "2000-10-10T13:42:17Z wxhost error: failed GET /0 \u2026 997 more like this in the "
            "second from 2000-10-10T13:42:16Z\n");
  EXPECT_EQ(out.lines[4], "2000-10-10T13:42:17Z wxhost error: failed GET /next\n");
}

// Place A's 50 writes use its limit of 2, and place B's first line still goes out, so 2 + 1 = 3
// lines.
TEST(LogWriter, PlacesAreLimitedEachOnItsOwn) {
  Captured out;
  LogWriter log("wxmodule", 2, out.Output());
  for (int i = 0; i < 50; ++i) log.Write(Level::Warning, "flood", SiteA(), t0);
  log.Write(Level::Error, "other", SiteB(), t0);
  ASSERT_EQ(out.lines.size(), 3u);
  EXPECT_EQ(out.lines[2], "2000-10-10T13:42:16Z wxmodule error: other\n");
}

// With a limit of 1, four of the five "a" lines are held. The "b" two seconds later first writes
// a's summary, then itself, giving 3 lines.
TEST(LogWriter, AnyLaterLineOrAFlushWritesTheSummariesOwed) {
  Captured out;
  LogWriter log("wxhost", 1, out.Output());
  for (int i = 0; i < 5; ++i) log.Write(Level::Warning, "a", SiteA(), t0);
  log.Write(Level::Warning, "b", SiteB(), t0 + 2s);
  ASSERT_EQ(out.lines.size(), 3u);
  EXPECT_EQ(out.lines[1],
            "2000-10-10T13:42:18Z wxhost warning: a \u2026 4 more like this in the second from "
            "2000-10-10T13:42:16Z\n");

  // These three "b" lines fall in the same second as the first "b", so all three are held.
  for (int i = 0; i < 3; ++i) log.Write(Level::Warning, "b", SiteB(), t0 + 2s);
  log.Flush(t0 + 2s);  // even before the second is over
  ASSERT_EQ(out.lines.size(), 4u);
  EXPECT_EQ(out.lines[3],
            "2000-10-10T13:42:18Z wxhost warning: b \u2026 3 more like this in the second from "
            "2000-10-10T13:42:18Z\n");
  log.Flush(t0 + 3s);
  EXPECT_EQ(out.lines.size(), 4u) << "nothing is owed twice";
}

// Leaving the scope destroys the writer, which writes the summary of the 3 held "x" lines after
// the one written.
TEST(LogWriter, TheSummariesOwedAreWrittenWhenTheLogGoes) {
  Captured out;
  {
    LogWriter log("wxmodule", 1, out.Output());
    for (int i = 0; i < 4; ++i) log.Write(Level::Error, "x", SiteA(), LogWriter::Clock::now());
  }
  ASSERT_EQ(out.lines.size(), 2u);
  EXPECT_NE(out.lines[1].find("x \u2026 3 more like this"), std::string::npos) << out.lines[1];
}

// The second write is held back and summarised on Flush. The summary quotes only 64 bytes of the
// message: 9 for "refused: " and 55 backslashes.
TEST(LogWriter, ASummaryNamesItsKindByAShortStart) {
  Captured out;
  LogWriter log("wxhost", 1, out.Output());
  const std::string agent = "refused: " + std::string(500, '\\');
  log.Write(Level::Warning, agent, SiteA(), t0);
  log.Write(Level::Warning, agent, SiteA(), t0);
  log.Flush(t0);
  ASSERT_EQ(out.lines.size(), 2u);
  std::string expected = "2000-10-10T13:42:16Z wxhost warning: refused: ";
  // Backslashes that read as no escape stay as they are (LogFormat_test).
  expected += std::string(64 - 9, '\\');
  EXPECT_EQ(out.lines[1], expected + " \u2026 1 more like this in the second from 2000-10-10T13:42:16Z\n");
}

}  // namespace
