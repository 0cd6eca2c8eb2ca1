#include "os/posix/Collation.h"
#include "os/posix/IcuLifetime.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "os/OsServices.h"
#include "os/posix/LocaleEnvironment.h"
#include "rtl/SysUtils.h"

namespace os::posix {

namespace {

int32_t CheckedLength(std::u16string_view text) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) throw rtl::Exception("text too long to compare");
  return static_cast<int32_t>(text.size());
}

// ICU rejects a null pointer only together with a non-zero length, but an empty view may
// carry any pointer; give it a real one.
const UChar* DataOf(std::u16string_view text) { return text.empty() ? u"" : text.data(); }

}  // namespace

void Collator::Closer::operator()(UCollator* collator) const noexcept { ucol_close(collator); }

Collator::Collator(const std::string& icuLocale) {
  UErrorCode status = U_ZERO_ERROR;
  collator_.reset(ucol_open(icuLocale.c_str(), &status));
  if (U_FAILURE(status)) {
    // A name that ICU cannot parse at all (LANG may even be a file path) gets the root order.
    status = U_ZERO_ERROR;
    collator_.reset(ucol_open("", &status));
  }
  if (U_FAILURE(status)) throw rtl::Exception(std::string("cannot open a collator: ") + u_errorName(status));
  ucol_setStrength(collator_.get(), UCOL_SECONDARY);
  ucol_setAttribute(collator_.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  if (U_FAILURE(status)) throw rtl::Exception(std::string("cannot set up a collator: ") + u_errorName(status));
}

int Collator::Compare(std::u16string_view a, std::u16string_view b) const {
  return static_cast<int>(ucol_strcoll(collator_.get(), DataOf(a), CheckedLength(a), DataOf(b), CheckedLength(b)));
}

std::string Collator::ActualLocale() const {
  UErrorCode status = U_ZERO_ERROR;
  const char* locale = ucol_getLocaleByType(collator_.get(), ULOC_ACTUAL_LOCALE, &status);
  return U_SUCCESS(status) && locale != nullptr ? locale : "";
}

std::string CollationLocaleFromPosixName(std::string_view posixName) {
  const auto modifierStart = posixName.find('@');
  const std::string_view modifier =
      modifierStart == std::string_view::npos ? std::string_view() : posixName.substr(modifierStart + 1);
  std::string_view base = posixName.substr(0, std::min(posixName.find('.'), modifierStart));
  if (base.empty() || base == "C" || base == "POSIX") return {};

  struct ScriptModifier {
    std::string_view modifier;
    std::string_view script;
  };
  constexpr ScriptModifier kScripts[] = {{"latin", "Latn"}, {"cyrillic", "Cyrl"}, {"devanagari", "Deva"}};
  // language[_territory] becomes language_Script[_territory].
  const auto territory = std::min(base.find('_'), base.size());
  std::string locale(base.substr(0, territory));
  for (const auto& entry : kScripts) {
    if (modifier != entry.modifier) continue;
    locale += '_';
    locale += entry.script;
  }
  locale += base.substr(territory);
  return locale;
}

const Collator& SystemCollator() {
  KeepIcuLoaded();
  static const Collator collator(CollationLocaleFromPosixName(LocaleNameFromEnvironment("LC_COLLATE")));
  return collator;
}

}  // namespace os::posix

namespace os {

// No shortcut for ASCII text in general: ICU's own Latin fast path already compares the short
// ASCII values of a request in about 10-20 ns, and an exact shortcut would have to reproduce the
// locale's tailoring, ignorable controls and punctuation order. Identical text is the one
// exception every collation agrees on, and it is what parameter names usually are.
int CompareTextIgnoreCase(std::u16string_view a, std::u16string_view b) {
  if (a == b) return 0;
  return posix::SystemCollator().Compare(a, b);
}

}  // namespace os
