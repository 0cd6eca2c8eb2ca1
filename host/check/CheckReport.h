// The output of `wxhost check`: one line per check, "ok", "FAIL" or "warn" with its reason, and a
// summary whose verdict is the exit status.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace host {

enum class Verdict { Ok, Fail, Warn };

class CheckReport {
 public:
  explicit CheckReport(std::ostream& out) : out_(out) {}

  void Add(Verdict verdict, std::string_view check, std::string_view reason);
  // Several reasons of one check, joined with "; ".
  void Add(Verdict verdict, std::string_view check, const std::vector<std::string>& reasons);

  std::size_t Failures() const { return failures_; }

  // Prints the summary; 0 when no check failed (the platform's check would pass), else 1.
  int Finish(std::string_view url);

 private:
  std::ostream& out_;
  std::size_t failures_ = 0;
  std::size_t warnings_ = 0;
};

}  // namespace host
