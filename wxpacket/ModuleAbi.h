// The C interface between wxhost and a web-application module, shared by both sides so that
// they cannot drift apart: the host looks the entry points up by these names and calls them
// through these pointer types; the module's exported definitions are checked against them at
// compile time (module/wxmodule.cpp), and its Ping answers this kPingAnswer.
//
// ABI note: plain C calling convention of the platform (System V AMD64 on Linux, Microsoft x64
// on Windows), no C++ types across the boundary, no exceptions across it. The buffer given to
// IWHttpExecute belongs to the host; the request packet (docs/packet.md) is at its start and
// the module writes the reply packet over it. Result 0 means success; -1 means failure, with
// the error message at the start of the buffer as a u32 byte count and UTF-8 bytes (a reply
// that does not fit the buffer is such a failure). IWAppInit returns 0, or -1 after the module
// has logged why. Ping stores kPingAnswer, which tells the host it has a compatible module.
//
// One further entry point is optional, and a host must do without it: WXSignVerification signs
// a verification request (the messaging platform's check of an interface address) with the
// module's own token, so that `wxhost sign` and `wxhost check` can make a signed request without
// the token ever leaving the module, and without a second reader of the module's settings.
// Arguments: the version of this call (kSignVersion), the order (kSignAsTheModuleVerifies: the
// verification handler's own computation, the one its answer depends on; kSignAsThePlatformSigns:
// the messaging platform's byte order over UTF-8), the timestamp and the nonce as NUL-terminated
// UTF-8, and room for kSignatureLength + 1 bytes, where the 40 lowercase hexadecimal digits and a
// NUL go. Result kSigned; kSignNoToken when the module has no token configured; kSignRefused for
// a version or an order it does not know, or any other failure (nothing written then).
//
// A second optional entry point, WXTokenFault, says whether the module's token is one that the
// platform's console takes (PlatformToken.h), without the token leaving the module, so that
// `wxhost check` and `wxhost sign` report a token the console refuses however they sign.
// Argument: the version of this call (kTokenFaultVersion). Result: a TokenFault's value (0: the
// console takes it; no token at all is TooShort), or kSignRefused for a version it does not know.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wxpacket {

extern "C" {
using AppInitFn = int (*)();
using HttpExecuteFn = int (*)(void*, std::uint32_t);
using PingFn = void (*)(std::uint8_t*);
using SignVerificationFn = int (*)(std::uint32_t version, std::uint32_t order, const char* timestamp,
                                   const char* nonce, char* signature);
using TokenFaultFn = int (*)(std::uint32_t version);
}

inline constexpr std::uint8_t kPingAnswer = 22;

inline constexpr const char* kAppInitSymbol = "IWAppInit";
inline constexpr const char* kHttpExecuteSymbol = "IWHttpExecute";
inline constexpr const char* kPingSymbol = "Ping";
inline constexpr const char* kSignVerificationSymbol = "WXSignVerification";
inline constexpr const char* kTokenFaultSymbol = "WXTokenFault";

inline constexpr std::uint32_t kSignVersion = 1;
inline constexpr std::uint32_t kSignAsTheModuleVerifies = 0;
inline constexpr std::uint32_t kSignAsThePlatformSigns = 1;
inline constexpr int kSigned = 0;
inline constexpr int kSignNoToken = 1;
inline constexpr int kSignRefused = -1;
inline constexpr std::size_t kSignatureLength = 40;

inline constexpr std::uint32_t kTokenFaultVersion = 1;

}  // namespace wxpacket
