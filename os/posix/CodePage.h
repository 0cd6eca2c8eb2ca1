// The conversion behind os::ToSystemCodePage, for any code page, so that other locales can be
// checked in one process.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

struct UConverter;

namespace os::posix {

// The code page used when the locale names none or one that ICU does not know: the Western
// European Windows code page, which an English or Western European Windows reports.
inline constexpr const char* kDefaultCodePage = "windows-1252";

// The code page of a POSIX locale name (language[_territory][.codeset][@modifier]), as a
// standard name that ICU knows (its MIME name, else its IANA name, else ICU's own name):
// "zh_CN.GBK" -> "GBK", "en_US.utf8" -> "UTF-8". "C", "POSIX", "" and names without a codeset
// part give kDefaultCodePage, and so do codesets ICU has no converter for. The C library's
// per-locale default codeset (e.g. ISO-8859-15 for de_DE@euro) is not consulted: that would
// need its locale data, which is not installed everywhere.
std::string CodePageFromLocaleName(std::string_view localeName);

// Converts text to one code page as WideCharToMultiByte(codePage, 0, ...) does: ICU's fallback
// mappings are used, and what the code page still lacks becomes one '?' per UTF-16 unit, so a
// character beyond U+FFFF gives two and a lone surrogate one. To UTF-8 a lone surrogate becomes
// U+FFFD's bytes. Convert may be called from many threads at once.
class CodePageConverter {
 public:
  // codePage is any name ICU knows; throws rtl::Exception when ICU has no converter for it.
  explicit CodePageConverter(const char* codePage);

  // Text of ASCII units that this code page writes as their own bytes (in practice every ASCII
  // unit; Shift_JIS moves three controls) is copied without ICU, where the code page maps each
  // character on its own (not ISO-2022, HZ, ISCII and the other converters with a state).
  std::string Convert(std::u16string_view text) const;
  // Whether Convert copies the text's units as bytes without ICU.
  bool Keeps(std::u16string_view text) const;
  // The conversion by ICU itself, never the shortcut; what Convert must always agree with.
  std::string ConvertWithIcu(std::u16string_view text) const;

 private:
  struct Closer {
    void operator()(UConverter* converter) const noexcept;
  };
  std::string codePage_;
  // Set up once and, for a converter that maps each character alone, only ever cloned: an ICU
  // converter keeps state while it converts. The others are opened afresh for each conversion.
  std::unique_ptr<UConverter, Closer> prototype_;
  bool utf8_;
  bool stateless_;
  // Which ASCII units the code page writes as their own byte.
  std::array<bool, 128> keepsAscii_{};
  // Whether it writes every one so (all but a few code pages): then Keeps looks at no table.
  bool keepsEveryAscii_ = false;
};

// One conversion with a converter made for it.
std::string ToCodePage(std::u16string_view text, const char* codePage);

// The code page that LC_ALL, LC_CTYPE or LANG names, fixed on first use (in the module, by its
// load step: os::FixLocale).
const std::string& SystemCodePage();

// The converter for SystemCodePage, made on first use and pinned with ICU (every signature asks
// for it). Throws rtl::Exception, on every call, when the code page cannot be used.
const CodePageConverter& SystemConverter();

}  // namespace os::posix
