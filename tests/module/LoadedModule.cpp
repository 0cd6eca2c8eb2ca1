/*
 * Loads a copy of the module, wraps its three entry points, and builds request packets and
 * signatures for the tests. A LoadedModule made from settings text first copies the module into
 * its own TemporaryFolder. One made from an ExistingFile loads the caller's path and has no
 * folder. Load resolves every export before the optional init call, so a missing export fails the
 * constructor. Execute encodes a request into a buffer that the module overwrites with its reply
 * or an error message, then decodes that.
 */
#include "LoadedModule.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "LibraryAccess.h"
#include "tests/support/PacketCodec.h"

namespace wxtest {
namespace fs = std::filesystem;

namespace {

// Throws with the export's name instead of returning null, so every stored pointer is set once
// Load returns.
template <class Fn>
Fn Symbol(void* handle, const char* name) {
  void* address = FindExport(handle, name);
  if (!address) throw std::runtime_error(std::string("missing export ") + name);
  return reinterpret_cast<Fn>(address);
}

}  // namespace

fs::path CopyModuleInto(const fs::path& folder, const std::string& appCfg) {
  // The copy keeps the built module's file name. copy_file with default options throws if a file
  // of that name is already in folder.
  const fs::path module = folder / fs::path(WX_MODULE_PATH).filename();
  fs::copy_file(WX_MODULE_PATH, module);
  // The temporary ofstream is flushed and closed at the end of the statement, before the module is
  // loaded and can read app.cfg.
  if (!appCfg.empty()) std::ofstream(folder / "app.cfg") << appCfg;
  return module;
}

// folder_ is constructed in place before the body runs, so the folder exists when the module is
// copied into it.
LoadedModule::LoadedModule(const std::string& appCfg, bool init) : folder_(std::in_place) {
  Load(CopyModuleInto(folder_->Path(), appCfg), init);
}

LoadedModule::LoadedModule(const ExistingFile& file, bool init) { Load(file.path, init); }

void LoadedModule::Load(const fs::path& file, bool init) {
  handle_ = OpenLibrary(file);
  appInit_ = Symbol<int (*)()>(handle_, "IWAppInit");
  execute_ = Symbol<int (*)(void*, std::uint32_t)>(handle_, "IWHttpExecute");
  ping_ = Symbol<void (*)(std::uint8_t*)>(handle_, "Ping");
  // With init false, the caller calls AppInit itself. Any nonzero return counts as failure.
  if (init && appInit_() != 0) throw std::runtime_error("IWAppInit failed");
}

LoadedModule::~LoadedModule() {
  if (handle_) CloseLibrary(handle_);
}

const fs::path& LoadedModule::Folder() const {
  // Only the settings-text constructor fills folder_.
  if (!folder_) throw std::logic_error("a module loaded from a file of the caller's has no folder of its own");
  return folder_->Path();
}

int LoadedModule::AppInit() { return appInit_(); }

int LoadedModule::Ping() {
  // The module writes one byte through the pointer, and that byte is returned widened to int.
  std::uint8_t value = 0;
  ping_(&value);
  return value;
}

ExecuteResult LoadedModule::Execute(const wxpacket::RequestPacket& request,
                                    std::size_t bufferSize) {
  std::vector<std::uint8_t> buffer = wxpacket::Encode(request);
  // A bufferSize of 0 picks the encoded request's size or 1 << 20 = 1048576 bytes, whichever is
  // larger. Example: a 300-byte request gets 1048576. With bufferSize 100, the module is told 100.
  const std::size_t size = bufferSize ? bufferSize : std::max<std::size_t>(buffer.size(), 1 << 20);
  // The vector never shrinks below the encoded request, so the request stays whole even when size
  // is smaller.
  buffer.resize(std::max(size, buffer.size()));
  ExecuteResult result;
  result.code = execute_(buffer.data(), static_cast<std::uint32_t>(size));
  // The module reuses the buffer. Code 0 leaves a reply packet in its first size bytes, and any
  // other code leaves an error message. Only those size bytes are decoded.
  if (result.code == 0)
    result.reply = wxpacket::DecodeReply(std::span(buffer.data(), size));
  else
    result.error = wxpacket::ReadErrorMessage(std::span(buffer.data(), size));
  return result;
}

// Passes the caller's bytes and size as given, for packets that Encode would never produce.
int LoadedModule::ExecuteRaw(std::vector<std::uint8_t>& buffer, std::uint32_t size) {
  return execute_(buffer.data(), size);
}

// The first cookie of that name wins. An absent cookie and an empty value both give "", and
// SetsCookie tells the two apart.
std::string ExecuteResult::Cookie(const std::string& name) const {
  for (const auto& c : reply.cookies)
    if (c.name == name) return c.value;
  return {};
}

std::string ExecuteResult::CookieAttributes(const std::string& name) const {
  for (const auto& c : reply.cookies)
    if (c.name == name) return c.attributes;
  return {};
}

bool ExecuteResult::SetsCookie(const std::string& name) const {
  for (const auto& c : reply.cookies)
    if (c.name == name) return true;
  return false;
}

// Names must match exactly, including case, and the first header of that name wins.
std::string ExecuteResult::Header(const std::string& name) const {
  for (const auto& h : reply.headers)
    if (h.name == name) return h.value;
  return {};
}

wxpacket::RequestPacket MakeRequest(const std::string& method, const std::string& path,
                                    const std::vector<wxpacket::Pair>& query,
                                    const std::vector<wxpacket::Pair>& form,
                                    const std::string& userAgent) {
  wxpacket::RequestPacket r;
  r.method = method;
  r.path = path;
  // The raw query joins name=value pairs with & and no percent-encoding, while queryFields carry
  // the same pairs. Example: {{"a","1"},{"b","2"}} gives "a=1&b=2".
  for (const auto& q : query) r.query += (r.query.empty() ? "" : "&") + q.name + "=" + q.value;
  r.protocol = "HTTP/1.1";
  r.remoteAddress = "127.0.0.1";
  // An empty userAgent sends no User-Agent header at all.
  if (!userAgent.empty()) r.headers.push_back({"User-Agent", userAgent});
  r.queryFields = query;
  r.formFields = form;
  return r;
}

// Joins the parts with no separator, hashes them, and writes each digest byte as two lowercase hex
// digits, high nibble first. Example: byte 0x3f becomes "3f", so 20 bytes give 40 characters.
std::string Sign(const std::vector<std::string>& partsInOrder) {
  std::string joined;
  for (const auto& p : partsInOrder) joined += p;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : Sha1Digest(joined)) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

}  // namespace wxtest
