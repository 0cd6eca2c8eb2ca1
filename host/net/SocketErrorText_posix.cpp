/*
 * On POSIX, Boost's own message for the code is used as it is.
 */
#include "host/net/SocketErrorText.h"

namespace host {

std::string SocketErrorText(const boost::system::error_code& error) { return error.message(); }

}  // namespace host
