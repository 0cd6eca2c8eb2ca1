#include "rtl/Classes.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "os/OsServices.h"

namespace rtl {

namespace {

constexpr char16_t kNameValueSeparator = u'=';

// line.find(kNameValueSeparator), four units at a time: every lookup by name looks for it in
// each line before the one it finds.
std::size_t FindSeparator(std::u16string_view line) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kLanes = 0x0001000100010001u;
    for (; line.size() - i >= 4; i += 4) {
      std::uint64_t word;
      std::memcpy(&word, line.data() + i, sizeof word);
      const std::uint64_t x = word ^ (kNameValueSeparator * kLanes);
      // Bit 15 of each lane that is zero, that is the separator; a lane above the first such one
      // may be marked too by the borrow, but the lowest mark is always a true one.
      const std::uint64_t marks = (x - kLanes) & ~x & (0x8000 * kLanes);
      if (marks != 0) return i + static_cast<std::size_t>(std::countr_zero(marks)) / 16;
    }
  }
  for (; i < line.size(); ++i)
    if (line[i] == kNameValueSeparator) return i;
  return String::npos;
}

}  // namespace

String TStrings::Names(int index) const {
  const String& line = Strings(index);
  const auto separator = line.find(kNameValueSeparator);
  return separator == String::npos ? String() : line.substr(0, separator);
}

String TStrings::ValueFromIndex(int index) const {
  const String& line = Strings(index);
  const auto separator = line.find(kNameValueSeparator);
  return separator == String::npos ? String() : line.substr(separator + 1);
}

int TStrings::IndexOfName(std::u16string_view name) const {
  const int count = Count();
  for (int i = 0; i < count; ++i) {
    const std::u16string_view line = Strings(i);
    const auto separator = FindSeparator(line);
    if (separator == String::npos) continue;
    if (CompareStrings(line.substr(0, separator), name) == 0) return i;
  }
  return -1;
}

String TStrings::Values(std::u16string_view name) const { return String(ValueOf(name)); }

std::u16string_view TStrings::ValueOf(std::u16string_view name) const {
  const int index = IndexOfName(name);
  if (index < 0) return {};
  const std::u16string_view line = Strings(index);
  // Character name.size() + 2 counted from 1 is offset name.size() + 1 counted from 0.
  const std::size_t valueStart = name.size() + 1;
  return valueStart >= line.size() ? std::u16string_view() : line.substr(valueStart);
}

void TStrings::ValuesOf(std::span<const std::u16string_view> names, bool distinct,
                        std::span<std::u16string_view> values) const {
  std::uint64_t unfound = names.size() < 64 ? (std::uint64_t{1} << names.size()) - 1 : 0;
  if (!distinct || unfound == 0) {
    for (std::size_t k = 0; k < names.size(); ++k) values[k] = ValueOf(names[k]);
    return;
  }
  for (auto& value : values) value = {};
  const int count = Count();
  for (int i = 0; i < count && unfound != 0; ++i) {
    const std::u16string_view line = Strings(i);
    const auto separator = FindSeparator(line);
    if (separator == String::npos) continue;
    const std::u16string_view name = line.substr(0, separator);
    std::size_t found = names.size();
    for (std::uint64_t left = unfound; left != 0 && found == names.size(); left &= left - 1) {
      const auto k = static_cast<std::size_t>(std::countr_zero(left));
      if (names[k].size() == name.size() &&
          std::memcmp(names[k].data(), name.data(), name.size() * sizeof(char16_t)) == 0)
        found = k;
    }
    for (std::uint64_t left = unfound; left != 0 && found == names.size(); left &= left - 1) {
      const auto k = static_cast<std::size_t>(std::countr_zero(left));
      if (CompareStrings(name, names[k]) == 0) found = k;
    }
    if (found == names.size()) continue;
    unfound &= ~(std::uint64_t{1} << found);
    // As ValueOf: from the requested name's length on.
    const std::size_t valueStart = names[found].size() + 1;
    values[found] = valueStart >= line.size() ? std::u16string_view() : line.substr(valueStart);
  }
}

int TStrings::CompareStrings(std::u16string_view a, std::u16string_view b) const {
  return os::CompareTextIgnoreCase(a, b);
}

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) [[unlikely]]
    ThrowIndexOutOfBounds(index);
}

void TStringList::ThrowIndexOutOfBounds(int index) {
  throw EStringListError("list index out of bounds (" + std::to_string(index) + ")");
}

int TStringList::Count() const { return static_cast<int>(count_); }

const String& TStringList::Strings(int index) const {
  CheckIndex(index);
  return lines_[static_cast<std::size_t>(index)];
}

int TStringList::Add(const String& line) {
  if (count_ < lines_.size()) {
    lines_[count_].assign(line);
    return static_cast<int>(count_++);
  }
  return Add(String(line));
}

int TStringList::Add(String&& line) {
  // Indexes are int like the rest of the interface; a list never gets near that size.
  if (count_ >= static_cast<std::size_t>(INT_MAX)) throw EStringListError("string list is full");
  if (count_ < lines_.size()) {
    lines_[count_] = std::move(line);
  } else {
    lines_.push_back(std::move(line));
  }
  return static_cast<int>(count_++);
}

String& TStringList::AddEmpty() {
  if (count_ < lines_.size()) {
    String& line = lines_[count_++];
    line.clear();
    return line;
  }
  Add(String());
  return lines_[count_ - 1];
}

void TStringList::Clear() {
  lines_.clear();
  count_ = 0;
}

void TStringList::ClearKeepingMemory() {
  for (std::size_t i = 0; i < count_; ++i) lines_[i].clear();
  count_ = 0;
}

void TStringList::SetCapacity(int lines) {
  if (lines > 0) lines_.reserve(static_cast<std::size_t>(lines));
}

void TStringList::Sort() {
  if (Count() > 1) QuickSort(0, Count() - 1);
}

// Hoare partitioning around the middle element, as the class library's sort has always done;
// its order of equal lines is part of what callers see, so the steps are kept as they are.
void TStringList::QuickSort(int left, int right) {
  QuickSortItems(lines_.data(), left, right,
                 [this](const String& a, const String& b) { return CompareStrings(a, b); });
}

String& TStringList::Line(int index) { return lines_[static_cast<std::size_t>(index)]; }

}  // namespace rtl
