#include "host/base/StandardErrorRoute.h"

#include <array>
#include <chrono>

#include "host/base/Limits.h"
#include "host/base/LogLineAssembler.h"

namespace host {
namespace {

using wxlog::FormatLogLine;
using wxlog::LevelOfLogLine;

// wxhost's messages outside the format start with its name, which the format puts first anyway.
constexpr std::string_view kForeignPrefix = "wxhost: ";

}  // namespace

StandardErrorRoute::StandardErrorRoute(std::vector<std::unique_ptr<LogOutput>> outputs)
    : outputs_(std::move(outputs)) {
  thread_ = std::thread([this] { Carry(); });
}

StandardErrorRoute::~StandardErrorRoute() {
  pipe_.GiveBack();
  thread_.join();
}

void StandardErrorRoute::Carry() {
  LogLineAssembler assembler(kMaxLogLineBytes);
  const auto carry = [this](std::string_view line) { CarryLine(line); };
  std::array<char, kLogPipeReadBytes> buffer;
  while (const std::size_t count = pipe_.Read(buffer.data(), buffer.size()))
    assembler.Add(std::string_view(buffer.data(), count), carry);
  assembler.Finish(carry);
}

void StandardErrorRoute::CarryLine(std::string_view written) {
  if (written.empty()) return;
  std::string asWritten(written);
  asWritten += '\n';
  pipe_.WriteToOriginal(asWritten);

  std::string formatted;
  Level level = Level::Error;
  if (const auto parsed = LevelOfLogLine(written)) {
    level = *parsed;
    formatted = std::move(asWritten);
  } else {
    std::string_view message = written;
    if (message.starts_with(kForeignPrefix)) message.remove_prefix(kForeignPrefix.size());
    formatted = FormatLogLine(std::chrono::system_clock::now(), "wxhost", level, message);
  }
  for (const auto& output : outputs_) {
    output->Write(level, formatted);
    if (const auto failure = output->TakeFailure()) SayToOthers(*output, *failure);
  }
}

// An output's failure cannot go to standard error, which is this thread's own pipe: it goes to the
// console and the other outputs directly.
void StandardErrorRoute::SayToOthers(const LogOutput& failed, const std::string& message) {
  const std::string line =
      FormatLogLine(std::chrono::system_clock::now(), "wxhost", Level::Error, message);
  pipe_.WriteToOriginal(line);
  for (const auto& output : outputs_)
    if (output.get() != &failed) output->Write(Level::Error, line);
}

}  // namespace host
