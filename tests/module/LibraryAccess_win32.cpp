/*
 * Provides the same services on Windows: LoadLibraryW and GetProcAddress for the module,
 * CreateProcessW with inheritable file handles as the child's standard streams, and CNG's one-shot
 * BCryptHash for SHA-1. Handle is a unique_ptr whose deleter calls CloseHandle. It closes the
 * redirection files and the child's process and thread handles on every path, including throws.
 * Quoted builds a command line that the child's C run-time splits back into the same words. Errors
 * report GetLastError's number, not text.
 */
#include "LibraryAccess.h"

#include <windows.h>
#include <bcrypt.h>

#include <climits>
#include <memory>
#include <stdexcept>

namespace wxtest {

void* OpenLibrary(const std::filesystem::path& path) {
  HMODULE handle = LoadLibraryW(path.c_str());
  if (!handle)
    throw std::runtime_error("cannot load " + path.string() + ": error " + std::to_string(GetLastError()));
  return reinterpret_cast<void*>(handle);
}

void CloseLibrary(void* handle) { FreeLibrary(reinterpret_cast<HMODULE>(handle)); }

void* FindExport(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
}

namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The handle must be inheritable, and CreateProcessW must be called with inheritance on, or the
// child cannot use it as a standard stream. Sharing read and write lets other opens of the same
// file go ahead meanwhile.
Handle OpenInheritable(const wchar_t* path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE handle = CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot open a file for a child process: error " +
                             std::to_string(GetLastError()));
  return Handle(handle);
}

// One word of a command line as the C run-time's parser splits it again.
std::wstring Quoted(const std::wstring& word) {
  // A non-empty word without a space, tab or quote passes unchanged. An empty word still gets a
  // pair of quotes, so it stays an argument.
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) return word;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    // Backslashes are counted, not copied, because their meaning depends on the character that
    // follows them.
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, each pending backslash is doubled and one more escapes the quote. Before any
    // other character they stay literal. Example: a\"b becomes "a\\\"b".
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

}  // namespace

std::string RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& stderrPath) {
  const Handle error = OpenInheritable(stderrPath.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
  const Handle null = OpenInheritable(L"NUL", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null.get();
  startup.hStdOutput = null.get();
  startup.hStdError = error.get();
  // Each arg goes through std::filesystem::path so the narrow text is widened the same way a path
  // would be.
  std::wstring commandLine = Quoted(program.wstring());
  for (const auto& arg : args) commandLine += L" " + Quoted(std::filesystem::path(arg).wstring());
  PROCESS_INFORMATION process{};
  // Naming program as the application as well runs that exact file instead of a search. The TRUE
  // lets the child inherit the two handles above.
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process))
    throw std::runtime_error("cannot start " + program.string() + ": error " +
                             std::to_string(GetLastError()));
  // Both handles are taken into Handle at once, so they are closed even when the wait below
  // throws.
  const Handle processHandle(process.hProcess), threadHandle(process.hThread);
  DWORD code = 0;
  if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.hProcess, &code))
    throw std::runtime_error("cannot wait for " + program.string() + ": error " +
                             std::to_string(GetLastError()));
  // Windows has no signal form. A child ended by an unhandled exception reports the exception's
  // code as its exit code.
  return "exit " + std::to_string(code);
}

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

std::string Sha1Digest(std::string_view data) {
  // BCryptHash takes a ULONG length, which is 32 bits on Windows. Anything larger could not be
  // passed through the cast below.
  if (data.size() > ULONG_MAX) throw std::runtime_error("too much data to hash");
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0) != 0)
    throw std::runtime_error("no SHA-1 provider");
  // Sized to the 20 bytes of a SHA-1 digest, which BCryptHash writes in place.
  std::string digest(20, '\0');
  // BCryptHash takes the input through a pointer to non-const bytes but only reads it.
  auto* input = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
  const NTSTATUS status =
      BCryptHash(algorithm, nullptr, 0, input, static_cast<ULONG>(data.size()),
                 reinterpret_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()));
  // The provider is closed before status is checked, so it is released on failure too.
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (status != 0) throw std::runtime_error("SHA-1 failed: status " + std::to_string(status));
  return digest;
}

}  // namespace wxtest
