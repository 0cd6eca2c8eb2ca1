/*
 * Splits the bytes into lines even when a line spans several reads. Add keeps each line's bytes up
 * to one past the bound and counts the rest. EndLine gives the line to the sink, cut if needed,
 * and clears the state for the next line.
 */
#include "host/base/LogLineAssembler.h"

#include "wxlog/LogFormat.h"

namespace host {

LogLineAssembler::LogLineAssembler(std::size_t maxLineBytes) : maxLineBytes_(maxLineBytes) {
  kept_.reserve(maxLineBytes_ + 1);
}

void LogLineAssembler::Add(std::string_view bytes, const LineSink& sink) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view part = bytes.substr(0, end);
    // An empty part leaves the flag as the last read set it, so a return that a read boundary
    // parted from its line break is still dropped.
    if (!part.empty()) lastWasReturn_ = part.back() == '\r';
    const std::size_t room = maxLineBytes_ + 1 - kept_.size();
    kept_.append(part.substr(0, room));
    if (part.size() > room) thrownAway_ += part.size() - room;
    if (end == std::string_view::npos) return;
    EndLine(sink);
    bytes.remove_prefix(end + 1);
  }
}

void LogLineAssembler::Finish(const LineSink& sink) {
  if (!kept_.empty()) EndLine(sink);
}

void LogLineAssembler::EndLine(const LineSink& sink) {
  // Example with a bound of 4: "abcdef\r\n" keeps "abcde" and throws away 2. The return comes off
  // the count, leaving 6 bytes, past 4, so the line is cut.
  if (lastWasReturn_) {
    if (thrownAway_ > 0)
      --thrownAway_;
    else
      kept_.pop_back();
  }
  const std::size_t total = kept_.size() + thrownAway_;
  if (total <= maxLineBytes_) {
    sink(kept_);
  } else {
    std::string cut(wxlog::CharacterPrefix(kept_, maxLineBytes_));
    cut += "[cut: " + std::to_string(total) + " bytes in all]";
    sink(cut);
  }
  kept_.clear();
  thrownAway_ = 0;
  lastWasReturn_ = false;
}

}  // namespace host
