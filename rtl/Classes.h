// String lists: ordered lists of text lines, where a line of the form name=value is a named value.
// Request parameters and parsed form fields are handed around as such lists.
#pragma once

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "rtlbase/SysUtils.h"

namespace rtl {

// An index outside the list.
class EStringListError : public Exception {
 public:
  using Exception::Exception;
};

// The abstract list: storage is left to derived classes; name=value access and the
// comparison of text are defined here on top of Count, Strings and Add.
class TStrings {
 public:
  virtual ~TStrings() = default;

  virtual int Count() const = 0;
  // The line at index (0-based); throws EStringListError outside 0..Count()-1.
  virtual const String& Strings(int index) const = 0;
  const String& operator[](int index) const { return Strings(index); }
  // Appends the line and returns its index.
  virtual int Add(const String& line) = 0;
  // The same for a line the caller no longer needs; lists that can take it over do so.
  virtual int Add(String&& line) { return Add(static_cast<const String&>(line)); }
  virtual void Clear() = 0;

  // The name of line index: its text before the first '='; empty when the line has no '='.
  String Names(int index) const;
  // The value of line index: its text after the first '='; empty when the line has no '='.
  String ValueFromIndex(int index) const;
  // Index of the first name=value line whose name compares equal to name (CompareStrings),
  // or -1. A line without '=' has no name part and is never found, not even by its whole text.
  int IndexOfName(std::u16string_view name) const;
  // The value of the first line found by IndexOfName, taken from character position
  // name.size() + 2 (counted from 1) of that line, that is relative to the length of the
  // REQUESTED name and not of the line's own name part: the two differ when names of different
  // lengths compare equal (e.g. "é" and "e\u0301"). Empty when no line is found.
  String Values(std::u16string_view name) const;
  // What Values gives, as a view into the line, valid until the list changes.
  std::u16string_view ValueOf(std::u16string_view name) const;
  // What ValueOf gives for each of `names`, into `values` (as many), in one pass over the lines.
  // When `distinct` says that no two of the names compare equal (CompareStrings), which a caller
  // knows of the names it looks up again and again, a line whose name part is one of them
  // verbatim is compared with none of them: the comparison that would find it equal to another
  // would find the two names equal. Otherwise each name is looked up by itself.
  void ValuesOf(std::span<const std::u16string_view> names, bool distinct,
                std::span<std::u16string_view> values) const;

  // The list's comparison of lines and names: the locale-aware comparison that ignores case.
  // Negative, zero or positive like strcmp.
  virtual int CompareStrings(std::u16string_view a, std::u16string_view b) const;

 protected:
  TStrings() = default;
  // Copying is for derived classes only, so that a list is never sliced.
  TStrings(const TStrings&) = default;
  TStrings& operator=(const TStrings&) = default;
  TStrings(TStrings&&) = default;
  TStrings& operator=(TStrings&&) = default;
};

// A list that keeps its lines in memory.
class TStringList : public TStrings {
 public:
  TStringList() = default;

  int Count() const override;
  const String& Strings(int index) const override;
  int Add(const String& line) override;
  int Add(String&& line) override;
  // Appends an empty line and returns it, to be written in place until the list changes; it
  // takes over the memory of an emptied line where the list keeps one.
  String& AddEmpty();
  void Clear() override;

  // Sorts the lines with CompareStrings by a quicksort that takes the middle element as pivot.
  // It is not stable: lines that compare equal may change their relative order (three equal
  // lines come out in the reverse of the order in which they were added).
  virtual void Sort();
  // Makes room for that many lines without growing step by step.
  void SetCapacity(int lines);
  // Empties the list like Clear, but keeps the memory of its lines for the lines added next (a
  // list that is filled anew for every request).
  void ClearKeepingMemory();

 private:
  void QuickSort(int left, int right);
  String& Line(int index);  // unchecked
  void CheckIndex(int index) const;
  [[noreturn]] static void ThrowIndexOutOfBounds(int index);

  // lines_[0 .. count_) are the list; the lines after them are emptied ones whose memory the
  // next lines added take over.
  std::vector<String> lines_;
  std::size_t count_ = 0;
};

// The string list's sort (Hoare partitioning around the middle element, as TStringList::Sort
// does) over items[left .. right], for callers that sort a few views without a list. `compare`
// is negative, zero or positive like strcmp.
template <class Item, class Compare>
void QuickSortItems(Item* items, int left, int right, Compare&& compare) {
  while (left < right) {
    int i = left;
    int j = right;
    int pivot = left + (right - left) / 2;
    do {
      while (compare(items[i], items[pivot]) < 0) ++i;
      while (compare(items[j], items[pivot]) > 0) --j;
      if (i <= j) {
        if (i != j) std::swap(items[i], items[j]);
        // The pivot is compared by position, so follow it when the swap moved it.
        if (pivot == i) {
          pivot = j;
        } else if (pivot == j) {
          pivot = i;
        }
        ++i;
        --j;
      }
    } while (i <= j);
    if (left < j) QuickSortItems(items, left, j, compare);
    left = i;
  }
}

}  // namespace rtl
