// The sockets and timers of the server's loops, bound to an io_context's own executor rather than
// Asio's type-erased default: a completion reaches its loop without an indirect call through the
// erased executor, and each object is smaller, which idle connections feel.
#pragma once

#include <boost/asio/basic_socket_acceptor.hpp>
#include <boost/asio/basic_stream_socket.hpp>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>

namespace host {

using LoopExecutor = boost::asio::io_context::executor_type;
using StreamSocket =
    boost::asio::basic_stream_socket<boost::asio::generic::stream_protocol, LoopExecutor>;
using StreamAcceptor =
    boost::asio::basic_socket_acceptor<boost::asio::generic::stream_protocol, LoopExecutor>;
using LoopTimer = boost::asio::basic_waitable_timer<
    std::chrono::steady_clock, boost::asio::wait_traits<std::chrono::steady_clock>, LoopExecutor>;

}  // namespace host
