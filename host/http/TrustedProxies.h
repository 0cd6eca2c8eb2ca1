// The reverse proxies whose forwarding headers (X-Forwarded-For, X-Real-IP, X-Forwarded-Proto)
// the server believes: addresses and prefixes given with --trusted-proxy.
#pragma once

#include <array>
#include <boost/asio/ip/address.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "host/base/Error.h"

namespace host {

// An address or prefix that cannot be read; the message names it and says why.
class InvalidAddress : public Error {
 public:
  using Error::Error;
};

// An IPv4 or IPv6 address written as such, nothing else: no host names, no zone index, no short
// or octal IPv4 forms. An IPv4-mapped IPv6 address becomes the IPv4 address, so that both
// spellings of one client compare and print alike.
std::optional<boost::asio::ip::address> ParseIpAddress(std::string_view text);

class TrustedProxies {
 public:
  // "192.0.2.1", "10.0.0.0/8", "2001:db8::/32", "::1". A prefix must have no bits set past its
  // length ("10.1.0.0/8" is refused), so that a typing error does not trust more than meant.
  // "unix": every peer on the server's Unix-domain socket, which only the processes that its
  // file mode lets in can reach (unlike a loopback address, which every local process can).
  // Throws InvalidAddress.
  void Add(std::string_view addressOrPrefix);

  bool Contains(const boost::asio::ip::address& address) const;
  bool TrustsUnixPeers() const { return unixPeers_; }
  bool Empty() const { return prefixes_.empty() && !unixPeers_; }

  // An address as 16 bytes (IPv4 in the first four) and its width in bits (32 or 128).
  struct AddressBits {
    std::array<unsigned char, 16> bytes{};
    unsigned width = 0;
  };

 private:
  struct Prefix {
    AddressBits network;
    unsigned length = 0;  // leading bits compared
  };
  std::vector<Prefix> prefixes_;
  bool unixPeers_ = false;
};

}  // namespace host
