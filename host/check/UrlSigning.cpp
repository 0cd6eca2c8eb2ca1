/*
 * Builds signed verification URLs. FreshSignedQuery draws a timestamp, nonce and echostr; once the
 * signature is filled in, AddSignedQuery puts all four into a URL's query. That function splits
 * off the fragment, then the query, copies back every other parameter in its order, and appends
 * the four last with the fragment after them.
 */
#include "host/check/UrlSigning.h"

#include <chrono>
#include <random>

namespace host {
namespace {

bool IsSignatureParameter(std::string_view part) {
  // The name is everything before the first '=', or the whole part when there is none, so a bare
  // "nonce" is dropped too.
  const std::string_view name = part.substr(0, part.find('='));
  return name == "signature" || name == "timestamp" || name == "nonce" || name == "echostr";
}

std::string RandomText(std::string_view alphabet, std::size_t length) {
  // One generator per thread, seeded once from random_device, so calls on different threads share
  // no generator state.
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string text(length, ' ');
  for (char& c : text) c = alphabet[pick(generator)];
  return text;
}

}  // namespace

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
    // Empty parts, as between "&&", are skipped; e.g. "/p?a=1&nonce=5" keeps "a=1&" ahead of
    // "signature=".
    if (part.empty() || IsSignatureParameter(part)) continue;
    result += part;
    result += '&';
  }
  result += "signature=" + query.signature + "&timestamp=" + query.timestamp +
            "&nonce=" + query.nonce + "&echostr=" + query.echostr;
  result += fragment;
  return result;
}

SignedQuery FreshSignedQuery() {
  SignedQuery query;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  query.timestamp = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
  // Digits only, and a leading digit that is not 0, like the platform's own nonces.
  query.nonce = RandomText("123456789", 1) + RandomText("0123456789", 9);
  query.echostr = RandomText("0123456789abcdefghijklmnopqrstuvwxyz", 20);
  return query;
}

}  // namespace host
