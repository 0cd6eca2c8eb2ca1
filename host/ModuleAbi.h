// The C interface between wxhost and a web-application module, shared by both sides so that
// they cannot drift apart: the host looks the three entry points up by these names and calls
// them through these pointer types; the module's definitions are checked against them.
//
// ABI note: plain C calling convention of the platform (System V AMD64 on Linux, Microsoft x64
// on Windows), no C++ types across the boundary, no exceptions across it. The buffer given to
// IWHttpExecute belongs to the host; the request packet (docs/packet.md) is at its start and
// the module writes the reply packet over it. Result 0 means success; -1 means failure, with
// the error message at the start of the buffer as a u32 byte count and UTF-8 bytes (a reply
// that does not fit the buffer is such a failure). IWAppInit returns 0, or -1 after the module
// has logged why. Ping stores kPingAnswer, which tells the host it has a compatible module.
#pragma once

#include <cstdint>

namespace wxabi {

extern "C" {
using AppInitFn = int (*)();
using HttpExecuteFn = int (*)(void*, std::uint32_t);
using PingFn = void (*)(std::uint8_t*);
}

inline constexpr std::uint8_t kPingAnswer = 22;

inline constexpr const char* kAppInitSymbol = "IWAppInit";
inline constexpr const char* kHttpExecuteSymbol = "IWHttpExecute";
inline constexpr const char* kPingSymbol = "Ping";

}  // namespace wxabi
