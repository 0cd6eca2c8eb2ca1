/*
 * Resolves the URL's host and port into TCP endpoints, synchronously, on a private io_context.
 */
#include "host/check/CheckResolver.h"

#include <boost/asio/io_context.hpp>
#include <string>

#include "host/base/Error.h"

namespace host {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::vector<tcp::endpoint> ResolveCheckHost(const CheckUrl& url) {
  asio::io_context io;
  tcp::resolver resolver(io);
  boost::system::error_code error;
  // numeric_service makes the port be taken as digits, with no lookup of a service name.
  const auto results =
      resolver.resolve(url.host, std::to_string(url.port), tcp::resolver::numeric_service, error);
  if (error) throw Error(error.message());
  std::vector<tcp::endpoint> endpoints;
  for (const auto& entry : results) endpoints.push_back(entry.endpoint());
  // An empty result counts as an error, so callers always get at least one endpoint.
  if (endpoints.empty()) throw Error("no address");
  return endpoints;
}

}  // namespace host
