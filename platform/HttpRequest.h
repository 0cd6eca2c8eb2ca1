// The request as the platform hands it to handlers: the decoded packet, read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "wxpacket/Packet.h"

namespace platform {

class THttpRequest {
 public:
  THttpRequest() = default;

  // For the platform: the next request, as views of `bytes`, which must stay unchanged until the
  // request has been read; the lists reuse the memory of the request before.
  void Decode(std::span<const std::uint8_t> bytes);
  // For the platform: drops the views once the bytes they show are to change.
  void Forget();
  // The memory this request keeps for the next one.
  std::size_t KeptBytes() const;

  const wxpacket::RequestView& Packet() const { return view_; }
  std::string_view Method() const { return view_.method; }
  std::string_view PathInfo() const { return view_.path; }
  std::string_view Query() const { return view_.query; }
  bool IsSecure() const { return view_.tls; }
  // The client's address as the host resolved it (through its trusted proxies).
  std::string_view RemoteAddr() const { return view_.remoteAddress; }
  bool IsPost() const { return view_.method == "POST"; }

  // The first header of that name (ASCII letter case ignored), or empty.
  std::string_view Header(std::string_view name) const;
  // The first cookie of that exact name, or nullptr.
  const std::string_view* Cookie(std::string_view name) const;
  std::string_view UserAgent() const { return Header("User-Agent"); }

 private:
  wxpacket::RequestView view_;
};

}  // namespace platform
