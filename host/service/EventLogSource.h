// A service's event source in the Windows Event Log's Application log, named like the service:
// the registry key HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\NAME, whose
// EventMessageFile names wxhost.exe (its message table gives the events their text) and whose
// TypesSupported are errors, warnings and information. Windows only.
#pragma once

#include <filesystem>
#include <string>

namespace host {

// Throws Error.
void AddEventLogSource(const std::string& name, const std::filesystem::path& messageFile);
// Removes it; one that is not there is no failure.
void RemoveEventLogSource(const std::string& name);

}  // namespace host
