// The verification request the messaging platform sends when it checks an interface address,
// without its signature: fresh `timestamp`, `nonce` and `echostr`, and the parameters put into a
// URL's query. Nothing here signs. `wxhost sign` has the module sign with its own token
// (WebModule::SignVerification; the host never sees the token); `wxhost check` signs through a
// CheckSigner (CheckSigner.h), which is the module too unless a token file is given.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

// The values of one verification request, fresh each time, in the platform's form: the current
// Unix time, a nonce of 10 digits and an echostr of 19 digits, neither starting with 0 (the form of
// the platform's calls; the module answers any echostr alike).
struct VerificationValues {
  std::string timestamp;
  std::string nonce;
  std::string echostr;
};
VerificationValues FreshVerificationValues();

// Random letters and digits, for a token that is surely not the server's.
std::string RandomToken(std::size_t length);

using QueryParameters = std::vector<std::pair<std::string, std::string>>;

// `url` (a whole URL, or a path and query) with `parameters` added to its query in their order;
// earlier parameters of the same names and empty ones are dropped, others keep their order, and a
// fragment stays at the end.
std::string WithQueryParameters(std::string_view url, const QueryParameters& parameters);

}  // namespace host
