/*
 * Reads address text strictly and keeps the trusted prefixes as 16-byte arrays tagged with a width
 * of 32 or 128 bits. Add parses "address" or "address/length", refuses prefixes with bits set past
 * their length, and stores the prefix. The word "unix" only sets a flag and stores no prefix.
 * Contains compares an address's leading bits with each stored prefix of the same width. An
 * IPv4-mapped IPv6 prefix is stored as IPv4, with its length reduced by 96.
 */
#include "host/http/TrustedProxies.h"

#include <array>
#include <charconv>
#include <string>

namespace host {
namespace {

namespace ip = boost::asio::ip;
using AddressBits = TrustedProxies::AddressBits;

// For IPv4, only the first four bytes are copied; the other twelve keep their zero initial value.
AddressBits BitsOf(const ip::address& address) {
  AddressBits bits;
  if (address.is_v4()) {
    const auto v4 = address.to_v4().to_bytes();
    std::copy(v4.begin(), v4.end(), bits.bytes.begin());
    bits.width = 32;
  } else {
    bits.bytes = address.to_v6().to_bytes();
    bits.width = 128;
  }
  return bits;
}

// Whether the first `length` bits of both agree.
bool SamePrefix(const AddressBits& a, const AddressBits& b, unsigned length) {
  const unsigned wholeBytes = length / 8;
  for (unsigned i = 0; i < wholeBytes; ++i)
    if (a.bytes[i] != b.bytes[i]) return false;
  // The leftover bits of a partial byte are compared under a mask. For example, length 20 gives
  // two whole bytes and rest 4. Then 0xFF << 4 is 0xFF0, which the cast cuts to 0xF0, so only the
  // top four bits of byte 2 are compared.
  if (const unsigned rest = length % 8; rest != 0) {
    const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
    if ((a.bytes[wholeBytes] & mask) != (b.bytes[wholeBytes] & mask)) return false;
  }
  return true;
}

bool HasHostBits(const AddressBits& network, unsigned length) {
  for (unsigned bit = length; bit < network.width; ++bit)
    if (network.bytes[bit / 8] & (0x80 >> (bit % 8))) return true;
  return false;
}

}  // namespace

std::optional<ip::address> ParseIpAddress(std::string_view text) {
  // Digits, hex letters, colons and dots only: no zone ("%eth0"), and no brackets, which
  // Windows' reader (WSAStringToAddressA, behind Asio there) would take ("[::1]").
  if (text.empty() || text.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
    return std::nullopt;
  // The copy is also the text that an IPv4 result must read back as.
  const std::string copy(text);
  boost::system::error_code error;
  ip::address address = ip::make_address(copy, error);
  if (error) return std::nullopt;
  if (address.is_v4()) {
    // Some systems also read short and octal forms ("1.2.3" is 1.2.0.3): only the dotted quad
    // that reads back the same is an address here.
    if (address.to_string() != copy) return std::nullopt;
  } else if (address.to_v6().is_v4_mapped()) {
    address = ip::make_address_v4(ip::v4_mapped, address.to_v6());
  }
  return address;
}

void TrustedProxies::Add(std::string_view text) {
  if (text == "unix") {
    unixPeers_ = true;
    return;
  }
  // Without a slash, find returns npos, the whole text is the address, and the length stays the
  // full width.
  const std::size_t slash = text.find('/');
  const std::string_view addressText = text.substr(0, slash);
  const auto address = ParseIpAddress(addressText);
  if (!address)
    throw InvalidAddress("'" + std::string(text) + "' is not an IPv4 or IPv6 address or prefix");
  // An IPv4-mapped prefix was read as IPv4: its length counts from the 97th bit.
  const bool mapped = address->is_v4() && addressText.find(':') != std::string_view::npos;
  const unsigned width = address->is_v4() ? 32 : 128;
  unsigned length = width;
  if (slash != std::string_view::npos) {
    const std::string_view lengthText = text.substr(slash + 1);
    unsigned given = 0;
    const auto [end, error] =
        std::from_chars(lengthText.data(), lengthText.data() + lengthText.size(), given);
    const unsigned written = mapped ? 128 : width;
    if (lengthText.empty() || error != std::errc() || end != lengthText.data() + lengthText.size() ||
        given > written || (mapped && given < 96))
      throw InvalidAddress("'" + std::string(text) + "' has no prefix length from " +
                           (mapped ? "96" : "0") + " to " + std::to_string(written));
    length = mapped ? given - 96 : given;
  }
  // For a mapped prefix, the host bits are checked within the 32-bit IPv4 form, using the reduced
  // length.
  if (HasHostBits(BitsOf(*address), length))
    throw InvalidAddress("'" + std::string(text) + "' has bits set past its prefix length");
  prefixes_.push_back({BitsOf(*address), length});
}

bool TrustedProxies::Contains(const ip::address& address) const {
  if (prefixes_.empty()) return false;
  const AddressBits bits = BitsOf(address);
  // Prefixes of a different width are skipped, so an IPv4 address is only ever matched against
  // IPv4 prefixes.
  for (const Prefix& prefix : prefixes_)
    if (prefix.network.width == bits.width && SamePrefix(prefix.network, bits, prefix.length))
      return true;
  return false;
}

}  // namespace host
