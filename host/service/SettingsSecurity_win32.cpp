/*
 * Builds an access list, made once for a given set of service names, that gives SYSTEM and
 * Administrators full control and each service account read access, inside a protected descriptor
 * owned by Administrators. Descriptor serves files being created, and ApplyTo writes the same
 * owner and list onto an existing file. ProblemsOf walks an existing file's owner and entries,
 * mapping generic rights to file rights, and says in words what they allow beyond this list and
 * which service accounts could not read the file. SIDs are kept as byte vectors that the
 * descriptor and the comparisons point into.
 */
#include "host/service/SettingsSecurity.h"

#include <aclapi.h>
#include <sddl.h>

#include "host/base/Error.h"
#include "host/base/PathText.h"
#include "host/base/WideText.h"
#include "host/service/ServiceAccount.h"
#include "host/service/WindowsHandles.h"

namespace host {
namespace {

constexpr DWORD kFullControl = FILE_ALL_ACCESS;
// The right each service account is given, and the full set that ProblemsOf requires each one to
// keep after denials.
constexpr DWORD kRead = FILE_GENERIC_READ;

std::vector<std::uint8_t> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  // Sized for the largest SID, then shrunk to the length written, so size() is exactly the SID's
  // length in the size sum of the list.
  std::vector<std::uint8_t> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size))
    throw Error("cannot make a well-known SID: " + SystemMessage(GetLastError()));
  sid.resize(size);
  return sid;
}

// The Win32 calls take a non-const PSID even where they only read it.
PSID Sid(const std::vector<std::uint8_t>& bytes) {
  return const_cast<std::uint8_t*>(bytes.data());
}

std::string SidText(PSID sid) {
  wchar_t* text = nullptr;
  // A SID that cannot be turned into text is named only as "an account" in the problem lines.
  if (!ConvertSidToStringSidW(sid, &text)) return "an account";
  const LocalMemory<wchar_t> owned(text);
  return Utf8FromWide(text);
}

// Generic rights in an entry stand for the file's specific ones.
DWORD FileRights(ACCESS_MASK mask) {
  // Maps read, write, execute and all to the file's sets, so a GENERIC_READ entry counts as
  // FILE_GENERIC_READ.
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                             FILE_ALL_ACCESS};
  MapGenericMask(&mask, &mapping);
  return mask;
}

}  // namespace

SettingsSecurity::SettingsSecurity(const std::vector<std::string>& serviceNames)
    : system_(WellKnownSid(WinLocalSystemSid)),
      administrators_(WellKnownSid(WinBuiltinAdministratorsSid)) {
  // Each entry holds its SID in place of its last field.
  constexpr std::size_t kEntry = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);
  // The ACL header plus each entry's fixed part and its SID, which is the space the entries below
  // use. With no services this is 8 + 2·8 + 12 + 16 = 52 bytes for SYSTEM's 12-byte SID and
  // Administrators' 16-byte SID.
  std::size_t size = sizeof(ACL) + 2 * kEntry + system_.size() + administrators_.size();
  for (const std::string& name : serviceNames) {
    // Each service SID is kept so that ProblemsOf can compare entries against it later.
    services_.push_back(ServiceSid(name));
    size += kEntry + services_.back().size();
  }
  accessList_.resize(size);
  auto* list = reinterpret_cast<ACL*>(accessList_.data());
  // Entries come in a fixed order: SYSTEM, Administrators, then one read entry per service. `made`
  // stops at the first failed call, so GetLastError names that call.
  bool made = InitializeAcl(list, static_cast<DWORD>(size), ACL_REVISION) &&
              AddAccessAllowedAce(list, ACL_REVISION, kFullControl, Sid(system_)) &&
              AddAccessAllowedAce(list, ACL_REVISION, kFullControl, Sid(administrators_));
  for (const auto& service : services_)
    made = made && AddAccessAllowedAce(list, ACL_REVISION, kRead, Sid(service));
  if (!made)
    throw Error("cannot make the access list of app.cfg: " + SystemMessage(GetLastError()));
  // The descriptor is absolute and points into administrators_ and accessList_, which is why the
  // object cannot be copied. The protected flag keeps the folder's inheritable entries off a file
  // being created.
  if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorOwner(&descriptor_, Sid(administrators_), FALSE) ||
      !SetSecurityDescriptorDacl(&descriptor_, TRUE, list, FALSE) ||
      !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    throw Error("cannot make the security of app.cfg: " + SystemMessage(GetLastError()));
}

