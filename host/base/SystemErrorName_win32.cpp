/*
 * Looks an error code up in a fixed table of socket and name-lookup codes, each paired with its
 * macro's own spelling as text. A linear scan returns the first matching name, or an empty view
 * when no entry matches.
 */
#include "host/base/SystemErrorName.h"

#include <winsock2.h>

namespace host {
namespace {

struct NamedError {
  unsigned long code;
  std::string_view name;
};

// The stringizing #code makes the name from the same token as the value, so a table entry's name
// and code always agree; the macro is undefined right after the table.
#define WX_NAMED(code) NamedError{code, #code}

// The codes that sockets and name lookups give, which are the ones the system most often has
// no text for.
constexpr NamedError kNames[] = {
    WX_NAMED(WSAEINTR),           WX_NAMED(WSAEBADF),        WX_NAMED(WSAEACCES),
    WX_NAMED(WSAEFAULT),          WX_NAMED(WSAEINVAL),       WX_NAMED(WSAEMFILE),
    WX_NAMED(WSAEWOULDBLOCK),     WX_NAMED(WSAEINPROGRESS),  WX_NAMED(WSAEALREADY),
    WX_NAMED(WSAENOTSOCK),        WX_NAMED(WSAEDESTADDRREQ), WX_NAMED(WSAEMSGSIZE),
    WX_NAMED(WSAEPROTOTYPE),      WX_NAMED(WSAENOPROTOOPT),  WX_NAMED(WSAEPROTONOSUPPORT),
    WX_NAMED(WSAESOCKTNOSUPPORT), WX_NAMED(WSAEOPNOTSUPP),   WX_NAMED(WSAEPFNOSUPPORT),
    WX_NAMED(WSAEAFNOSUPPORT),    WX_NAMED(WSAEADDRINUSE),   WX_NAMED(WSAEADDRNOTAVAIL),
    WX_NAMED(WSAENETDOWN),        WX_NAMED(WSAENETUNREACH),  WX_NAMED(WSAENETRESET),
    WX_NAMED(WSAECONNABORTED),    WX_NAMED(WSAECONNRESET),   WX_NAMED(WSAENOBUFS),
    WX_NAMED(WSAEISCONN),         WX_NAMED(WSAENOTCONN),     WX_NAMED(WSAESHUTDOWN),
    WX_NAMED(WSAETIMEDOUT),       WX_NAMED(WSAECONNREFUSED), WX_NAMED(WSAEHOSTDOWN),
    WX_NAMED(WSAEHOSTUNREACH),    WX_NAMED(WSAEPROCLIM),     WX_NAMED(WSASYSNOTREADY),
    WX_NAMED(WSAVERNOTSUPPORTED), WX_NAMED(WSANOTINITIALISED), WX_NAMED(WSAHOST_NOT_FOUND),
    WX_NAMED(WSATRY_AGAIN),       WX_NAMED(WSANO_RECOVERY),  WX_NAMED(WSANO_DATA),
};

#undef WX_NAMED

}  // namespace

// The scan covers a few dozen entries, so searching costs little. Each name views a string
// literal, so the returned view stays valid for the whole run of the program.
std::string_view SystemErrorName(unsigned long error) {
  for (const NamedError& named : kNames)
    if (named.code == error) return named.name;
  return {};
}

}  // namespace host
