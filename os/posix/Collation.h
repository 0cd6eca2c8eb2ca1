// The collator behind os::CompareTextIgnoreCase, exposed so that other locales can be checked
// in one process.
#pragma once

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

  // Negative, zero or positive like strcmp.
  int Compare(std::u16string_view a, std::u16string_view b) const;

  // The locale whose collation data is actually used.
  std::string ActualLocale() const;

 private:
  struct Closer {
    void operator()(UCollator* collator) const noexcept;
  };
  std::unique_ptr<UCollator, Closer> collator_;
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
