#include "host/service/RegisteredServices.h"

#include <shellapi.h>

#include <system_error>

#include "host/base/PathText.h"
#include "host/base/WideText.h"
#include "host/bridge/ModuleLoader.h"
#include "host/service/FileIdentity.h"
#include "host/service/ServiceName.h"
#include "host/service/WindowsHandles.h"

namespace host {
namespace {

// The command line the service manager starts the service with, as registered.
std::optional<std::wstring> CommandLineOf(SC_HANDLE service) {
  DWORD needed = 0;
  QueryServiceConfigW(service, nullptr, 0, &needed);
  if (needed == 0) return std::nullopt;
  std::vector<std::uint8_t> buffer(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (!QueryServiceConfigW(service, config, needed, &needed) || !config->lpBinaryPathName ||
      !*config->lpBinaryPathName)
    return std::nullopt;
  return std::wstring(config->lpBinaryPathName);
}

// The arguments of a command line as the program would read them, as UTF-8.
std::vector<std::string> Arguments(const std::wstring& commandLine) {
  int count = 0;
  const LocalMemory<LPWSTR> read(CommandLineToArgvW(commandLine.c_str(), &count));
  std::vector<std::string> arguments;
  for (int i = 0; read && i < count; ++i) arguments.push_back(Utf8FromWide(read.get()[i]));
  return arguments;
}

bool IsExistingFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The program that the service manager starts for a command line, then its arguments, as
// CreateProcessW reads the line: a quoted first word is the program. An unquoted one is read up to
// a space or tab, then on to each further one in turn, until it names a file (with ".exe" added
// when it has no extension): C:\Program Files\a\wxhost.exe unquoted is C:\Program.exe where
// that file exists. (Some installers, such as wine's, register a program with spaces unquoted.)
std::vector<std::string> StartedArguments(const std::wstring& commandLine) {
  if (commandLine.starts_with(L'"')) return Arguments(commandLine);
  constexpr const wchar_t* kBlanks = L" \t";
  // Each place where the program's name may end: every blank, then the end of the line.
  for (std::size_t end = commandLine.find_first_of(kBlanks);;
       end = commandLine.find_first_of(kBlanks, end + 1)) {
    std::wstring program = commandLine.substr(0, end);
    if (std::filesystem::path(program).extension().empty()) program += L".exe";
    if (IsExistingFile(program)) {
      // The rest read as the arguments after a program of one letter, which is then replaced.
      std::vector<std::string> arguments =
          Arguments(L"-" + commandLine.substr(std::min(end, commandLine.size())));
      arguments.front() = Utf8FromWide(program);
      return arguments;
    }
    if (end == std::wstring::npos) break;
  }
  return Arguments(commandLine);
}

}  // namespace

RegisteredService ReadRegisteredService(SC_HANDLE service, const std::string& serviceName) {
  RegisteredService registered;
  const std::optional<std::wstring> commandLine = CommandLineOf(service);
  if (!commandLine) {
    registered.whyNotOwn = "is not a wxhost service: its command line cannot be read";
    return registered;
  }
  std::optional<ServiceCommand> command = ReadServiceCommand(StartedArguments(*commandLine));
  const std::filesystem::path executable = ExecutablePath();
  if (!command) {
    registered.whyNotOwn = "is not a wxhost service: it runs " + Utf8FromWide(*commandLine);
  } else if (!IsSameFile(command->program, executable)) {
    registered.whyNotOwn = "is not a wxhost service of this program (" + PathText(executable) +
                           "): it runs " + PathText(command->program);
  } else if (!IsSameServiceName(command->name, serviceName)) {
    registered.whyNotOwn =
        "is not a wxhost service of its own: its command line runs the service " + command->name;
  } else {
    registered.own = std::move(command);
  }
  return registered;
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
    const RegisteredService registered =
        ReadRegisteredService(service.get(), Utf8FromWide(services[i].lpServiceName));
    std::error_code error;
    if (registered.own &&
        std::filesystem::equivalent(registered.own->module.parent_path(), folder, error))
      names.push_back(registered.own->name);
  }
  return names;
}

}  // namespace host
