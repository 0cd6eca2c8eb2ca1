// Whole lines out of the bytes read from standard error, within a bound: a line longer than the
// bound is kept only up to it (cut on a character boundary), the rest counted and thrown away, and
// when its end comes it is given out marked "[cut: N bytes in all]", as wxlog's CutText marks
// text. A carriage return before the line break (the Windows C library's text mode) is dropped.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace host {

class LogLineAssembler {
 public:
  // Receives each whole line, without its line break.
  using LineSink = std::function<void(std::string_view line)>;

  explicit LogLineAssembler(std::size_t maxLineBytes);

  // Takes the next bytes read; gives out every line they complete.
  void Add(std::string_view bytes, const LineSink& sink);
  // At the end of the input: a last line without a line break is given out too.
  void Finish(const LineSink& sink);

 private:
  void EndLine(const LineSink& sink);

  const std::size_t maxLineBytes_;
  std::string kept_;            // at most maxLineBytes_ + 1 bytes: one more tells a cut character
  std::size_t thrownAway_ = 0;  // bytes of the line beyond kept_
  bool lastWasReturn_ = false;
};

}  // namespace host
