/*
 * Describes a Windows certificate context as CertificateFacts. Subject and issuer become RFC 2253
 * text using OpenSSL's attribute short names and escaping, names come from the alternative-name
 * extension (the common name is the fallback), and dates are shown as UTC minutes. SentChainOf
 * reads the store attached to the leaf's context and orders it by matching each issuer name to a
 * subject name. Structures that CryptDecodeObjectEx allocates are held in DecodedObject, so
 * LocalFree releases them on every path.
 */
#include "host/check/CertificateFacts_win32.h"

#include <algorithm>
#include <array>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "host/base/WideText.h"
#include "host/check/CertificateHandles_win32.h"
#include "wxlog/LogFormat.h"
#include "wxtext/HexDigit.h"

namespace host {
namespace {

// The short names OpenSSL gives the attributes of a name; others are written as their OID.
std::string AttributeName(std::string_view oid) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kNames{{
      {"2.5.4.3", "CN"},
      {"2.5.4.4", "SN"},
      {"2.5.4.5", "serialNumber"},
      {"2.5.4.6", "C"},
      {"2.5.4.7", "L"},
      {"2.5.4.8", "ST"},
      {"2.5.4.9", "street"},
      {"2.5.4.10", "O"},
      {"2.5.4.11", "OU"},
      {"2.5.4.12", "title"},
      {"2.5.4.17", "postalCode"},
      {"2.5.4.42", "GN"},
      {"1.2.840.113549.1.9.1", "emailAddress"},
      {"0.9.2342.19200300.100.1.25", "DC"},
      {"0.9.2342.19200300.100.1.1", "UID"},
  }};
  // OIDs not in the table are returned as their dotted text, unchanged.
  for (const auto& [known, name] : kNames)
    if (known == oid) return std::string(name);
  return std::string(oid);
}

// A value as OpenSSL escapes it for RFC 2253 (ASN1_STRFLGS_RFC2253): the specials with a
// backslash, a leading '#' or space and a trailing space too, and control characters and every
// byte beyond ASCII as \XX, so that nothing in a name its holder chose acts on a terminal.
std::string Rfc2253Value(std::string_view utf8) {
  std::string text;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    const bool edge =
        (i == 0 && (byte == '#' || byte == ' ')) || (i + 1 == utf8.size() && byte == ' ');
    // Any byte of a multi-byte UTF-8 sequence is escaped too; for example "é" (C3 A9) is written
    // as "\C3\A9".
    if (byte < 0x20 || byte >= 0x7F) {
      text += '\\';
      text += wxtext::UpperHexDigit(byte >> 4);
      text += wxtext::UpperHexDigit(byte);
    } else if (edge || std::string_view(",+\"\\<>;").find(static_cast<char>(byte)) !=
                           std::string_view::npos) {
      text += '\\';
      text += static_cast<char>(byte);
    } else {
      text += static_cast<char>(byte);
    }
  }
  return text;
}

// Binary values are shown as '#' followed by hex. Every other value type is read as UTF-16, which
// is how X509_UNICODE_NAME hands text back.
std::string AttributeValue(const CERT_RDN_ATTR& attribute) {
  const CERT_RDN_VALUE_BLOB& value = attribute.Value;
  switch (attribute.dwValueType) {
    case CERT_RDN_ENCODED_BLOB:
    case CERT_RDN_OCTET_STRING: {
      // What is not text is dumped in hexadecimal, as OpenSSL does.
      std::string text = "#";
      wxtext::AppendUpperHex(std::span(value.pbData, value.cbData), text);
      return text;
    }
    default: {
      // Some systems count the terminating null in the length, some do not.
      std::wstring_view text(reinterpret_cast<const wchar_t*>(value.pbData),
                             value.cbData / sizeof(wchar_t));
      // If there is no null, find returns npos and substr keeps the whole view.
      text = text.substr(0, text.find(L'\0'));
      return Rfc2253Value(Utf8FromWide(text));
    }
  }
}

// The last relative name first, as RFC 2253 writes a name.
std::string NameText(const CERT_NAME_BLOB& encoded) {
  CERT_NAME_INFO* raw = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_UNICODE_NAME, encoded.pbData, encoded.cbData,
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &raw, &size))
    return "(no name)";
  const DecodedObject<CERT_NAME_INFO> name(raw);
  std::string text;
  // The `i-- > 0` form runs from cRDN-1 down to 0 without an unsigned wrap; when cRDN is 0 the
  // loop does not run and the result is "(empty name)". Example: an encoding of C=CN, O=X, CN=y is
  // written "CN=y,O=X,C=CN", and the attributes of a multi-valued RDN are joined with '+'.
  for (DWORD i = name->cRDN; i-- > 0;) {
    const CERT_RDN& relative = name->rgRDN[i];
    if (!text.empty()) text += ',';
    for (DWORD j = 0; j < relative.cRDNAttr; ++j) {
      if (j > 0) text += '+';
      text += AttributeName(relative.rgRDNAttr[j].pszObjId) + "=" +
              AttributeValue(relative.rgRDNAttr[j]);
    }
  }
  return text.empty() ? "(empty name)" : text;
}

