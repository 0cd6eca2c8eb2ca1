/*
 * Makes app.cfg ready for a service. PrepareSettings gathers the reading services, builds one
 * SettingsSecurity for them and refuses anything but a regular file at the path. It then either
 * creates the file with a fresh token and that security in one step, or, for an existing file,
 * compares its owner and access list, rewrites them only when problems are found and checks that a
 * token is present. Token text is wiped from memory once it has been written or read.
 */
#include "host/service/SettingsFile.h"

#include <windows.h>
#include <aclapi.h>
#include <bcrypt.h>

#include <array>

#include "host/base/Error.h"
#include "host/base/PathText.h"
#include "host/base/WideText.h"
#include "host/service/RegisteredServices.h"
#include "host/service/SettingsSecurity.h"
#include "host/service/SettingsText.h"
#include "host/service/WindowsHandles.h"

namespace host {
namespace {

constexpr std::string_view kSettingsFileName = "app.cfg";
// Read back only to see whether it is empty: a token is far shorter.
constexpr DWORD kTokenReadChars = 256;

// Wipes a secret's bytes where the compiler cannot leave the writes out.
template <typename Text>
void Wipe(Text& text) {
  // Sized by the element type, so wide strings are wiped whole: 256 wchar_t clear 512 bytes.
  SecureZeroMemory(text.data(), text.size() * sizeof(typename Text::value_type));
}

std::string NewToken() {
  std::array<std::uint8_t, kTokenRandomBytes> bytes{};
  // Uses the system-preferred generator without an algorithm handle; a failure throws, so no token
  // is made from bytes that were never filled.
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    throw Error("cannot make a token: the system gives no random bytes");
  std::string token = TokenFromRandomBytes(bytes);
  // The raw bytes are wiped here; the caller wipes the token text once it has been used.
  SecureZeroMemory(bytes.data(), bytes.size());
  return token;
}

// A folder (or a device, or anything else) where app.cfg belongs cannot be kept as the settings:
// the module would read no token from it.
void RefuseAnythingButAFile(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_type type = std::filesystem::status(path, error).type();
  // not_found is tested before `error`, so a missing path passes even if status also reported an
  // error for it; status follows links, so a link to a regular file passes too.
  if (type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::regular)
    return;
  // A failed look (type none) is reported with its cause; only an actual folder or other non-file
  // gets the remove-it message.
  if (error) throw Error("cannot look at " + PathText(path) + ": " + error.message());
  throw Error(PathText(path) +
              (type == std::filesystem::file_type::directory ? " is a folder, not a settings file"
                                                             : " is not a file") +
              ": remove it, and app.cfg is made there, or put the settings file in its place");
}

// Made with its final owner and access list, never replacing a file: false when one is there.
bool CreateWithToken(const std::filesystem::path& path, SettingsSecurity& security) {
  // The descriptor carries the Administrators owner and the protected list, so the file is created
  // with its final access rather than gaining it afterwards; the handle is not inherited.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security.Descriptor(), FALSE};
  // CREATE_NEW never overwrites: a file that appeared after the check above yields
  // ERROR_FILE_EXISTS and is treated as existing. Share mode 0 keeps other openers out while the
  // file is written.
  HANDLE created = CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS) return false;
    throw Error("cannot create " + PathText(path) + ": " + SystemMessage(error));
  }
  KernelHandle file(created);
  std::string token = NewToken();
  // The example's layout with the new token in it, with CRLF line ends.
  std::string text = SettingsWithToken(SettingsExample(), token, "\r\n");
  Wipe(token);
  DWORD written = 0;
  const bool ok = WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written,
                            nullptr) &&
                  written == text.size() && FlushFileBuffers(file.get());
  // Taken before the handle is closed, so the close cannot replace the write's error.
  const DWORD error = GetLastError();
  Wipe(text);
  // Closed first, because the file was opened without sharing and DeleteFileW could not remove it
  // while it is open.
  file.reset();
  if (!ok) {
    // A partly written file is removed, because an existing file would otherwise be kept as it is
    // on the next run.
    DeleteFileW(path.c_str());
    throw Error("cannot write " + PathText(path) + ": " + SystemMessage(error));
  }
  return true;
}

bool HasToken(const std::filesystem::path& path) {
  // Values longer than the buffer are cut short, and only a non-zero length matters here; a
  // missing key or an empty value returns the default "", which has length 0.
  std::wstring token(kTokenReadChars, L'\0');
  const DWORD length = GetPrivateProfileStringW(L"WX", L"Token", L"", token.data(),
                                                kTokenReadChars, path.c_str());
  Wipe(token);
  return length > 0;
}

std::vector<std::string> SecurityProblems(const std::filesystem::path& path,
                                          const SettingsSecurity& security) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Reads only the owner and the access list; the group and the audit list are neither read nor
  // compared.
  const DWORD error = GetNamedSecurityInfoW(
      path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
      nullptr, nullptr, nullptr, nullptr, &descriptor);
  if (error != ERROR_SUCCESS)
    throw Error("cannot read who may read " + PathText(path) + ": " + SystemMessage(error));
  // Keeps the descriptor allocated by GetNamedSecurityInfoW alive while ProblemsOf reads it and
  // releases it when the function returns.
  const LocalMemory<void> owned(descriptor);
  return security.ProblemsOf(descriptor);
}

}  // namespace

SettingsPreparation PrepareSettings(const std::filesystem::path& moduleFolder,
                                    const std::string& serviceName) {
  SettingsPreparation preparation;
  // The prepared service comes first, followed by every other service registered for this folder;
  // its own name is skipped, compared without regard to case.
  preparation.readers.push_back(serviceName);
  for (const std::string& other : ServicesServingFolder(moduleFolder))
    if (CompareStringOrdinal(WideFromUtf8(other).c_str(), -1, WideFromUtf8(serviceName).c_str(),
                             -1, TRUE) != CSTR_EQUAL)
      preparation.readers.push_back(other);
  SettingsSecurity security(preparation.readers);
  preparation.path = moduleFolder / PathFromText(std::string(kSettingsFileName));
  // Runs before the create, so that a folder or device at the path is refused with a clear message
  // instead of being taken as an existing settings file.
  RefuseAnythingButAFile(preparation.path);
  // A file just created holds a token and the intended security, so no check follows.
  if (CreateWithToken(preparation.path, security)) {
    preparation.outcome = SettingsPreparation::Outcome::Created;
    return preparation;
  }
  // Reached only for an existing file: its content is kept and only its security is compared.
  preparation.problems = SecurityProblems(preparation.path, security);
  if (!preparation.problems.empty()) {
    // Rewritten only when there is a problem; a file with none keeps its descriptor and the Kept
    // outcome.
    security.ApplyTo(preparation.path);
    preparation.outcome = SettingsPreparation::Outcome::Secured;
  }
  // Checked for Kept and Secured files alike, since either may lack a token.
  preparation.missingToken = !HasToken(preparation.path);
  return preparation;
}

}  // namespace host