std::vector<std::string> SettingsSecurity::ProblemsOf(PSECURITY_DESCRIPTOR existing) const {
  std::vector<std::string> problems;
  PSID owner = nullptr;
  BOOL ownerDefaulted = FALSE;
  // SYSTEM or Administrators as owner is accepted; a descriptor with no owner, or one whose owner
  // cannot be read, adds no problem.
  if (GetSecurityDescriptorOwner(existing, &owner, &ownerDefaulted) && owner &&
      !EqualSid(owner, Sid(system_)) && !EqualSid(owner, Sid(administrators_)))
    problems.push_back("it is owned by " + SidText(owner) +
                       ", who may change who can read it");

  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL list = nullptr;
  // A missing or null list lets everyone do anything, so nothing more is checked and ApplyTo will
  // replace it.
  if (!GetSecurityDescriptorControl(existing, &control, &revision) ||
      !GetSecurityDescriptorDacl(existing, &present, &list, &defaulted) || !present || !list) {
    problems.push_back("it has no access list, so every account may do anything with it");
    return problems;
  }
  // An unprotected list also takes in the inheritable entries of the folder.
  if (!(control & SE_DACL_PROTECTED))
    problems.push_back("it takes what its folder grants too");

  // What each service's account is allowed and denied.
  std::vector<DWORD> allowed(services_.size(), 0);
  std::vector<DWORD> denied(services_.size(), 0);
  // Returns the index of a service SID, or services_.size() when the SID is none of them.
  const auto serviceIndex = [this](PSID sid) {
    for (std::size_t i = 0; i < services_.size(); ++i)
      if (EqualSid(sid, Sid(services_[i]))) return i;
    return services_.size();
  };
  ACL_SIZE_INFORMATION info{};
  // The result is unchecked; `info` starts zeroed, so a failure gives AceCount 0 and no entry is
  // read.
  GetAclInformation(list, &info, sizeof info, AclSizeInformation);
  for (DWORD i = 0; i < info.AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(list, i, &entry)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // An entry only for what is made inside (a folder's) does not apply to the file.
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;
    // Denials count only for the service accounts, where they can take the read away; denials of
    // other accounts only narrow access and are skipped.
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
      const auto* denial = static_cast<const ACCESS_DENIED_ACE*>(entry);
      const std::size_t service = serviceIndex(const_cast<DWORD*>(&denial->SidStart));
      if (service < services_.size()) denied[service] |= FileRights(denial->Mask);
      continue;
    }
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      // Conditional and object entries may grant anyone anything: the list is set anew.
      problems.push_back("it has an entry of a kind that this check does not read (type " +
                         std::to_string(header->AceType) + ")");
      continue;
    }
    const auto* grant = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    PSID sid = const_cast<DWORD*>(&grant->SidStart);
    const DWORD rights = FileRights(grant->Mask);
    // Entries that grant nothing after mapping, and entries for SYSTEM or Administrators, fall
    // within this list and pass.
    if (rights == 0 || EqualSid(sid, Sid(system_)) || EqualSid(sid, Sid(administrators_))) continue;
    if (const std::size_t service = serviceIndex(sid); service < services_.size()) {
      allowed[service] |= rights;
      continue;
    }
    // Any other account with any right is a problem, for example an entry giving a users group
    // read access.
    problems.push_back("it grants " + SidText(sid) + " access");
  }
  for (std::size_t i = 0; i < services_.size(); ++i) {
    const std::string account = "the account " + SidText(Sid(services_[i]));
    // Built from the union of all the account's grants, so a read entry plus a separate write
    // entry reports more than read.
    if (allowed[i] & ~kRead) problems.push_back(account + " may do more than read it");
    // Every bit of kRead must be allowed and not denied, wherever the denial stands in the list. A
    // service with no grant has allowed 0 and is reported as unable to read.
    if ((allowed[i] & ~denied[i] & kRead) != kRead) problems.push_back(account + " cannot read it");
  }
  return problems;
}

void SettingsSecurity::ApplyTo(const std::filesystem::path& file) const {
  // PROTECTED_DACL_SECURITY_INFORMATION keeps the folder's inheritable entries out; the group and
  // the audit list are left untouched.
  const DWORD error = SetNamedSecurityInfoW(
      const_cast<wchar_t*>(file.c_str()), SE_FILE_OBJECT,
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      Sid(administrators_), nullptr, const_cast<ACL*>(AccessList()), nullptr);
  if (error != ERROR_SUCCESS)
    throw Error("cannot set who may read " + PathText(file) + ": " + SystemMessage(error));
}

}  // namespace host
