/*
 * Parses HTTP dates into seconds since 1970 by trying the three accepted forms in turn, each with
 * a Reader that consumes the text left to right and a Fields record that collects the parts. A
 * parser never stops at the first mismatch: every step still runs, and a mismatch only clears the
 * Reader's flag. Seconds then checks that flag once at the end, together with the ranges of the
 * time and whether the date exists. ParseHttpDate returns the first form that succeeds.
 */
#include "platform/HttpDate.h"

#include <algorithm>
#include <chrono>
#include <span>

#include "wxtext/CalendarTime.h"

namespace platform {
namespace {

constexpr auto& kMonths = wxtext::kMonthNames;
constexpr auto& kWeekdays = wxtext::kWeekdayNames;
constexpr std::array<std::string_view, 7> kLongWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                           "Thursday", "Friday", "Saturday"};

// Reads the text left to right; any mismatch makes it fail for good.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Also requires that nothing is left over, so a well-formed date followed by extra text fails.
  bool Ok() const { return ok_ && text_.empty(); }
  void Literal(std::string_view expected) {
    if (text_.substr(0, expected.size()) != expected) ok_ = false;
    // Skip clamps to what remains, so a text shorter than `expected` is emptied instead of
    // overrun.
    Skip(expected.size());
  }
  // The index of the name that the text starts with.
  int OneOf(std::span<const std::string_view> names) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (text_.substr(0, names[i].size()) == names[i]) {
        Skip(names[i].size());
        return static_cast<int>(i);
      }
    // The 0 returned on no match is only a placeholder: the flag is already cleared, so Seconds
    // rejects the result.
    ok_ = false;
    return 0;
  }
  // Exactly `digits` decimal digits; with `leadingSpace`, the first may be a space instead.
  int Number(std::size_t digits, bool leadingSpace = false) {
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      // Past the end it reads '\0', which fails as a non-digit, so a short text fails without
      // reading out of bounds.
      const char c = i < text_.size() ? text_[i] : '\0';
      if (c >= '0' && c <= '9')
        value = value * 10 + (c - '0');
      else if (!(leadingSpace && i == 0 && c == ' '))
        ok_ = false;
    }
    Skip(digits);
    return value;
  }

 private:
  void Skip(std::size_t n) { text_.remove_prefix(std::min(n, text_.size())); }
  std::string_view text_;
  bool ok_ = true;
};

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

void ReadTime(Reader& in, Fields& f) {
  f.hour = in.Number(2);
  in.Literal(":");
  f.minute = in.Number(2);
  in.Literal(":");
  f.second = in.Number(2);
}

std::optional<std::int64_t> Seconds(const Reader& in, const Fields& f) {
  using namespace std::chrono;
  // A second of 60 is admitted, the grammar's leap second.
  if (!in.Ok() || f.hour > 23 || f.minute > 59 || f.second > 60) return std::nullopt;
  const year_month_day date{year{f.year}, month{static_cast<unsigned>(f.month)},
                            day{static_cast<unsigned>(f.day)}};
  // ok() rejects days that do not exist, such as 31 April or 29 February 1900.
  if (!date.ok()) return std::nullopt;
  // Example: "Sun, 06 Nov 1994 08:49:37 GMT" is day 9075 of the epoch, so 9075 × 86400 + 8 × 3600
  // + 49 × 60 + 37 = 784111777.
  return sys_days{date}.time_since_epoch().count() * std::int64_t{86400} + f.hour * 3600 +
         f.minute * 60 + f.second;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<std::int64_t> ParseFixdate(std::string_view text) {
  Reader in(text);
  Fields f;
  in.OneOf(kWeekdays);
  in.Literal(", ");
  f.day = in.Number(2);
  in.Literal(" ");
  // OneOf gives a zero-based index, while chrono months count from 1.
  f.month = in.OneOf(kMonths) + 1;
  in.Literal(" ");
  f.year = in.Number(4);
  in.Literal(" ");
  ReadTime(in, f);
  in.Literal(" GMT");
  return Seconds(in, f);
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<std::int64_t> ParseRfc850(std::string_view text) {
  Reader in(text);
  Fields f;
  in.OneOf(kLongWeekdays);
  in.Literal(", ");
  f.day = in.Number(2);
  in.Literal("-");
  f.month = in.OneOf(kMonths) + 1;
  in.Literal("-");
  const int shortYear = in.Number(2);
  // Example: "94" gives 1994, "70" gives 1970, and "69" gives 2069.
  f.year = shortYear + (shortYear >= 70 ? 1900 : 2000);
  in.Literal(" ");
  ReadTime(in, f);
  in.Literal(" GMT");
  return Seconds(in, f);
}

// "Sun Nov  6 08:49:37 1994"
std::optional<std::int64_t> ParseAsctime(std::string_view text) {
  Reader in(text);
  Fields f;
  in.OneOf(kWeekdays);
  in.Literal(" ");
  f.month = in.OneOf(kMonths) + 1;
  in.Literal(" ");
  // asctime pads a one-digit day with a space, so " 6" reads as 6.
  f.day = in.Number(2, true);
  in.Literal(" ");
  ReadTime(in, f);
  in.Literal(" ");
  f.year = in.Number(4);
  return Seconds(in, f);
}

}  // namespace

std::optional<std::int64_t> ParseHttpDate(std::string_view text) {
  // Each attempt reads the text again from its start with a fresh Reader.
  if (auto seconds = ParseFixdate(text)) return seconds;
  if (auto seconds = ParseRfc850(text)) return seconds;
  return ParseAsctime(text);
}

}  // namespace platform
