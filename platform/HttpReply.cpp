#include "platform/HttpReply.h"

#include "rtl/TextConversion.h"

namespace platform {

THttpReply::THttpReply() { Reset(); }

void THttpReply::Reset() {
  packet_ = {};
  packet_.status = 200;
  packet_.contentType = kDefaultContentType;
  packet_.headers = {{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}};
}

void THttpReply::WriteString(std::u16string_view text) { rtl::Utf8EncodeAppend(text, packet_.body); }

void THttpReply::WriteBytes(std::string_view bytes) { packet_.body.append(bytes); }

void THttpReply::SetHeader(std::string_view name, std::string value) {
  for (auto& h : packet_.headers)
    if (h.name == name) {
      h.value = std::move(value);
      return;
    }
  packet_.headers.push_back({std::string(name), std::move(value)});
}

std::string_view THttpReply::Header(std::string_view name) const {
  for (const auto& h : packet_.headers)
    if (h.name == name) return h.value;
  return {};
}

void THttpReply::AddCookie(std::string name, std::string value, std::string attributes) {
  packet_.cookies.push_back({std::move(name), std::move(value), std::move(attributes)});
}

}  // namespace platform
