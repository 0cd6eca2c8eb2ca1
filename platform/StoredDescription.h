// Stored descriptions of objects: the settings and event bindings of a server controller or a
// form, kept as data in the text form
//
//   object IWServerController: TIWServerController
//     AppName = 'MyApp'
//     Port = 8888
//     SSLOptions.SSLVersions = []
//     OnConfig = IWServerControllerBaseConfig
//   end
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rtlbase/SysUtils.h"

namespace platform {

struct TStoredValue {
  enum class Kind { String, Integer, Identifier, Set };
  Kind kind = Kind::Identifier;
  std::string text;                     // String (UTF-8) or Identifier
  long long integer = 0;                // Integer
  std::vector<std::string> elements;    // Set
};

struct TStoredProperty {
  std::string name;  // may be dotted: "SSLOptions.Port"
  TStoredValue value;
};

struct TStoredObject {
  std::string name;
  std::string className;
  std::vector<TStoredProperty> properties;
};

// A description that cannot be read, with the line it stopped at.
class EReadError : public rtl::Exception {
 public:
  using Exception::Exception;
};

TStoredObject ParseStoredDescription(std::string_view text);

// Helpers for applying a property: each throws EReadError naming the object and property when
// the value is of another kind.
std::string StoredString(const TStoredObject& owner, const TStoredProperty& p);
int StoredInteger(const TStoredObject& owner, const TStoredProperty& p);
bool StoredBoolean(const TStoredObject& owner, const TStoredProperty& p);
std::string StoredIdentifier(const TStoredObject& owner, const TStoredProperty& p);
[[noreturn]] void UnknownProperty(const TStoredObject& owner, const TStoredProperty& p);

}  // namespace platform
