// An in-memory connection for the server's session: the test plays the client (what it sends,
// when it stops sending, how much the connection takes before a write has to wait), and sees what
// the server wrote and whether it shut or closed the connection. It offers what the session uses
// of a socket; every completion goes through the loop, as a socket's would.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/socket_base.hpp>
#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host::testing {

namespace asio = boost::asio;
using boost::system::error_code;

// Both ends of the connection. The test changes the client's side and calls Deliver.
class ScriptedConnection {
 public:
  explicit ScriptedConnection(asio::io_context& loop) : loop_(loop) {}

  // --- the client
  void Send(std::string_view bytes) {
    toServer_ += bytes;
    Deliver();
  }
  // The client shuts its sending side: the server reads the end after what was sent.
  void End() {
    clientEnded_ = true;
    Deliver();
  }
  // The connection takes this many more bytes before the server's writes wait.
  void TakeBytes(std::size_t bytes) {
    writeRoom_ = bytes;
    Deliver();
  }
  void TakeEverything() { TakeBytes(std::numeric_limits<std::size_t>::max()); }

  const std::string& Received() const { return fromServer_; }
  bool ServerShutSending() const { return serverShutSend_; }
  bool Closed() const { return closed_; }
  // Writes that took bytes: answers gathered together go out in one.
  int Writes() const { return writes_; }
  bool ServerWaits() const { return read_ || wait_ || write_; }

  // --- the server's stream
  using ReadCompletion = std::function<void(error_code, std::size_t)>;
  using WaitCompletion = std::function<void(error_code)>;

  asio::io_context::executor_type Executor() { return loop_.get_executor(); }

  std::size_t ReadSome(asio::mutable_buffer into, error_code& error) {
    error = {};
    if (closed_) {
      error = asio::error::bad_descriptor;
      return 0;
    }
    if (!toServer_.empty()) {
      const std::size_t bytes = std::min(into.size(), toServer_.size());
      toServer_.copy(static_cast<char*>(into.data()), bytes);
      toServer_.erase(0, bytes);
      return bytes;
    }
    error = clientEnded_ ? error_code(asio::error::eof) : error_code(asio::error::would_block);
    return 0;
  }

  std::size_t WriteSome(const std::string& bytes, error_code& error) {
    error = {};
    if (closed_ || serverShutSend_) {
      error = asio::error::broken_pipe;
      return 0;
    }
    const std::size_t taken = std::min(bytes.size(), writeRoom_);
    if (taken == 0) {
      error = asio::error::would_block;
      return 0;
    }
    fromServer_ += bytes.substr(0, taken);
    if (writeRoom_ != std::numeric_limits<std::size_t>::max()) writeRoom_ -= taken;
    ++writes_;
    return taken;
  }

  void StartRead(asio::mutable_buffer into, ReadCompletion done) {
    read_ = PendingRead{into, std::move(done)};
    Deliver();
  }
  void StartWrite(std::string bytes, ReadCompletion done) {
    write_ = PendingWrite{std::move(bytes), std::move(done)};
    Deliver();
  }
  void StartWait(WaitCompletion done) {
    wait_ = std::move(done);
    Deliver();
  }

  void Shutdown(asio::socket_base::shutdown_type what) {
    if (what != asio::socket_base::shutdown_receive) serverShutSend_ = true;
  }
  void Cancel() { CompleteAll(asio::error::operation_aborted); }
  void Close() {
    closed_ = true;
    serverShutSend_ = true;
    CompleteAll(asio::error::operation_aborted);
  }
  bool IsOpen() const { return !closed_; }

 private:
  struct PendingRead {
    asio::mutable_buffer into;
    ReadCompletion done;
  };
  struct PendingWrite {
    std::string bytes;
    ReadCompletion done;
  };

  bool Readable() const { return !toServer_.empty() || clientEnded_; }

  // Completes, through the loop, each waiting operation that can complete now.
  void Deliver() {
    if (read_ && Readable()) {
      error_code error;
      const std::size_t bytes = ReadSome(read_->into, error);
      Complete(std::exchange(read_, std::nullopt)->done, error, bytes);
    }
    if (wait_ && Readable()) Complete(std::exchange(wait_, std::nullopt).value(), {});
    if (write_ && writeRoom_ > 0) {
      error_code error;
      const std::size_t bytes = WriteSome(write_->bytes, error);
      Complete(std::exchange(write_, std::nullopt)->done, error, bytes);
    }
  }

  void CompleteAll(error_code error) {
    if (read_) Complete(std::exchange(read_, std::nullopt)->done, error, 0);
    if (wait_) Complete(std::exchange(wait_, std::nullopt).value(), error);
    if (write_) Complete(std::exchange(write_, std::nullopt)->done, error, 0);
  }

  void Complete(ReadCompletion done, error_code error, std::size_t bytes) {
    asio::post(loop_, [done = std::move(done), error, bytes] { done(error, bytes); });
  }
  void Complete(WaitCompletion done, error_code error) {
    asio::post(loop_, [done = std::move(done), error] { done(error); });
  }

  asio::io_context& loop_;
  std::string toServer_;
  bool clientEnded_ = false;
  std::string fromServer_;
  std::size_t writeRoom_ = std::numeric_limits<std::size_t>::max();
  bool serverShutSend_ = false;
  bool closed_ = false;
  int writes_ = 0;
  std::optional<PendingRead> read_;
  std::optional<WaitCompletion> wait_;
  std::optional<PendingWrite> write_;
};

// The session's view of a ScriptedConnection, shaped as the socket it stands for.
class ScriptedStream {
 public:
  using executor_type = asio::io_context::executor_type;

  explicit ScriptedStream(std::shared_ptr<ScriptedConnection> connection)
      : connection_(std::move(connection)) {}

  executor_type get_executor() { return connection_->Executor(); }

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, error_code& error) {
    return connection_->ReadSome(First(buffers), error);
  }
  template <class ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers, error_code& error) {
    return connection_->WriteSome(Bytes(buffers), error);
  }
  template <class MutableBuffers, class Handler>
  void async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    connection_->StartRead(First(buffers), std::forward<Handler>(handler));
  }
  template <class ConstBuffers, class Handler>
  void async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    connection_->StartWrite(Bytes(buffers), std::forward<Handler>(handler));
  }
  template <class Handler>
  void async_wait(asio::socket_base::wait_type, Handler&& handler) {
    connection_->StartWait(std::forward<Handler>(handler));
  }
  void shutdown(asio::socket_base::shutdown_type what, error_code& error) {
    error = {};
    connection_->Shutdown(what);
  }
  void cancel(error_code& error) {
    error = {};
    connection_->Cancel();
  }
  void close(error_code& error) {
    error = {};
    connection_->Close();
  }
  bool is_open() const { return connection_->IsOpen(); }

 private:
  template <class MutableBuffers>
  static asio::mutable_buffer First(const MutableBuffers& buffers) {
    return *asio::buffer_sequence_begin(buffers);
  }
  template <class ConstBuffers>
  static std::string Bytes(const ConstBuffers& buffers) {
    std::string bytes(asio::buffer_size(buffers), '\0');
    asio::buffer_copy(asio::buffer(bytes), buffers);
    return bytes;
  }

  std::shared_ptr<ScriptedConnection> connection_;
};

}  // namespace host::testing
