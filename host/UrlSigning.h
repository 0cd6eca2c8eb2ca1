// Signed verification URLs, as the messaging platform sends them when it checks an interface
// address: `timestamp`, `nonce`, `echostr` and the `signature` made with the shared token.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The three strings sorted (ASCII letters without regard to case, digits before letters, a
// shorter prefix first: for digit-only timestamp and nonce and a token of letters and digits this
// is the module's locale-aware case-insensitive order), joined, and their SHA-1 digest as 40
// lowercase hex characters.
std::string ComputeSignature(std::string_view token, std::string_view timestamp,
                             std::string_view nonce);

// True when the token holds only ASCII letters and digits, the only tokens for which the order
// above is certain to match the module's.
bool HasPortableTokenCharacters(std::string_view token);

struct SignedQuery {
  std::string timestamp;
  std::string nonce;
  std::string echostr;
  std::string signature;
};

// `url` with signature, timestamp, nonce and echostr in its query; earlier values of these four
// parameters are dropped, other parameters and a fragment are kept.
std::string AddSignedQuery(std::string_view url, const SignedQuery& query);

// Fresh values: the current Unix time, random digits, random letters and digits.
SignedQuery MakeSignedQuery(std::string_view token);

}  // namespace host
