#include <windows.h>

#include <string>

#include "host/bridge/ModuleLoader.h"

namespace host {
namespace {

std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length != 0 && text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                          nullptr, nullptr);
    message.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), bytes, nullptr,
                        nullptr);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
      message.pop_back();
  }
  if (text) LocalFree(text);
  return message.empty() ? "error " + std::to_string(code) : message;
}

std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

std::unique_ptr<LoadedLibrary> LoadedLibrary::Load(const std::filesystem::path& path) {
  const std::filesystem::path absolute = std::filesystem::absolute(path);
  HMODULE handle = LoadLibraryW(absolute.c_str());
  if (!handle)
    throw ModuleLoadError("cannot load " + PathText(absolute) + ": " + SystemMessage(GetLastError()));
  return std::unique_ptr<LoadedLibrary>(new LoadedLibrary(reinterpret_cast<void*>(handle)));
}

LoadedLibrary::~LoadedLibrary() { FreeLibrary(reinterpret_cast<HMODULE>(handle_)); }

void* LoadedLibrary::FindFunction(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
}

std::filesystem::path ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) throw ModuleLoadError("cannot find the executable's own path: " + SystemMessage(GetLastError()));
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace host
