// The reply that handlers write into; the platform encodes it into the host's reply packet.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "wxpacket/Packet.h"
#include "rtlbase/SysUtils.h"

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
  void SetContentType(std::string_view contentType) { packet_.contentType.assign(contentType); }
  // Sets a header, replacing one of the same name.
  void SetHeader(std::string_view name, std::string_view value);
  std::string_view Header(std::string_view name) const;
  // Removes the header of that name, when there is one.
  void RemoveHeader(std::string_view name);
  void AddCookie(std::string_view name, std::string_view value, std::string_view attributes);
  // Drops whatever was written, keeping the defaults. The memory of what was written is kept for
  // what is written next (a thread reuses one reply for request after request).
  void Reset();

  const std::string& Body() const { return packet_.body; }
  // The body, for a writer that fills it in place (a file read straight into it); its memory is
  // kept from reply to reply as for WriteBytes.
  std::string& BodyBuffer() { return packet_.body; }
  const wxpacket::ReplyPacket& Packet() const { return packet_; }
  // Hands the finished reply over; the object is left empty.
  wxpacket::ReplyPacket Release();

 private:
  wxpacket::ReplyPacket packet_;
  // Headers and cookies of earlier replies, whose strings' memory later ones take over.
  std::vector<wxpacket::Pair> spareHeaders_;
  std::vector<wxpacket::ReplyCookie> spareCookies_;
  // Whether the first two headers are the defaults that Reset writes, untouched since.
  bool defaultHeadersKept_ = false;
};

}  // namespace platform
