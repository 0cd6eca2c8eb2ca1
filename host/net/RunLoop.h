// A thread's event loop, run until it is stopped or runs out of work. A handler that throws does
// not end the thread: the failure is logged, naming the loop's owner, and the loop goes on.
#pragma once

#include <boost/asio/io_context.hpp>
#include <string_view>

namespace host {

void RunLoop(boost::asio::io_context& loop, std::string_view owner);

}  // namespace host
