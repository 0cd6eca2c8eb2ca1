// A socket's error as the operator reads it. On Windows Boost's own text comes through a lookup
// that has none for many socket codes ("Unknown error (10048)"): the system's message table is
// asked instead, and the code's name given where it has no text (host/base/WideText.h).
#pragma once

#include <boost/system/error_code.hpp>
#include <string>

namespace host {

std::string SocketErrorText(const boost::system::error_code& error);

}  // namespace host
