// Decoding of URL-encoded text (query strings, form bodies) and of Cookie headers, as the host
// hands them to the module already split into fields.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "wxpacket/Packet.h"

namespace host {

// Percent-decodes `text`, with '+' as a space, by the rule browsers decode form data with (the
// module decodes a URL path and, in its form-content parser, a form body by rules of its own). An
// escape that is not '%' and two hex digits ("%zz", a trailing "%" or "%4") is kept as it stands. The bytes are then read as UTF-8;
// ill-formed sequences become U+FFFD, as browsers decode form data. The result replaces what
// `out` held (its memory is reused).
void DecodeUrlComponentInto(std::string_view text, std::string& out);

// Splits `a=1&b=2` at '&' and the first '=' of each part and decodes both sides. Empty parts are
// skipped; a part without '=' is a name with an empty value. The fields replace what `fields`
// held; the strings it holds are reused.
void ParseUrlEncodedFieldsInto(std::string_view text, std::vector<wxpacket::Pair>& fields);

// Appends the cookies of one Cookie header: name=value pairs split at ';', each trimmed of spaces
// and tabs, split at the first '='. Values are kept as they stand (no decoding, quotes kept).
void AppendCookies(std::string_view header, std::vector<wxpacket::Pair>& cookies);

// Fills a list of pairs from the front, reusing the strings of the pairs it already held; the
// pairs not reached are removed when it ends.
class PairFiller {
 public:
  explicit PairFiller(std::vector<wxpacket::Pair>& pairs) : pairs_(pairs) {}
  ~PairFiller() { pairs_.resize(used_); }
  PairFiller(const PairFiller&) = delete;
  PairFiller& operator=(const PairFiller&) = delete;

  wxpacket::Pair& Next() {
    if (used_ == pairs_.size()) pairs_.emplace_back();
    return pairs_[used_++];
  }

 private:
  std::vector<wxpacket::Pair>& pairs_;
  std::size_t used_ = 0;
};

// AppendCookies through a filler.
void AppendCookies(std::string_view header, PairFiller& cookies);
// AppendCookies as views of `header`.
void AppendCookies(std::string_view header, std::vector<wxpacket::PairView>& cookies);

// Text that views of a request show besides the request's own bytes: names and values that had
// to be decoded. Its strings are kept from one request to the next, their memory reused; a
// string handed out stays where it is until Clear.
class DecodedText {
 public:
  // An empty string, valid until Clear.
  std::string& Next();
  void Clear() { used_ = 0; }
  // The bytes it holds on to, looked at where the strings handed out since Clear are: the places
  // of all its strings and what those strings hold. (A string kept from an earlier request was
  // counted then, when more than a bound of them would have been given back.)
  std::size_t KeptBytes() const;

 private:
  std::deque<std::string> strings_;  // a deque: strings added later leave the others in place
  std::size_t used_ = 0;
};

// ParseUrlEncodedFieldsInto as views: of `text` itself where a name or value stands for itself,
// of its decoding in `decoded` where not. The fields replace what `fields` held.
void ParseUrlEncodedFieldsInto(std::string_view text, DecodedText& decoded,
                               std::vector<wxpacket::PairView>& fields);

}  // namespace host
