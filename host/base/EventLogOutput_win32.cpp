/*
 * Adapts the Windows Event Log to LogOutput: each line becomes one event of a registered event
 * source. The line's level picks the event type, and its UTF-8 text is widened and cut to what
 * ReportEventW takes. EventSource owns the source handle and deregisters it when dropped.
 * MakeEventLogOutput keeps one source open for the output's life, while ReportToEventLog opens one
 * for a single formatted message.
 */
#include "host/base/EventLogOutput.h"

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <type_traits>

#include "EventLogMessages.h"  // generated from EventLogMessages.mc
#include "host/base/Error.h"
#include "host/base/WideText.h"

namespace host {
namespace {

struct EventSourceClose {
  void operator()(HANDLE source) const { DeregisterEventSource(source); }
};
using EventSource = std::unique_ptr<std::remove_pointer_t<HANDLE>, EventSourceClose>;

WORD EventType(Level level) {
  switch (level) {
    case Level::Error:
      return EVENTLOG_ERROR_TYPE;
    case Level::Warning:
      return EVENTLOG_WARNING_TYPE;
    case Level::Info:
      return EVENTLOG_INFORMATION_TYPE;
  }
  // Reached only for a Level value outside the three cases.
  return EVENTLOG_ERROR_TYPE;
}

// The longest string ReportEventW takes; a carried line is far shorter unless most of it had to
// be escaped.
constexpr std::size_t kMaxEventTextChars = 31'839;
constexpr std::wstring_view kCutMark = L"[cut]";

void Report(HANDLE source, Level level, std::string_view text) {
  // Only one trailing line break is dropped, so the event's message does not end in an empty line.
  if (text.ends_with('\n')) text.remove_suffix(1);
  std::wstring message = WideFromUtf8(text);
  if (message.size() > kMaxEventTextChars) {
    // For a 40,000-character message, 31,834 characters are kept and "[cut]" brings it to exactly
    // 31,839.
    std::size_t keep = kMaxEventTextChars - kCutMark.size();
    // Not between the two halves of a surrogate pair.
    if (IS_LOW_SURROGATE(message[keep])) --keep;
    message.resize(keep);
    message += kCutMark;
  }
  const wchar_t* strings[] = {message.c_str()};
  // The single string fills the "%1" of the WXHOST_LOG_LINE message; the result of the report is
  // not checked.
  ReportEventW(source, EventType(level), 0, WXHOST_LOG_LINE, nullptr, 1, 0, strings, nullptr);
}

class EventLogOutput : public LogOutput {
 public:
  explicit EventLogOutput(EventSource source) : source_(std::move(source)) {}

  void Write(Level level, std::string_view line) override { Report(source_.get(), level, line); }

 private:
  EventSource source_;
};

EventSource OpenSource(const std::string& name) {
  // A null server name means the local machine; a failed registration leaves the EventSource
  // empty.
  return EventSource(RegisterEventSourceW(nullptr, WideFromUtf8(name).c_str()));
}

}  // namespace

std::unique_ptr<LogOutput> MakeEventLogOutput(const std::string& source) {
  EventSource opened = OpenSource(source);
  if (!opened)
    throw Error("cannot open the event source " + source + " (error " +
                std::to_string(GetLastError()) + ")");
  return std::make_unique<EventLogOutput>(std::move(opened));
}

void ReportToEventLog(const std::string& source, Level level, std::string_view message) {
  // When the source cannot be opened, nothing is reported and no error is raised.
  if (const EventSource opened = OpenSource(source))
    Report(opened.get(), level,
           wxlog::FormatLogLine(std::chrono::system_clock::now(), "wxhost", level, message));
}

}  // namespace host
