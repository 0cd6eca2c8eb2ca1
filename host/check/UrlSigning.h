// Signed verification URLs, as the messaging platform sends them when it checks an interface
// address: `timestamp`, `nonce`, `echostr` and the `signature` made with the shared token. The
// signature itself is the module's to make (WebModule::SignVerification): the host never sees
// the token.
#pragma once

#include <string>
#include <string_view>

namespace host {

struct SignedQuery {
  std::string timestamp;
  std::string nonce;
  std::string echostr;
  std::string signature;
};

// `url` with signature, timestamp, nonce and echostr in its query; earlier values of these four
// parameters are dropped, other parameters and a fragment are kept.
std::string AddSignedQuery(std::string_view url, const SignedQuery& query);

// Fresh values: the current Unix time, random digits, random letters and digits; no signature yet.
SignedQuery FreshSignedQuery();

}  // namespace host
