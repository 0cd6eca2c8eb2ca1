// The collator behind os::CompareTextIgnoreCase, exposed so that other locales can be checked
// in one process.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct UCollator;

namespace os::posix {

// An ICU collator set up like the Windows comparison with NORM_IGNORECASE: secondary strength
// (case ignored, accents count) and punctuation that counts (non-ignorable). Its settings are
// never changed after construction, which is what makes Compare safe from many threads at once.
class Collator {
 public:
  // icuLocale is an ICU locale ID; "" is the root locale. A locale without its own collation
  // data gets its parent's or the root's. Throws rtl::Exception when ICU cannot open a collator.
  explicit Collator(const std::string& icuLocale);

  // -1, 0 or 1 like strcmp: ICU's answer. Text of printable ASCII characters alone is compared
  // without ICU where the collator orders such text character by character (HasAsciiShortcut).
  int Compare(std::u16string_view a, std::u16string_view b) const;
  // ICU's comparison itself, never the shortcut; what Compare must always agree with.
  int CompareWithIcu(std::u16string_view a, std::u16string_view b) const;
  // Whether Compare takes the shortcut for printable ASCII text with this locale's collation.
  bool HasAsciiShortcut() const { return asciiShortcut_; }

  // The locale whose collation data is actually used.
  std::string ActualLocale() const;

 private:
  struct Closer {
    void operator()(UCollator* collator) const noexcept;
  };
  void SetUpAsciiShortcut();
  bool IsShortcutText(std::u16string_view text) const;

  std::unique_ptr<UCollator, Closer> collator_;
  // For each printable ASCII character, its place in the collator's order (characters that
  // compare equal share one, 0 for those outside U+0020..U+007E), when asciiShortcut_ holds.
  std::array<std::uint8_t, 128> asciiRank_{};
  bool asciiShortcut_ = false;
};

// The ICU locale ID for a POSIX locale name (language[_territory][.codeset][@modifier]):
// the codeset goes, a script modifier (@latin, @cyrillic, @devanagari) becomes the script,
// other modifiers (@euro, ...) go. "C", "POSIX" and "" give the root locale "", because
// ICU's own reading of "C" (en_US_POSIX) orders letters by their ASCII codes, case included.
std::string CollationLocaleFromPosixName(std::string_view posixName);

// The collator for the locale that LC_ALL, LC_COLLATE or LANG names, made on first use (in the
// module, by its load step: os::FixLocale).
const Collator& SystemCollator();

}  // namespace os::posix
