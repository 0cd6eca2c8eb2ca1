#include "os/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "os/posix/FileDescriptor.h"
#include "os/posix/ProfileParser.h"
#include "rtlbase/TextConversion.h"

namespace os {
namespace {

// The whole file, or std::nullopt when it is missing, not a regular file, unreadable or larger
// than kMaxProfileFileBytes. Holds at most one chunk past the limit, whatever size the file
// claims.
std::optional<std::string> ReadSettingsFile(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  // O_NONBLOCK: a FIFO in the file's place must not hang the module's load.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<unsigned long long>(info.st_size) > kMaxProfileFileBytes) return std::nullopt;

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[16 * 1024];
  for (;;) {
    const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
    if (bytes.size() > kMaxProfileFileBytes) return std::nullopt;  // grew since fstat
  }
  return bytes;
}

// Windows strips trailing blanks from the default it hands back.
std::u16string_view WithoutTrailingBlanks(std::u16string_view text) {
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::u16string GetPrivateProfileString(std::u16string_view section, std::u16string_view key,
                                       std::u16string_view defaultValue,
                                       const std::u16string& filePath, std::size_t bufferChars) {
  std::optional<std::u16string> value;
  if (const auto bytes = ReadSettingsFile(rtl::Utf8Encode(filePath)))
    value = ParseProfile(*bytes, section, key);
  std::u16string result =
      value ? std::move(*value) : std::u16string(WithoutTrailingBlanks(defaultValue));
  // Cut in UTF-16 units, as the Windows call fills its buffer.
  const std::size_t room = bufferChars == 0 ? 0 : bufferChars - 1;
  if (result.size() > room) result.resize(room);
  return result;
}

}  // namespace os
