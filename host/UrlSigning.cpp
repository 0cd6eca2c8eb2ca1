/*
 * Builds and applies the signed query of the platform's address check. MakeSignedQuery draws a
 * timestamp, nonce and echostr, and ComputeSignature hashes the token with the timestamp and
 * nonce. AddSignedQuery then writes all four values into a URL in place of any earlier ones.
 */
#include "host/UrlSigning.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <random>

#include "rtl/TextConversion.h"
#include "wx/Crypt.SHA1.h"

namespace host {
namespace {

// Folds only ASCII A-Z; every other byte compares by its raw char value.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool LessIgnoringCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return FoldCase(x) < FoldCase(y); });
}

// Matches on the name before any '=', so a bare "nonce" with no value counts too.
bool IsSignatureParameter(std::string_view part) {
  const std::string_view name = part.substr(0, part.find('='));
  return name == "signature" || name == "timestamp" || name == "nonce" || name == "echostr";
}

std::string RandomText(std::string_view alphabet, std::size_t length) {
  // One generator per thread, seeded once from random_device, so threads never share generator
  // state.
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string text(length, ' ');
  for (char& c : text) c = alphabet[pick(generator)];
  return text;
}

}  // namespace

std::string ComputeSignature(std::string_view token, std::string_view timestamp,
                             std::string_view nonce) {
  std::array<std::string_view, 3> parts = {token, timestamp, nonce};
  // Example: token "Abc", timestamp "1700" and nonce "123" sort to "123", "1700", "Abc" and join
  // to "1231700Abc", whose SHA-1 hex is returned.
  std::sort(parts.begin(), parts.end(), LessIgnoringCase);
  std::string joined;
  for (const auto part : parts) joined += part;
  return rtl::Utf8Encode(wx::SHA1Hex(joined));
}

bool HasPortableTokenCharacters(std::string_view token) {
  return std::all_of(token.begin(), token.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

std::string AddSignedQuery(std::string_view url, const SignedQuery& query) {
  std::string_view fragment;
  if (const std::size_t hash = url.find('#'); hash != std::string_view::npos) {
    fragment = url.substr(hash);
    url = url.substr(0, hash);
  }
  std::string result;
  std::string_view existing;
  if (const std::size_t question = url.find('?'); question != std::string_view::npos) {
    existing = url.substr(question + 1);
    url = url.substr(0, question);
  }
  result = std::string(url) + "?";
  while (!existing.empty()) {
    const std::size_t end = existing.find('&');
    const std::string_view part = existing.substr(0, end);
    existing = end == std::string_view::npos ? std::string_view() : existing.substr(end + 1);
    // Empty parts and earlier signing parameters are dropped. Each kept part is followed by '&'
    // because the signed parameters always come after it.
    if (part.empty() || IsSignatureParameter(part)) continue;
    result += part;
    result += '&';
  }
  // Appended without percent-encoding; the values are digits, lowercase letters or hex characters.
  result += "signature=" + query.signature + "&timestamp=" + query.timestamp +
            "&nonce=" + query.nonce + "&echostr=" + query.echostr;
  result += fragment;
  return result;
}

SignedQuery MakeSignedQuery(std::string_view token) {
  SignedQuery query;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Whole seconds since the Unix epoch, in decimal.
  query.timestamp = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
  // Digits only, and a leading digit that is not 0, like the platform's own nonces.
  query.nonce = RandomText("123456789", 1) + RandomText("0123456789", 9);
  query.echostr = RandomText("0123456789abcdefghijklmnopqrstuvwxyz", 20);
  query.signature = ComputeSignature(token, query.timestamp, query.nonce);
  return query;
}

}  // namespace host
