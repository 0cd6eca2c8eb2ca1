#include "os/posix/CodePage.h"
#include "os/posix/IcuLifetime.h"

#include <algorithm>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <cstdint>
#include <cstring>

#include "os/OsServices.h"
#include "os/posix/LocaleEnvironment.h"
#include "rtlbase/SysUtils.h"
#include "rtlbase/TextConversion.h"

namespace os::posix {

namespace {

[[noreturn]] void Fail(const char* what, UErrorCode status) {
  throw rtl::Exception(std::string(what) + ": " + u_errorName(status));
}

// Windows converts unit by unit and gives each UTF-16 unit it cannot map the default character;
// ICU calls back once per code point, with all the units of that code point.
void SubstitutePerUnit(const void* /*context*/, UConverterFromUnicodeArgs* args, const UChar* /*units*/,
                       int32_t length, UChar32 /*codePoint*/, UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
  *status = U_ZERO_ERROR;
  for (int32_t i = 0; i < length && U_SUCCESS(*status); ++i) ucnv_cbFromUWriteSub(args, 0, status);
}

// Whether every unit of the text is ASCII, looked at four units at a time.
bool IsAscii(std::u16string_view text) {
  const char16_t* unit = text.data();
  const char16_t* const end = unit + text.size();
  std::uint64_t seen = 0;
  for (; end - unit >= 4; unit += 4) {
    std::uint64_t four;
    std::memcpy(&four, unit, sizeof four);
    seen |= four;
  }
  for (; unit != end; ++unit) seen |= *unit;
  return (seen & 0xFF80FF80FF80FF80u) == 0;
}

// Keeps the output bound of one conversion well inside int32_t (ICU's converters need at most
// 8 bytes a unit).
constexpr std::size_t kMaxConvertedUnits = INT32_MAX / 16;

std::string ConvertWith(UConverter* converter, std::u16string_view text) {
  if (text.size() > kMaxConvertedUnits) throw rtl::Exception("text too long to convert");
  const auto length = static_cast<int32_t>(text.size());
  // ICU's bound for the longest output of any text of this length, shift sequences included;
  // each '?' that stands for a unit is one byte, no more than any mapped unit needs.
  std::string bytes(static_cast<std::size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(length, ucnv_getMaxCharSize(converter))),
                    '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t written =
      ucnv_fromUChars(converter, bytes.data(), static_cast<int32_t>(bytes.size()), text.data(), length, &status);
  if (U_FAILURE(status)) Fail("cannot convert text", status);
  bytes.resize(static_cast<std::size_t>(written));
  return bytes;
}

// Converters that map each code point on its own, whatever came before: what one ASCII unit
// becomes alone, it becomes in any text. The others keep a state across a text (ISO-2022's and
// HZ's shifts, ISCII's script, which a line break resets and the next character sets again) or
// are algorithmic; ICU's clones of those are not all sound either (ICU 72 crashes closing a
// clone of its compound-text converter), so they are opened afresh for each conversion.
bool MapsEachCodePointAlone(UConverterType type) {
  switch (type) {
    case UCNV_SBCS:
    case UCNV_DBCS:
    case UCNV_MBCS:
    case UCNV_LATIN_1:
    case UCNV_US_ASCII:
    case UCNV_UTF8:
    case UCNV_CESU8:
      return true;
    default:
      return false;
  }
}

// ICU 72's compound-text converter corrupts itself once given a substitute and crashes on its
// next conversion; it is X11's interchange format, not a code page of any system's locale.
bool CanBeConfigured(UConverterType type) { return type != UCNV_COMPOUND_TEXT; }

void Configure(UConverter* converter) {
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setFallback(converter, true);
  ucnv_setSubstString(converter, u"?", 1, &status);
  ucnv_setFromUCallBack(converter, SubstitutePerUnit, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) Fail("cannot set up a converter", status);
}

}  // namespace

void CodePageConverter::Closer::operator()(UConverter* converter) const noexcept { ucnv_close(converter); }

CodePageConverter::CodePageConverter(const char* codePage) : codePage_(codePage) {
  UErrorCode status = U_ZERO_ERROR;
  prototype_.reset(ucnv_open(codePage, &status));
  if (U_FAILURE(status)) Fail("cannot open a converter", status);
  const UConverterType type = ucnv_getType(prototype_.get());
  if (!CanBeConfigured(type))
    throw rtl::Exception(std::string("the code page ") + codePage + " cannot be used to convert text");
  utf8_ = type == UCNV_UTF8;
  stateless_ = MapsEachCodePointAlone(type);
  Configure(prototype_.get());
  if (!stateless_) return;
  for (char16_t unit = 0; unit < 0x80; ++unit)
    keepsAscii_[unit] = ConvertWithIcu(std::u16string_view(&unit, 1)) == std::string(1, static_cast<char>(unit));
  keepsEveryAscii_ = std::all_of(keepsAscii_.begin(), keepsAscii_.end(), [](bool keeps) { return keeps; });
}

bool CodePageConverter::Keeps(std::u16string_view text) const {
  if (!stateless_) return false;
  if (keepsEveryAscii_) return IsAscii(text);
  return std::all_of(text.begin(), text.end(), [this](char16_t c) { return c < 0x80 && keepsAscii_[c]; });
}

std::string CodePageConverter::Convert(std::u16string_view text) const {
  if (Keeps(text)) return std::string(text.begin(), text.end());
  return ConvertWithIcu(text);
}

std::string CodePageConverter::ConvertWithIcu(std::u16string_view text) const {
  if (utf8_) return rtl::Utf8Encode(text);
  if (text.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  if (!stateless_) {
    const std::unique_ptr<UConverter, Closer> converter(ucnv_open(codePage_.c_str(), &status));
    if (U_FAILURE(status)) Fail("cannot open a converter", status);
    Configure(converter.get());
    return ConvertWith(converter.get(), text);
  }
  // Cloning costs about a quarter of opening by name, and the clone is this call's own.
  const std::unique_ptr<UConverter, Closer> converter(ucnv_clone(prototype_.get(), &status));
  if (U_FAILURE(status)) Fail("cannot clone a converter", status);
  return ConvertWith(converter.get(), text);
}

std::string CodePageFromLocaleName(std::string_view localeName) {
  const auto codesetStart = localeName.find('.');
  if (codesetStart == std::string_view::npos) return kDefaultCodePage;
  const auto codesetEnd = localeName.find('@', codesetStart);
  const std::string codeset(localeName.substr(codesetStart + 1, codesetEnd == std::string_view::npos
                                                                    ? std::string_view::npos
                                                                    : codesetEnd - codesetStart - 1));
  if (codeset.empty()) return kDefaultCodePage;

  // Opening is how ICU resolves an alias to the converter that a conversion would use.
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(codeset.c_str(), &status), ucnv_close);
  if (U_FAILURE(status)) return kDefaultCodePage;
  const char* icuName = ucnv_getName(converter.get(), &status);
  if (U_FAILURE(status)) return kDefaultCodePage;
  for (const char* standard : {"MIME", "IANA"}) {
    UErrorCode lookup = U_ZERO_ERROR;
    const char* name = ucnv_getStandardName(icuName, standard, &lookup);
    if (U_SUCCESS(lookup) && name != nullptr) return name;
  }
  return icuName;
}

std::string ToCodePage(std::u16string_view text, const char* codePage) {
  return CodePageConverter(codePage).Convert(text);
}

const std::string& SystemCodePage() {
  static const std::string codePage = CodePageFromLocaleName(LocaleNameFromEnvironment("LC_CTYPE"));
  return codePage;
}

const CodePageConverter& SystemConverter() {
  static const CodePageConverter converter = [] {
    KeepIcuLoaded();
    return CodePageConverter(SystemCodePage().c_str());
  }();
  return converter;
}

}  // namespace os::posix

namespace os {

std::string ToSystemCodePage(std::u16string_view text) { return posix::SystemConverter().Convert(text); }

bool SystemCodePageKeeps(std::u16string_view text) { return posix::SystemConverter().Keeps(text); }

std::string SystemCodePageName() { return posix::SystemCodePage(); }

}  // namespace os
