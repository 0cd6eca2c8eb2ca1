// The reply that handlers write into; the platform encodes it into the host's reply packet.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Packet.h"
#include "rtl/SysUtils.h"

namespace platform {

inline constexpr const char* kDefaultContentType = "text/html; charset=UTF-8";

class THttpReply {
 public:
  THttpReply();

  // Appends the text encoded as UTF-8, without a byte-order mark.
  void WriteString(std::u16string_view text);
  // Appends bytes as they are.
  void WriteBytes(std::string_view bytes);

  int Code() const { return packet_.status; }
  void SetCode(int status) { packet_.status = static_cast<std::uint32_t>(status); }
  const std::string& ContentType() const { return packet_.contentType; }
  void SetContentType(std::string contentType) { packet_.contentType = std::move(contentType); }
  // Sets a header, replacing one of the same name.
  void SetHeader(std::string_view name, std::string value);
  std::string_view Header(std::string_view name) const;
  void AddCookie(std::string name, std::string value, std::string attributes);
  // Drops whatever was written, keeping the defaults.
  void Reset();

  const std::string& Body() const { return packet_.body; }
  const packet::ReplyPacket& Packet() const { return packet_; }
  // Hands the finished reply over; the object is left empty.
  packet::ReplyPacket Release() { return std::move(packet_); }

 private:
  packet::ReplyPacket packet_;
};

}  // namespace platform
