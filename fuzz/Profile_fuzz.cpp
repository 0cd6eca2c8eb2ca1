// Fuzzes the settings-file parser: arbitrary file bytes, and section and key names taken from
// the input, looked up as given and in ASCII upper case.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "os/posix/ProfileParser.h"
#include "rtlbase/TextConversion.h"

namespace {

std::u16string AsciiUpper(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return text;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::u16string section = rtl::Utf8DecodeReplacing(input.ConsumeRandomLengthString(16));
  const std::u16string key = rtl::Utf8DecodeReplacing(input.ConsumeRandomLengthString(16));
  const std::string file = input.ConsumeRemainingBytesAsString();

  const auto value = os::ParseProfile(file, section, key);
  if (value) {
    // A value never spans lines.
    Check(value->find_first_of(u"\r\n") == std::u16string::npos);
    Check(value->size() <= file.size());
  }
  // Names are compared without regard to case.
  Check(os::ParseProfile(file, AsciiUpper(section), AsciiUpper(key)) == value);
  // The one entry the module reads.
  (void)os::ParseProfile(file, u"DB", u"ConnStr");
  return 0;
}
