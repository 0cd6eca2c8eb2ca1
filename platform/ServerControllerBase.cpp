/*
 * Keeps the registered controller class and reads a controller's stored description into its
 * properties. ReadStoredDescription parses the text and collects the published methods. It then
 * assigns each property by its exact name, as a string, integer, boolean, identifier or set, or as
 * an event bound to a method by name through Bind. Designer geometry is skipped, and any other
 * name goes to UnknownProperty. At the end it requires SessionTimeout and MaxSessionsPerClient to
 * be at least 1.
 */
#include "platform/ServerControllerBase.h"

#include <optional>

namespace platform {
namespace {

// A function-local static exists on first use, whatever order file-scope objects are constructed
// in; a new registration replaces the earlier one.
std::optional<TIWServerControllerBase::TServerControllerClass>& RegisteredClass() {
  static std::optional<TIWServerControllerBase::TServerControllerClass> registered;
  return registered;
}

template <class Event, class Map>
Event Bind(const TStoredObject& owner, const TStoredProperty& p, const Map& methods) {
  // The property's value names a method; a name absent from `methods` throws an EReadError naming
  // the owner, the property and the method.
  const std::string name = StoredIdentifier(owner, p);
  const auto it = methods.find(name);
  if (it == methods.end())
    throw EReadError("Error reading " + owner.name + "." + p.name + ": Method " + name +
                     " not found");
  return it->second;
}

}  // namespace

void TIWServerControllerBase::SetServerControllerClass(TServerControllerClass controllerClass) {
  RegisteredClass() = std::move(controllerClass);
}

const TIWServerControllerBase::TServerControllerClass*
TIWServerControllerBase::ServerControllerClass() {
  auto& registered = RegisteredClass();
  // Points into the stored optional, so a later registration changes what the pointer shows.
  return registered ? &*registered : nullptr;
}

void TIWServerControllerBase::ReadStoredDescription(std::string_view text) {
  const TStoredObject object = ParseStoredDescription(text);
  TPublishedMethods methods;
  PublishMethods(methods);
  for (const auto& p : object.properties) {
    const std::string& n = p.name;
    if (n == "AppName") AppName = StoredString(object, p);
    else if (n == "Description") Description = StoredString(object, p);
    else if (n == "DisplayName") DisplayName = StoredString(object, p);
    else if (n == "Version") Version = StoredString(object, p);
    else if (n == "Port") Port = StoredInteger(object, p);
    else if (n == "SessionTimeout") SessionTimeout = StoredInteger(object, p);
    else if (n == "MaxSessionsPerClient") MaxSessionsPerClient = StoredInteger(object, p);
    else if (n == "ShowLoadingAnimation") ShowLoadingAnimation = StoredBoolean(object, p);
    else if (n == "RedirectMsgDelay") RedirectMsgDelay = StoredInteger(object, p);
    else if (n == "ServerResizeTimeout") ServerResizeTimeout = StoredInteger(object, p);
    else if (n == "AllowMultipleSessionsPerUser") AllowMultipleSessionsPerUser = StoredBoolean(object, p);
    else if (n == "SSLOptions.NonSSLRequest") SSLOptions.NonSSLRequest = StoredIdentifier(object, p);
    else if (n == "SSLOptions.Port") SSLOptions.Port = StoredInteger(object, p);
    else if (n == "SSLOptions.SSLVersions") {
      // Only a set value is accepted here; any other kind is handled as an unknown property.
      if (p.value.kind != TStoredValue::Kind::Set) UnknownProperty(object, p);
      SSLOptions.SSLVersions = p.value.elements;
    }
    else if (n == "OnConfig") OnConfig = Bind<TConfigEvent>(object, p, methods.config);
    else if (n == "OnNewSession") OnNewSession = Bind<TNewSessionEvent>(object, p, methods.newSession);
    else if (n == "OnBrowserCheck") OnBrowserCheck = Bind<TBrowserCheckEvent>(object, p, methods.browserCheck);
    // Designer-only geometry of the non-visual controller: read and ignored.
    else if (n == "Height" || n == "Width" || n == "OldCreateOrder") continue;
    else UnknownProperty(object, p);
  }
  // These checks come after the loop, so they also cover values the description never set.
  if (SessionTimeout < 1) throw EReadError("Error reading " + object.name + ".SessionTimeout: must be at least 1");
  if (MaxSessionsPerClient < 1)
    throw EReadError("Error reading " + object.name + ".MaxSessionsPerClient: must be at least 1");
}

}  // namespace platform
