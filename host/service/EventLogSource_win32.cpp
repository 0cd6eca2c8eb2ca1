/*
 * Registers or removes an Event Log source by creating or deleting a registry key under
 * HKEY_LOCAL_MACHINE, whose path SourceKey builds from the fixed Application prefix and the name
 * in UTF-16. Adding writes the message file, then the supported types, and throws Error if any
 * step fails.
 */
#include "host/service/EventLogSource.h"

#include <windows.h>

#include "host/base/Error.h"
#include "host/base/WideText.h"
#include "host/service/WindowsHandles.h"

namespace host {
namespace {

constexpr std::wstring_view kApplicationSources =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
constexpr DWORD kTypesSupported =
    EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;

std::wstring SourceKey(const std::string& name) {
  return std::wstring(kApplicationSources) + WideFromUtf8(name);
}

}  // namespace

void AddEventLogSource(const std::string& name, const std::filesystem::path& messageFile) {
  HKEY created = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, SourceKey(name).c_str(), 0, nullptr, 0,
                                   KEY_SET_VALUE, nullptr, &created, nullptr);
  if (status != ERROR_SUCCESS)
    throw Error("cannot register the event source " + name + ": " + SystemMessage(status));
  // Owning the handle here closes the key on every way out, the throw below included.
  const RegistryKey key(created);
  const std::wstring file = messageFile.wstring();
  status = RegSetValueExW(key.get(), L"EventMessageFile", 0, REG_EXPAND_SZ,
                          reinterpret_cast<const BYTE*>(file.c_str()),
                          static_cast<DWORD>((file.size() + 1) * sizeof(wchar_t)));
  // TypesSupported is written only when EventMessageFile was, so one check below reports whichever
  // failed.
  if (status == ERROR_SUCCESS)
    status = RegSetValueExW(key.get(), L"TypesSupported", 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&kTypesSupported), sizeof(DWORD));
  if (status != ERROR_SUCCESS)
    throw Error("cannot register the event source " + name + ": " + SystemMessage(status));
}

void RemoveEventLogSource(const std::string& name) {
  // The returned status is not looked at, so this never throws.
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, SourceKey(name).c_str());
}

}  // namespace host
