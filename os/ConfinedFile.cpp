#include "os/ConfinedFolder.h"

#include <algorithm>
#include <utility>

// The part of ConfinedFile that is the same on every system; its calls of the system (Close,
// ReadAt) are in os/posix/ConfinedFolder.cpp and os/win32/ConfinedFolder.cpp.
namespace os {

ConfinedFile::ConfinedFile(ConfinedFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)), facts_(other.facts_) {}

ConfinedFile& ConfinedFile::operator=(ConfinedFile&& other) noexcept {
  if (this != &other) {
    if (IsOpen()) Close(handle_);
    handle_ = std::exchange(other.handle_, kNoHandle);
    facts_ = other.facts_;
  }
  return *this;
}

ConfinedFile::~ConfinedFile() {
  if (IsOpen()) Close(handle_);
}

bool ConfinedFile::ReadAll(std::string& bytes, std::size_t maxBytes) const {
  // Room for one byte more than the file held when it was opened: a file that grew since is
  // read on, with more room, until its end or one byte past the bound.
  std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(facts_.size, maxBytes)) + 1;
  bytes.resize(room);
  std::size_t filled = 0;
  for (;;) {
    const std::int64_t got = ReadAt(handle_, bytes.data() + filled, room - filled, filled);
    if (got < 0) {
      bytes.clear();
      return false;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    if (filled == room) {
      if (room > maxBytes) break;
      room = std::min(room * 2, maxBytes + 1);
      bytes.resize(room);
    }
  }
  if (filled > maxBytes) {
    bytes.clear();
    return false;
  }
  bytes.resize(filled);
  return true;
}

}  // namespace os
