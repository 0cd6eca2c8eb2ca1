#include "host/net/SocketErrorText.h"

#include "host/base/WideText.h"

namespace host {

std::string SocketErrorText(const boost::system::error_code& error) {
  // Asio gives the system's codes (WSA errors among them) in the system category; its own (end
  // of file, a cancelled operation) keep Boost's text.
  if (error.category() == boost::system::system_category())
    return SystemMessage(static_cast<unsigned long>(error.value()));
  return error.message();
}

}  // namespace host