std::string TimeText(const FILETIME& time) {
  SYSTEMTIME parts{};
  // FILETIME in a certificate is already UTC, so the value is formatted without a time-zone
  // conversion. Seconds are dropped.
  if (!FileTimeToSystemTime(&time, &parts)) return "(unknown time)";
  // "YYYY-MM-DD HH:MM UTC" is 20 characters, which leaves room in 32 even for a five-digit year.
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u UTC", parts.wYear, parts.wMonth,
                parts.wDay, parts.wHour, parts.wMinute);
  return text;
}

// Only 4-byte (IPv4) and 16-byte (IPv6) entries are converted; any other length gives an empty
// string, and the caller drops it.
std::string AddressText(const CRYPT_DATA_BLOB& address) {
  if (address.cbData == 4) {
    boost::asio::ip::address_v4::bytes_type v4;
    std::copy(address.pbData, address.pbData + 4, v4.begin());
    return boost::asio::ip::address_v4(v4).to_string();
  }
  if (address.cbData == 16) {
    boost::asio::ip::address_v6::bytes_type v6;
    std::copy(address.pbData, address.pbData + 16, v6.begin());
    return boost::asio::ip::address_v6(v6).to_string();
  }
  return {};
}

std::vector<std::string> CertificateNames(PCCERT_CONTEXT certificate) {
  std::vector<std::string> names;
  const CERT_INFO& info = *certificate->pCertInfo;
  if (const CERT_EXTENSION* extension =
          CertFindExtension(szOID_SUBJECT_ALT_NAME2, info.cExtension, info.rgExtension)) {
    CERT_ALT_NAME_INFO* raw = nullptr;
    DWORD size = 0;
    if (CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                            extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &raw,
                            &size)) {
      const DecodedObject<CERT_ALT_NAME_INFO> alternatives(raw);
      for (DWORD i = 0; i < alternatives->cAltEntry; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = alternatives->rgAltEntry[i];
        if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME && entry.pwszDNSName) {
          // DNS names come from the certificate holder, so they are escaped for the log. IP
          // entries are text built from bytes and are not escaped.
          names.push_back(wxlog::EscapeLogText(Utf8FromWide(entry.pwszDNSName)));
        } else if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS) {
          const std::string address = AddressText(entry.IPAddress);
          if (!address.empty()) names.push_back(address);
        }
      }
    }
  }
  if (names.empty()) {
    // Without alternative names, only the common name is left (which clients no longer match).
    std::wstring common(CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0,
                                           const_cast<char*>(szOID_COMMON_NAME), nullptr, 0),
                        L'\0');
    CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME),
                       common.data(), static_cast<DWORD>(common.size()));
    common.resize(common.find(L'\0'));
    if (!common.empty())
      names.push_back("common name " + wxlog::EscapeLogText(Utf8FromWide(common)));
  }
  return names;
}

// Only names are compared: the subject's Issuer against the candidate's Subject, with no signature
// check. Issued(c, c) is true for a self-issued certificate.
bool Issued(PCCERT_CONTEXT subject, PCCERT_CONTEXT issuer) {
  return CertCompareCertificateName(X509_ASN_ENCODING, &subject->pCertInfo->Issuer,
                                    &issuer->pCertInfo->Subject) != FALSE;
}

}  // namespace

CertificateFacts FactsOf(PCCERT_CONTEXT certificate) {
  CertificateFacts facts;
  // A null context gives facts with every field left empty.
  if (!certificate) return facts;
  const CERT_INFO& info = *certificate->pCertInfo;
  facts.subject = NameText(info.Subject);
  facts.issuer = NameText(info.Issuer);
  facts.names = CertificateNames(certificate);
  facts.notBefore = TimeText(info.NotBefore);
  facts.notAfter = TimeText(info.NotAfter);
  return facts;
}

std::vector<CertificateFacts> SentChainOf(PCCERT_CONTEXT leaf) {
  std::vector<CertContext> others;
  if (leaf->hCertStore) {
    // The store frees each context as it gives the next: the ones kept are duplicated.
    PCCERT_CONTEXT next = nullptr;
    // Passing `next` back in makes the enumeration free it. That is why each kept certificate is
    // duplicated into a CertContext, which then frees it. The leaf itself is left out by comparing
    // certificates.
    while ((next = CertEnumCertificatesInStore(leaf->hCertStore, next)))
      if (!CertCompareCertificate(X509_ASN_ENCODING, next->pCertInfo, leaf->pCertInfo))
        others.emplace_back(CertDuplicateCertificateContext(next));
  }
  std::vector<CertificateFacts> chain{FactsOf(leaf)};
  PCCERT_CONTEXT last = leaf;
  std::vector<CertContext> ordered;
  // Each one's issuer among the others, until a self-issued one or one whose issuer was not sent.
  while (!Issued(last, last)) {
    const auto issuer =
        std::find_if(others.begin(), others.end(),
                     [last](const CertContext& other) { return Issued(last, other.get()); });
    if (issuer == others.end()) break;
    ordered.push_back(std::move(*issuer));
    others.erase(issuer);
    last = ordered.back().get();
    chain.push_back(FactsOf(last));
  }
  // Certificates that no step matched follow in the order the store listed them.
  for (const CertContext& other : others) chain.push_back(FactsOf(other.get()));
  return chain;
}

}  // namespace host
