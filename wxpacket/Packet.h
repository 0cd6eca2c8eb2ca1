// The request and reply packets that the host and the module exchange (docs/packet.md).
// This is the format's one implementation, shared by the module, wxhost and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wxpacket {

inline constexpr std::uint32_t kRequestMagic = 0x51525857;  // "WXRQ"
inline constexpr std::uint32_t kReplyMagic = 0x50525857;    // "WXRP"
inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::uint16_t kFlagTls = 1;

struct Pair {
  std::string name;
  std::string value;
  bool operator==(const Pair&) const = default;
};

struct UploadedFile {
  std::string field;
  std::string fileName;
  std::string contentType;
  std::string content;
  bool operator==(const UploadedFile&) const = default;
};

struct RequestPacket {
  std::string method;
  std::string path;
  std::string query;
  std::string protocol;
  std::string remoteAddress;
  bool tls = false;
  std::vector<Pair> headers;
  std::vector<Pair> cookies;
  std::vector<Pair> queryFields;
  std::vector<Pair> formFields;
  std::vector<UploadedFile> files;
  std::string body;
  bool operator==(const RequestPacket&) const = default;
};

// A request packet's fields as views of the bytes it was decoded from (or of a RequestPacket), for
// a reader that is done with them before those bytes change or go: the module serves a request
// from the buffer that its reply then overwrites.
struct PairView {
  std::string_view name;
  std::string_view value;
};

struct UploadedFileView {
  std::string_view field;
  std::string_view fileName;
  std::string_view contentType;
  std::string_view content;
};

struct RequestView {
  std::string_view method;
  std::string_view path;
  std::string_view query;
  std::string_view protocol;
  std::string_view remoteAddress;
  bool tls = false;
  std::vector<PairView> headers;
  std::vector<PairView> cookies;
  std::vector<PairView> queryFields;
  std::vector<PairView> formFields;
  std::vector<UploadedFileView> files;
  std::string_view body;
};

struct ReplyCookie {
  std::string name;
  std::string value;
  std::string attributes;
  bool operator==(const ReplyCookie&) const = default;
};

struct ReplyPacket {
  std::uint32_t status = 200;
  std::string contentType;
  std::vector<Pair> headers;
  std::vector<ReplyCookie> cookies;
  std::string body;
  bool operator==(const ReplyPacket&) const = default;
};

// A packet that is malformed, or too large for the space it must fit in.
class PacketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::size_t EncodedSize(const RequestPacket& request);
std::size_t EncodedSize(const RequestView& request);
std::size_t EncodedSize(const ReplyPacket& reply);

// Encode into `out`; returns the bytes written. Throws PacketError when `out` is too small
// (nothing useful is left in `out` then) or a field exceeds the format's 32-bit lengths.
std::size_t Encode(const RequestPacket& request, std::span<std::uint8_t> out);
// The same from views, for a writer whose fields are held elsewhere (the host's parsed request).
std::size_t Encode(const RequestView& request, std::span<std::uint8_t> out);
std::size_t Encode(const ReplyPacket& reply, std::span<std::uint8_t> out);

// Decode a packet that starts at the beginning of `in` (which may hold more bytes than the
// packet) into `out`, whose memory the decoded fields reuse (a thread that decodes one request
// after another). Throws PacketError for anything malformed; never reads outside `in`. `out` is
// unspecified after a PacketError. This owning form is for a reader that keeps a request beyond
// its bytes (the tests' stand-in module, the fuzz targets) and the reference that the views below,
// which the platform reads, are checked against.
void DecodeRequest(std::span<const std::uint8_t> in, RequestPacket& out);
// The same as views of `in` into `out`, whose lists reuse their memory; the views are valid while
// the bytes of `in` are. `out` is unspecified after a PacketError.
void DecodeRequest(std::span<const std::uint8_t> in, RequestView& out);
// Views of the fields of `packet` into `out`, valid while `packet` lives unchanged.
void ViewRequest(const RequestPacket& packet, RequestView& out);
// A reply packet into `out`, reusing its memory as DecodeRequest does.
void DecodeReply(std::span<const std::uint8_t> in, ReplyPacket& out);

// The error result of IWHttpExecute: a 32-bit byte count and the UTF-8 message, cut to fit.
// Returns the bytes written (0 when `out` holds fewer than 4 bytes).
std::size_t WriteErrorMessage(std::span<std::uint8_t> out, std::string_view message);
std::string ReadErrorMessage(std::span<const std::uint8_t> in);

}  // namespace wxpacket
