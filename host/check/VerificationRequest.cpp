/*
 * Makes the unsigned values of a verification request and merges query parameters into a URL.
 * Random text is drawn from fixed alphabets through RandomBelow. WithQueryParameters splits off
 * the fragment and the query, keeps each old parameter whose name is not among the new ones, then
 * appends the new ones in order and restores the fragment.
 */
#include "host/check/VerificationRequest.h"

#include <algorithm>
#include <chrono>

#include "host/check/RandomPick.h"

namespace host {
namespace {

std::string RandomFrom(std::string_view alphabet, std::size_t length) {
  std::string text(length, ' ');
  for (char& c : text) c = alphabet[RandomBelow(alphabet.size())];
  return text;
}

std::string_view ParameterName(std::string_view part) { return part.substr(0, part.find('=')); }

}  // namespace

VerificationValues FreshVerificationValues() {
  VerificationValues values;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  values.timestamp = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
  values.nonce = RandomFrom("123456789", 1) + RandomFrom("0123456789", 9);
  // One nonzero digit and 18 more make the 19-digit echostr.
  values.echostr = RandomFrom("123456789", 1) + RandomFrom("0123456789", 18);
  return values;
}

std::string RandomToken(std::size_t length) {
  return RandomFrom("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", length);
}

std::string WithQueryParameters(std::string_view url, const QueryParameters& parameters) {
  std::string_view fragment;
  if (const std::size_t hash = url.find('#'); hash != std::string_view::npos) {
    fragment = url.substr(hash);
    url = url.substr(0, hash);
  }
  std::string_view query;
  if (const std::size_t question = url.find('?'); question != std::string_view::npos) {
    query = url.substr(question + 1);
    url = url.substr(0, question);
  }
  std::string result(url);
  // The first appended part gets '?' and every later one '&', so a URL whose query ends up empty
  // gets no stray separator.
  char separator = '?';
  const auto append = [&](std::string_view part) {
    result += separator;
    result += part;
    separator = '&';
  };
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view part = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    const bool replaced = std::any_of(parameters.begin(), parameters.end(), [&](const auto& p) {
      return p.first == ParameterName(part);
    });
    // e.g. "/p?nonce=1&a=2#f" with {"nonce", "9"} becomes "/p?a=2&nonce=9#f": the old nonce is
    // dropped, a=2 kept.
    if (!part.empty() && !replaced) append(part);
  }
  for (const auto& [name, value] : parameters) append(name + "=" + value);
  result += fragment;
  return result;
}

}  // namespace host
