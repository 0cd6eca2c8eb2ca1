/*
 * Builds a file's entity tag and decides whether a GET or HEAD may be answered 304. MakeEntityTag
 * fills a caller's buffer and returns a view into it; IsNotModified checks that tag, else the
 * modification time, against the request.
 */
#include "platform/Validators.h"

#include <algorithm>
#include <charconv>

#include "platform/HttpDate.h"

namespace platform {
namespace {

bool IsListSpace(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string_view MakeEntityTag(const os::FileFacts& facts, EntityTagText& text) {
  char* at = text.data();
  *at++ = '"';
  // The cast makes a time before the epoch print as unsigned hexadecimal, without a minus sign.
  at = std::to_chars(at, text.data() + text.size(), static_cast<std::uint64_t>(facts.modifiedNanoseconds), 16).ptr;
  *at++ = '-';
  at = std::to_chars(at, text.data() + text.size(), facts.size, 16).ptr;
  *at++ = '"';
  return {text.data(), static_cast<std::size_t>(at - text.data())};
}

bool IfNoneMatchMatches(std::string_view fieldValue, std::string_view tag) {
  while (!fieldValue.empty()) {
    // With no comma left, find gives npos, which min turns into the length, so the last member is
    // taken whole.
    const std::size_t comma = std::min(fieldValue.find(','), fieldValue.size());
    std::string_view member = fieldValue.substr(0, comma);
    fieldValue.remove_prefix(comma == fieldValue.size() ? comma : comma + 1);
    while (!member.empty() && IsListSpace(member.front())) member.remove_prefix(1);
    while (!member.empty() && IsListSpace(member.back())) member.remove_suffix(1);
    if (member == "*") return true;
    if (member.starts_with("W/")) member.remove_prefix(2);
    if (member == tag) return true;
  }
  return false;
}

bool IsNotModified(const THttpRequest& request, std::string_view tag, std::int64_t lastModifiedSeconds) {
  // A present If-None-Match decides alone, even when nothing matches; If-Modified-Since is then
  // not consulted.
  if (const std::string_view noneMatch = request.Header("If-None-Match"); !noneMatch.empty())
    return IfNoneMatchMatches(noneMatch, tag);
  if (const std::string_view modifiedSince = request.Header("If-Modified-Since"); !modifiedSince.empty())
    if (const auto since = ParseHttpDate(modifiedSince)) return lastModifiedSeconds <= *since;
  return false;
}

}  // namespace platform
