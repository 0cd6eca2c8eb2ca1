/*
 * Names what is wrong with a server's certificate on Windows by building the chain again with the
 * certificate store, not by relying on WinHTTP's flags alone. NameServerProblems builds one chain
 * from the leaf, through the certificates the server sent and those of the CA file, and reads its
 * first simple chain through ChainView. It then adds problems in a fixed order: trust, name,
 * dates, revocation, and last each remaining WinHTTP flag in the stack's own words. Where no chain
 * can be built, the flags WinHTTP reported decide each cause, in less detail.
 */
#include "host/check/ServerChain_win32.h"

#include <winhttp.h>

#include <chrono>

#include "host/base/Limits.h"
#include "host/check/CertificateFacts_win32.h"
#include "host/check/CertificateHandles_win32.h"
#include "host/check/TlsCauses.h"

namespace host {
namespace {

// To the system's trusted authorities, through the certificates the server sent and those of the
// CA file, with the revocation of each certificate below the root looked up.
CertChain BuildChain(PCCERT_CONTEXT leaf, HCERTSTORE caFile) {
  CertStore sources(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
  if (!sources) return nullptr;
  // The leaf's own store holds what the server sent with it, so intermediates it serves are found;
  // the CA file's certificates only help find issuers, which is why TrustedByCaFile judges trust
  // apart.
  if (leaf->hCertStore) CertAddStoreToCollection(sources.get(), leaf->hCertStore, 0, 0);
  if (caFile) CertAddStoreToCollection(sources.get(), caFile, 0, 0);
  static char kServerAuthentication[] = szOID_PKIX_KP_SERVER_AUTH;
  static char* kUsages[] = {kServerAuthentication};
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
  parameters.RequestedUsage.Usage.rgpszUsageIdentifier = kUsages;
  // With CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT this one timeout bounds all the revocation
  // lookups of the chain together, not each URL.
  parameters.dwUrlRetrievalTimeout =
      static_cast<DWORD>(std::chrono::milliseconds(kCheckRevocationLookupTimeout).count());
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!CertGetCertificateChain(nullptr, leaf, nullptr, sources.get(), &parameters,
                               CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT |
                                   CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT,
                               nullptr, &chain))
    return nullptr;
  return CertChain(chain);
}

// Element 0 is the leaf and the last element is the chain's top; with no chain Length and Errors
// are 0, and At and StatusAt may only be called for a depth below Length.
struct ChainView {
  const CERT_SIMPLE_CHAIN* simple = nullptr;

