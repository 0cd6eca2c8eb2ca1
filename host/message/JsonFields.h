// A message's fields as one flat JSON object, for an app that asks for JSON ([Forward]
// Format=json): {"ToUserName":"gh_...","MsgType":"text",...}, every value a string, in the order
// of the XML. A name that repeats keeps only its first value, so that every JSON reader reads the
// object alike.
#pragma once

#include <string>

#include "host/message/XmlFields.h"

namespace host::message {

// The fields are well-formed UTF-8, as ReadXmlFields gives them.
std::string FieldsAsJson(const XmlFields& fields);

}  // namespace host::message
