// The addresses that `wxhost check` finds for the URL's host, for the report's resolve line (the
// platform, calling from the internet, reaches no loopback or private address) and for the probe.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <vector>

#include "host/check/CheckUrl.h"

namespace host {

// The addresses of the URL's host, in the order the resolver gave them. Throws Error
// with the resolver's reason.
std::vector<boost::asio::ip::tcp::endpoint> ResolveCheckHost(const CheckUrl& url);

}  // namespace host
