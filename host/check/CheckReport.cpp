/*
 * Writes each check as one line with a four-character label and counts failures and warnings along
 * the way. Finish turns those counts into the summary line and the exit status.
 */
#include "host/check/CheckReport.h"

namespace host {
namespace {

// Example: Counted(1, "warning") gives "1 warning"; Counted(2, "failed check") gives "2 failed
// checks".
std::string Counted(std::size_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

}  // namespace

void CheckReport::Add(Verdict verdict, std::string_view check, std::string_view reason) {
  // "ok  " is padded to four characters like "FAIL" and "warn", so the check names line up.
  const char* label = verdict == Verdict::Ok ? "ok  " : verdict == Verdict::Fail ? "FAIL" : "warn";
  if (verdict == Verdict::Fail) ++failures_;
  if (verdict == Verdict::Warn) ++warnings_;
  out_ << label << " " << check << ": " << reason << "\n";
}

void CheckReport::Add(Verdict verdict, std::string_view check,
                      const std::vector<std::string>& reasons) {
  std::string joined;
  for (const auto& reason : reasons) joined += (joined.empty() ? "" : "; ") + reason;
  Add(verdict, check, joined);
}

int CheckReport::Finish(std::string_view url) {
  const std::string warnings = warnings_ == 0 ? "" : " (" + Counted(warnings_, "warning") + ")";
  if (failures_ == 0) {
    out_ << "check passed: the platform's check of " << url << " would succeed" << warnings
         << "\n";
    out_.flush();
    return 0;
  }
  // Example: two failures and one warning print "(2 failed checks, 1 warning)"; with no warnings
  // the comma and count are left out.
  out_ << "check failed: the platform's check of " << url << " would fail ("
       << Counted(failures_, "failed check") << (warnings_ == 0 ? "" : ", ")
       << (warnings_ == 0 ? "" : Counted(warnings_, "warning")) << ")\n";
  // The flush makes sure the summary is written before the status is returned and the process
  // exits.
  out_.flush();
  return 1;
}

}  // namespace host
