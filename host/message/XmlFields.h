// The XML of a message and of a reply, read as what it is: a root element `xml` whose child
// elements are the fields. Written here and not taken from an XML library on purpose: a full
// parser reads document types and expands entities (the ways to make a few bytes of input cost
// gigabytes or read local files), while this reader knows neither and never expands anything.
// What it reads is bounded: the input by its caller, the fields, the nesting and the names by
// the limits of Limits.h.
//
// It reads XML 1.0 as the platform and the apps write it: an optional UTF-8 byte-order mark, an
// optional XML declaration, comments and processing instructions (skipped) around and between
// elements, attributes (checked and skipped), text with the five predefined entities and
// character references, CDATA sections. Refused: a document type declaration, any other entity,
// text that is not UTF-8 or holds a control character XML does not allow, a root not named
// `xml`, text beside the fields, an element not closed by its own name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/base/Error.h"

namespace host::message {

// What is wrong with a text that is not such XML; the message names it without quoting the text.
class XmlFormatError : public Error {
 public:
  using Error::Error;
};

struct XmlField {
  std::string name;
  // The text, its entities and CDATA sections resolved, line ends as LF. An element with elements
  // inside keeps its inner markup as it stands instead.
  std::string value;
  bool hasElements = false;
};

using XmlFields = std::vector<XmlField>;

// The fields of the root element, in their order. Throws XmlFormatError.
XmlFields ReadXmlFields(std::string_view text);

// The value of the first field named `name`, or none.
const XmlField* FindField(const XmlFields& fields, std::string_view name);

}  // namespace host::message
