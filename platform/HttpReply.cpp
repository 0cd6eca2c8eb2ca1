/*
 * Builds reply packets while keeping the memory of earlier ones. Reset returns the packet to its
 * defaults (status 200, the default content type, two no-cache headers, no cookies and an empty
 * body). It moves extra headers and cookies to spare lists, whose strings SetHeader and AddCookie
 * later reassign instead of allocating. defaultHeadersKept_ lets Reset skip rewriting the first
 * two headers when nothing has touched them. Release moves the packet out and clears that flag, so
 * the next Reset rebuilds the defaults.
 */
#include "platform/HttpReply.h"

#include "rtlbase/TextConversion.h"

namespace platform {

THttpReply::THttpReply() { Reset(); }

void THttpReply::Reset() {
  packet_.status = 200;
  packet_.contentType.assign(kDefaultContentType);
  // Only headers past the first two are spared; the first two are the default slots.
  while (packet_.headers.size() > 2) {
    spareHeaders_.push_back(std::move(packet_.headers.back()));
    packet_.headers.pop_back();
  }
  // The default headers are written again only when something changed them since.
  if (!defaultHeadersKept_ || packet_.headers.size() < 2) {
    packet_.headers.resize(2);
    packet_.headers[0].name.assign("Cache-Control");
    packet_.headers[0].value.assign("no-cache");
    packet_.headers[1].name.assign("Pragma");
    packet_.headers[1].value.assign("no-cache");
    defaultHeadersKept_ = true;
  }
  while (!packet_.cookies.empty()) {
    spareCookies_.push_back(std::move(packet_.cookies.back()));
    packet_.cookies.pop_back();
  }
  packet_.body.clear();
}

wxpacket::ReplyPacket THttpReply::Release() {
  defaultHeadersKept_ = false;
  return std::move(packet_);
}

void THttpReply::WriteString(std::u16string_view text) { rtl::Utf8EncodeAppend(text, packet_.body); }

void THttpReply::WriteBytes(std::string_view bytes) { packet_.body.append(bytes); }

void THttpReply::SetHeader(std::string_view name, std::string_view value) {
  for (std::size_t i = 0; i < packet_.headers.size(); ++i)
    if (packet_.headers[i].name == name) {
      // Slots 0 and 1 hold the defaults; once one changes, the next Reset must write them again.
      if (i < 2) defaultHeadersKept_ = false;
      packet_.headers[i].value.assign(value);
      return;
    }
  if (spareHeaders_.empty()) {
    packet_.headers.push_back({std::string(name), std::string(value)});
    return;
  }
  packet_.headers.push_back(std::move(spareHeaders_.back()));
  spareHeaders_.pop_back();
  packet_.headers.back().name.assign(name);
  packet_.headers.back().value.assign(value);
}

std::string_view THttpReply::Header(std::string_view name) const {
  for (const auto& h : packet_.headers)
    if (h.name == name) return h.value;
  return {};
}

void THttpReply::RemoveHeader(std::string_view name) {
  for (std::size_t i = 0; i < packet_.headers.size(); ++i)
    if (packet_.headers[i].name == name) {
      // Removing a default shifts the headers after it, so Reset must rebuild both default slots.
      if (i < 2) defaultHeadersKept_ = false;
      spareHeaders_.push_back(std::move(packet_.headers[i]));
      packet_.headers.erase(packet_.headers.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

void THttpReply::AddCookie(std::string_view name, std::string_view value, std::string_view attributes) {
  if (spareCookies_.empty()) {
    packet_.cookies.push_back({std::string(name), std::string(value), std::string(attributes)});
    return;
  }
  packet_.cookies.push_back(std::move(spareCookies_.back()));
  spareCookies_.pop_back();
  packet_.cookies.back().name.assign(name);
  packet_.cookies.back().value.assign(value);
  packet_.cookies.back().attributes.assign(attributes);
}

}  // namespace platform
