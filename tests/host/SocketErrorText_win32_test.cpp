// A socket's error reads as the system's text for it, or as the code's name where the system has
// none (as under Wine), never as Boost's "Unknown error".
#include "host/net/SocketErrorText.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <string>

#include "host/base/SystemErrorName.h"

namespace {

TEST(SocketErrorText, TheSystemsTextOrTheCodesName) {
  const struct {
    int code;
    const char* name;
  } cases[] = {
      {WSAEADDRINUSE, "WSAEADDRINUSE"},
      {WSAEADDRNOTAVAIL, "WSAEADDRNOTAVAIL"},
      {WSAEACCES, "WSAEACCES"},
      {WSAECONNREFUSED, "WSAECONNREFUSED"},
      {WSAEMFILE, "WSAEMFILE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::SystemErrorName(static_cast<unsigned long>(c.code)), c.name);
    const std::string text =
        host::SocketErrorText(boost::system::error_code(c.code, boost::system::system_category()));
    const std::string code = " (error " + std::to_string(c.code) + ")";
    EXPECT_EQ(text.find("Unknown error"), std::string::npos) << text;
    ASSERT_GT(text.size(), code.size()) << text;
    EXPECT_EQ(text.substr(text.size() - code.size()), code) << text;
    const std::string said = text.substr(0, text.size() - code.size());
    // Either the name alone, or the system's own sentence.
    EXPECT_TRUE(said == c.name || (said.find(c.name) == std::string::npos && said.size() > 10))
        << text;
  }
  EXPECT_EQ(host::SystemErrorName(0xFFFFFFF0ul), "");
}

TEST(SocketErrorText, AsiosOwnErrorsKeepTheirText) {
  const boost::system::error_code eof = boost::asio::error::eof;
  EXPECT_EQ(host::SocketErrorText(eof), eof.message());
}

}  // namespace