  DWORD Length() const { return simple ? simple->cElement : 0; }
  PCCERT_CONTEXT At(DWORD depth) const { return simple->rgpElement[depth]->pCertContext; }
  const CERT_TRUST_STATUS& StatusAt(DWORD depth) const {
    return simple->rgpElement[depth]->TrustStatus;
  }
  DWORD Errors() const { return simple ? simple->TrustStatus.dwErrorStatus : 0; }
  bool SelfSignedAt(DWORD depth) const {
    return (StatusAt(depth).dwInfoStatus & CERT_TRUST_IS_SELF_SIGNED) != 0;
  }
};

// The chain ends in a certificate of the CA file, and every signature on the way holds.
bool TrustedByCaFile(const ChainView& chain, HCERTSTORE caFile) {
  if (!caFile || chain.Length() == 0) return false;
  // A chain broken by a missing issuer, a bad signature, a loop or an explicit distrust stays
  // untrusted even when the CA file holds its top; only an untrusted root is forgiven.
  if (chain.Errors() & (CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_NOT_SIGNATURE_VALID |
                        CERT_TRUST_IS_CYCLIC | CERT_TRUST_IS_EXPLICIT_DISTRUST))
    return false;
  // CERT_FIND_EXISTING looks for an exact match of the chain's top certificate, not merely one
  // with the same name.
  const CertContext found(CertFindCertificateInStore(
      caFile, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, chain.At(chain.Length() - 1), nullptr));
  return found != nullptr;
}

VerifyProblem Problem(CertificateCause cause, DWORD depth, PCCERT_CONTEXT certificate) {
  return {cause, static_cast<int>(depth), FactsOf(certificate), {}};
}

constexpr DWORD kUntrusted = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN |
                             CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_IS_CYCLIC |
                             CERT_TRUST_IS_EXPLICIT_DISTRUST;

// Picks one cause for an untrusted chain, most precise first: a missing issuer above the top, a
// lone self-signed leaf, a self-signed top, else the generic cause. Example: a leaf, an
// intermediate and a self-signed root not trusted here give end 2 and UntrustedRoot at depth 2.
void NameTrust(const ChainView& chain, PCCERT_CONTEXT leaf, std::vector<VerifyProblem>& problems) {
  if (chain.Length() == 0) {
    problems.push_back(Problem(CertificateCause::UntrustedOrSelfSigned, 0, leaf));
    return;
  }
  const DWORD end = chain.Length() - 1;
  if (chain.Errors() & CERT_TRUST_IS_PARTIAL_CHAIN)
    problems.push_back(Problem(CertificateCause::IssuerNotFoundLocally, end, chain.At(end)));
  else if (end == 0 && chain.SelfSignedAt(0))
    problems.push_back(Problem(CertificateCause::SelfSigned, 0, leaf));
  else if (chain.SelfSignedAt(end))
    problems.push_back(Problem(CertificateCause::UntrustedRoot, end, chain.At(end)));
  else
    problems.push_back(Problem(CertificateCause::UntrustedOrSelfSigned, 0, leaf));
}

// The SSL policy's check of the name alone: the chain's own errors are set aside (named apart),
// as WinHTTP sets them aside for the problems it was told to let pass.
bool WrongName(PCCERT_CHAIN_CONTEXT built, const std::wstring& host) {
  // The struct is copied and its error status cleared, so the SSL policy reports the name alone,
  // not the trust or date errors named apart.
  CERT_CHAIN_CONTEXT nameOnly = *built;
  nameOnly.TrustStatus.dwErrorStatus = 0;
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA server{};
  server.cbSize = sizeof server;
  server.dwAuthType = AUTHTYPE_SERVER;
  server.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                     SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
  server.pwszServerName = const_cast<wchar_t*>(host.c_str());
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &server;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, &nameOnly, &policy, &status) &&
         status.dwError == static_cast<DWORD>(CERT_E_CN_NO_MATCH);
}

// Names each certificate out of its dates at its own depth; `reported` is WinHTTP's date flag,
// which adds the generic cause at the leaf only when no certificate was found out of date, as when
// there is no chain.
void NameDates(const ChainView& chain, PCCERT_CONTEXT leaf, bool reported,
               std::vector<VerifyProblem>& problems) {
  bool named = false;
  for (DWORD depth = 0; depth < chain.Length(); ++depth) {
    // With a null time the current time is used: -1 before notBefore, +1 after notAfter, 0
    // between, so a positive value means Expired.
    const LONG validity = CertVerifyTimeValidity(nullptr, chain.At(depth)->pCertInfo);
    if (validity == 0) continue;
    problems.push_back(
        Problem(validity > 0 ? CertificateCause::Expired : CertificateCause::NotYetValid, depth,
                chain.At(depth)));
    named = true;
  }
  if (reported && !named)
    problems.push_back(Problem(CertificateCause::ExpiredOrNotYetValid, 0, leaf));
}

// WinHTTP looks for revocation only when asked to, and then fails where no list can be had; the
// chain's own look names a revoked certificate and lets one whose lists are missing pass, as the
// platform does not look at all.
void NameRevoked(const ChainView& chain, PCCERT_CONTEXT leaf, bool reported,
                 std::vector<VerifyProblem>& problems) {
  bool named = false;
  for (DWORD depth = 0; depth < chain.Length(); ++depth) {
    if (!(chain.StatusAt(depth).dwErrorStatus & CERT_TRUST_IS_REVOKED)) continue;
    problems.push_back(Problem(CertificateCause::Revoked, depth, chain.At(depth)));
    named = true;
  }
  if (reported && !named) problems.push_back(Problem(CertificateCause::Revoked, 0, leaf));
}

}  // namespace

std::vector<VerifyProblem> NameServerProblems(DWORD reportedFlags, PCCERT_CONTEXT leaf,
                                              HCERTSTORE caFile, const std::wstring& host) {
  std::vector<VerifyProblem> problems;
  const CertChain built = leaf ? BuildChain(leaf, caFile) : nullptr;
  ChainView chain;
  if (built && built->cChain > 0) chain.simple = built->rgpChain[0];
  const auto reported = [reportedFlags](DWORD flag) { return (reportedFlags & flag) != 0; };

  // In the order OpenSSL finds them: the chain, the name, the dates.
  const bool untrusted = chain.Length() > 0
                             ? (chain.Errors() & kUntrusted) && !TrustedByCaFile(chain, caFile)
                             : reported(WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA);
  // A built chain decides trust by its own errors, which the CA file can overrule for an untrusted
  // root; with no chain WinHTTP's INVALID_CA flag decides.
  if (untrusted) NameTrust(chain, leaf, problems);
  if (reported(WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) ||
      (built && WrongName(built.get(), host)))
    problems.push_back(Problem(CertificateCause::WrongName, 0, leaf));
  NameDates(chain, leaf, reported(WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID), problems);
  NameRevoked(chain, leaf, reported(WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED), problems);
  // The rest in WinHTTP's words.
  constexpr DWORD kNamedAbove =
      WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA | WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID |
      WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID | WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED |
      WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED;
  // The shift visits all 32 bits and ends when the bit leaves the DWORD. Each reported flag
  // outside kNamedAbove becomes its own problem: CERT_WRONG_USAGE, for one, becomes Other with
  // "not meant for a TLS server (its key usage)". CERT_REV_FAILED is in kNamedAbove but named
  // nowhere above, so it adds nothing.
  for (DWORD flag = 1; flag != 0; flag <<= 1) {
    if (!(reportedFlags & flag & ~kNamedAbove)) continue;
    VerifyProblem problem = Problem(NameCertificateFailure(flag), 0, leaf);
    problem.stackWords = CertificateFailureWords(flag);
    problems.push_back(std::move(problem));
  }
  return problems;
}

}  // namespace host
