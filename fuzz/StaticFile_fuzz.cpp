// Any bytes as the path and the conditions of a request for a file of the document folder
// ("path\nIf-None-Match\nIf-Modified-Since", the last two optional). The folder is laid out once:
// two files inside, a hidden one, links to a file and a folder outside, and a file outside. Only
// the two files inside are ever answered, whole; nothing throws.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/StaticFiles.h"
#include "rtlbase/TextConversion.h"
#include "tests/support/EncodedRequest.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInside = "inside";
constexpr std::string_view kPage = "<p>page</p>";
constexpr std::string_view kHidden = "HIDDEN";
constexpr std::string_view kOutside = "OUTSIDE";

void Write(const fs::path& at, std::string_view bytes) {
  std::ofstream(at, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The folder laid out on the first input, removed when the run ends (left behind when it crashes,
// for whoever looks into the finding).
class Folder {
 public:
  Folder() {
    const fs::path documents = root_ / "wwwroot";
    fs::create_directories(documents / "sub");
    Write(documents / "file.txt", kInside);
    Write(documents / "sub" / "page.html", kPage);
    Write(documents / ".hidden", kHidden);
    Write(root_ / "secret.txt", kOutside);
    fs::create_symlink(root_ / "secret.txt", documents / "link.txt");
    fs::create_directory_symlink(root_, documents / "up");
    files_.emplace(rtl::Utf8DecodeReplacing((documents / "").string()), platform::StaticFileSettings{});
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const platform::StaticFiles& Files() const { return *files_; }

 private:
  fs::path root_ = fs::temp_directory_path() / ("wx-static-fuzz-" + std::to_string(::getpid()));
  std::optional<platform::StaticFiles> files_;
};

const platform::StaticFiles& Files() {
  static const Folder folder;
  return folder.Files();
}

std::string_view NextLine(std::string_view& text) {
  const std::size_t end = std::min(text.find('\n'), text.size());
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end == text.size() ? end : end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  wxpacket::RequestPacket packet;
  packet.method = "GET";
  packet.path = NextLine(input);
  if (!input.empty()) packet.headers.push_back({"If-None-Match", std::string(NextLine(input))});
  if (!input.empty()) packet.headers.push_back({"If-Modified-Since", std::string(NextLine(input))});
  const std::string path = packet.path;
  test_support::EncodedRequest request(packet);
  platform::THttpReply reply;
  const auto answer = Files().Serve(request.Request(), path, reply);
  const std::string& body = reply.Body();
  if (answer != platform::StaticFiles::Answer::Written) {
    if (answer != platform::StaticFiles::Answer::NoFile || reply.Code() != 200 || !body.empty()) std::abort();
    return 0;
  }
  if (reply.Code() == 304 ? !body.empty() : reply.Code() != 200 || (body != kInside && body != kPage))
    std::abort();
  return 0;
}
