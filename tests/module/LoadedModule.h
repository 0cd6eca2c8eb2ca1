// A copy of the built module in a folder of its own, loaded with dlopen or LoadLibraryW: each copy
// is a separate instance with its own settings file, so tests can give each one the "app.cfg"
// they need.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "wxpacket/Packet.h"
#include "tests/support/TemporaryFolder.h"

namespace wxtest {

struct ExecuteResult {
  int code = 0;
  wxpacket::ReplyPacket reply;          // when code == 0
  std::string error;                    // when code == -1

  std::string Cookie(const std::string& name) const;  // value of the Set-Cookie named so, or ""
  std::string CookieAttributes(const std::string& name) const;
  bool SetsCookie(const std::string& name) const;
  std::string Header(const std::string& name) const;
};

using test_support::TemporaryFolder;

// Copies the built module into folder, under its own file name, and writes appCfg beside it as
// "app.cfg" (none when appCfg is empty). Returns the copy's path.
std::filesystem::path CopyModuleInto(const std::filesystem::path& folder, const std::string& appCfg);

// The path of a module file to load as it is, for LoadedModule.
struct ExistingFile {
  std::filesystem::path path;
};

class LoadedModule {
 public:
  // Copies the module into a fresh temporary folder, writes appCfg there as "app.cfg" (none when
  // appCfg is empty) and loads it.
  explicit LoadedModule(const std::string& appCfg, bool init = true);
  // Loads the module by the path given, which the caller provides and removes.
  explicit LoadedModule(const ExistingFile& file, bool init = true);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  int AppInit();
  int Ping();
  // Runs one request through a buffer of bufferSize bytes (0: large enough for any reply here).
  ExecuteResult Execute(const wxpacket::RequestPacket& request, std::size_t bufferSize = 0);
  // Raw call for malformed packets.
  int ExecuteRaw(std::vector<std::uint8_t>& buffer, std::uint32_t size);

  void* Handle() const { return handle_; }
  // The folder that holds the copy of the module (its document folder is "wwwroot" in it).
  const std::filesystem::path& Folder() const;

 private:
  void Load(const std::filesystem::path& file, bool init);

  std::optional<TemporaryFolder> folder_;
  void* handle_ = nullptr;
  int (*appInit_)() = nullptr;
  int (*execute_)(void*, std::uint32_t) = nullptr;
  void (*ping_)(std::uint8_t*) = nullptr;
};

// Builds a GET or POST request packet for path?query, with the query fields decoded.
wxpacket::RequestPacket MakeRequest(
    const std::string& method, const std::string& path,
    const std::vector<wxpacket::Pair>& query = {}, const std::vector<wxpacket::Pair>& form = {},
    const std::string& userAgent = "Mozilla/5.0 (Windows NT 10.0) Chrome/120.0 Safari/537.36");

// The signature the messaging platform would send: SHA-1 (OpenSSL, or CNG on Windows) over the
// three values in the order given, as lowercase hex.
std::string Sign(const std::vector<std::string>& partsInOrder);

}  // namespace wxtest
