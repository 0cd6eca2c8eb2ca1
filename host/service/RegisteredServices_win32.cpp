#include "host/service/RegisteredServices.h"

#include <shellapi.h>

#include <system_error>

#include "host/base/WideText.h"
#include "host/service/WindowsHandles.h"

namespace host {
namespace {

// The arguments of a command line as the program would read them, as UTF-8.
std::vector<std::string> Arguments(const wchar_t* commandLine) {
  int count = 0;
  const LocalMemory<LPWSTR> read(CommandLineToArgvW(commandLine, &count));
  std::vector<std::string> arguments;
  for (int i = 0; read && i < count; ++i) arguments.push_back(Utf8FromWide(read.get()[i]));
  return arguments;
}

}  // namespace

std::optional<ServiceCommand> RegisteredCommand(SC_HANDLE service) {
  DWORD needed = 0;
  QueryServiceConfigW(service, nullptr, 0, &needed);
  if (needed == 0) return std::nullopt;
  std::vector<std::uint8_t> buffer(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (!QueryServiceConfigW(service, config, needed, &needed) || !config->lpBinaryPathName ||
      !*config->lpBinaryPathName)
    return std::nullopt;
  const std::vector<std::string> arguments = Arguments(config->lpBinaryPathName);
  return ReadServiceCommand(arguments);
}

std::vector<std::string> ServicesServingFolder(const std::filesystem::path& folder) {
  const ServiceHandle manager(
      OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE));
  if (!manager) return {};
  std::vector<std::uint8_t> buffer;
  DWORD needed = 0;
  DWORD count = 0;
  for (;;) {
    DWORD resume = 0;
    if (EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32,
                              SERVICE_STATE_ALL, buffer.data(), static_cast<DWORD>(buffer.size()),
                              &needed, &count, &resume, nullptr))
      break;
    if (GetLastError() != ERROR_MORE_DATA || needed == 0) return {};
    buffer.resize(buffer.size() + needed);
  }
  std::vector<std::string> names;
  const auto* services = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    const ServiceHandle service(
        OpenServiceW(manager.get(), services[i].lpServiceName, SERVICE_QUERY_CONFIG));
    if (!service) continue;
    const std::optional<ServiceCommand> command = RegisteredCommand(service.get());
    std::error_code error;
    if (command && std::filesystem::equivalent(command->module.parent_path(), folder, error))
      names.push_back(command->name);
  }
  return names;
}

}  // namespace host
