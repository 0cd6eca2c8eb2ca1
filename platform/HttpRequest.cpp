/*
 * Wraps a decoded request view whose strings point into the host's bytes. Decode fills it, and
 * Forget clears the lists while keeping their capacity, so the next Decode reuses that memory.
 * KeptBytes reports the memory kept this way.
 */
#include "platform/HttpRequest.h"

#include <algorithm>

#include "wxtext/AsciiCase.h"

namespace platform {

void THttpRequest::Decode(std::span<const std::uint8_t> bytes) {
  wxpacket::DecodeRequest(bytes, view_);
}

void THttpRequest::Forget() {
  // clear() empties each list but leaves its capacity in place.
  const auto lists = [](auto&... list) { (list.clear(), ...); };
  lists(view_.headers, view_.cookies, view_.queryFields, view_.formFields, view_.files);
  view_.method = view_.path = view_.query = view_.protocol = view_.remoteAddress = view_.body = {};
  view_.tls = false;
}

std::size_t THttpRequest::KeptBytes() const {
  // Counts capacity, not size, and only the lists' own elements, not the bytes their views point
  // into.
  const auto bytes = [](const auto& list) { return list.capacity() * sizeof(list[0]); };
  return bytes(view_.headers) + bytes(view_.cookies) + bytes(view_.queryFields) +
         bytes(view_.formFields) + bytes(view_.files);
}

std::string_view THttpRequest::Header(std::string_view name) const {
  for (const auto& h : view_.headers)
    if (wxtext::EqualsIgnoringAsciiCase(h.name, name)) return h.value;
  return {};
}

const std::string_view* THttpRequest::Cookie(std::string_view name) const {
  for (const auto& c : view_.cookies)
    if (c.name == name) return &c.value;
  return nullptr;
}

}  // namespace platform
