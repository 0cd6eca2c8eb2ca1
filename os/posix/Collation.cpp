#include "os/posix/Collation.h"
#include "os/posix/IcuLifetime.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/uset.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "os/OsServices.h"
#include "os/posix/LocaleEnvironment.h"
#include "rtlbase/SysUtils.h"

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
  SetUpAsciiShortcut();
}

// Text of printable ASCII characters is compared character by character by their places in the
// collator's order, which is ICU's answer when every such character stands for exactly one
// collation element of its own: no contraction or expansion is made of them alone, none is ignorable at the
// primary level, no two differ at the secondary level alone (so that the secondary level of
// such text never decides), and neither a case level nor numeric ordering is on. The places
// are read from the collator itself, so the locale's tailoring and reordering are in them; a
// locale that breaks any of the conditions (a Czech "ch", a Danish "aa") gets no shortcut.
void Collator::SetUpAsciiShortcut() {
  constexpr char16_t kFirst = 0x20, kLast = 0x7E;
  UErrorCode status = U_ZERO_ERROR;
  if (ucol_getAttribute(collator_.get(), UCOL_CASE_LEVEL, &status) != UCOL_OFF) return;
  if (ucol_getAttribute(collator_.get(), UCOL_NUMERIC_COLLATION, &status) != UCOL_OFF) return;
  if (U_FAILURE(status)) return;

  const std::unique_ptr<USet, decltype(&uset_close)> contractions(uset_openEmpty(), uset_close);
  const std::unique_ptr<USet, decltype(&uset_close)> expansions(uset_openEmpty(), uset_close);
  ucol_getContractionsAndExpansions(collator_.get(), contractions.get(), expansions.get(), true, &status);
  if (U_FAILURE(status)) return;
  for (const USet* set : {contractions.get(), expansions.get()}) {
    const int32_t count = uset_getItemCount(set);
    for (int32_t i = 0; i < count; ++i) {
      UChar32 start = 0, end = 0;
      UChar text[64];
      UErrorCode itemStatus = U_ZERO_ERROR;
      const int32_t length = uset_getItem(set, i, &start, &end, text, 64, &itemStatus);
      if (U_FAILURE(itemStatus)) return;
      if (length == 0 && start <= kLast && end >= kFirst) return;  // a range of code points
      // Only a contraction of printable ASCII characters alone can occur in such text (the root
      // order's "l\u00b7" for Catalan cannot).
      if (length > 0 && std::all_of(text, text + length, [](UChar c) { return c >= kFirst && c <= kLast; }))
        return;
    }
  }

  UCollator* primary = ucol_clone(collator_.get(), &status);
  if (U_FAILURE(status)) return;
  const std::unique_ptr<UCollator, Closer> primaryOnly(primary);
  ucol_setStrength(primaryOnly.get(), UCOL_PRIMARY);

  std::array<char16_t, kLast - kFirst + 1> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<char16_t>(kFirst + i);
  const auto compare = [](const UCollator* collator, char16_t a, char16_t b) {
    return ucol_strcoll(collator, &a, 1, &b, 1);
  };
  for (const char16_t c : order) {
    const char16_t empty = 0;
    if (ucol_strcoll(primaryOnly.get(), &c, 1, &empty, 0) != UCOL_GREATER) return;
    for (const char16_t d : order)
      if (compare(primaryOnly.get(), c, d) != compare(collator_.get(), c, d)) return;
  }
  std::sort(order.begin(), order.end(),
            [&](char16_t a, char16_t b) { return compare(collator_.get(), a, b) == UCOL_LESS; });
  std::uint8_t rank = 1;
  asciiRank_[order[0]] = rank;
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (compare(collator_.get(), order[i - 1], order[i]) != UCOL_EQUAL) ++rank;
    asciiRank_[order[i]] = rank;
  }
  asciiShortcut_ = true;
}

// With the shortcut on, the characters with a place are exactly U+0020..U+007E: SetUpAsciiShortcut
// gives each of them one and no other character any. So this is a range check, made four units
// at a time.
bool Collator::IsShortcutText(std::u16string_view text) const {
  constexpr std::uint64_t kLanes = 0x0001000100010001u;
  const char16_t* unit = text.data();
  std::size_t left = text.size();
  for (; left >= 4; unit += 4, left -= 4) {
    std::uint64_t word;
    std::memcpy(&word, unit, sizeof word);
    // Every lane below 0x80; then adding 1 reaches bit 7 only from 0x7F, and adding 0x60 reaches
    // it from 0x20 up. No lane carries into the next.
    if ((word & (0xFF80 * kLanes)) != 0) return false;
    if (((word + kLanes) & (0x80 * kLanes)) != 0) return false;
    if (((word + 0x60 * kLanes) & (0x80 * kLanes)) != 0x80 * kLanes) return false;
  }
  for (; left > 0; ++unit, --left)
    if (*unit < 0x20 || *unit > 0x7E) return false;
  return true;
}

int Collator::Compare(std::u16string_view a, std::u16string_view b) const {
  if (asciiShortcut_) {
    // The first difference of places decides, if every character of both texts has a place: up
    // to it one pass over both, after it only the check that the rest has places too.
    const std::size_t common = std::min(a.size(), b.size());
    int decided = 0;
    std::size_t i = 0;
    for (; i < common; ++i) {
      const char16_t x = a[i], y = b[i];
      if ((x | y) >= 0x80) break;
      const unsigned rx = asciiRank_[x], ry = asciiRank_[y];
      if (rx == 0 || ry == 0) break;
      if (rx != ry) {
        decided = rx < ry ? -1 : 1;
        ++i;
        break;
      }
    }
    if ((decided != 0 || i == common) && IsShortcutText(a.substr(i)) && IsShortcutText(b.substr(i))) {
      if (decided != 0) return decided;
      return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }
  }
  return CompareWithIcu(a, b);
}

int Collator::CompareWithIcu(std::u16string_view a, std::u16string_view b) const {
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
  // Pinned once, with the collator: every comparison of every request asks for it.
  static const Collator collator = [] {
    KeepIcuLoaded();
    return Collator(CollationLocaleFromPosixName(LocaleNameFromEnvironment("LC_COLLATE")));
  }();
  return collator;
}

}  // namespace os::posix

namespace os {

// Identical text is equal in every collation, and it is what parameter names usually are; other
// printable ASCII text takes the collator's own shortcut where its locale allows one.
int CompareTextIgnoreCase(std::u16string_view a, std::u16string_view b) {
  // memcmp, not the view's ==, which compares unit by unit.
  if (a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0))
    return 0;
  return posix::SystemCollator().Compare(a, b);
}

}  // namespace os
