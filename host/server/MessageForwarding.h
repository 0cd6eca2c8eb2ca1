// The forwarding of messages as app.cfg beside the module configures it (docs/messages.md), made
// ready before the server starts, so that a setting that cannot be used stops the start with its
// reason, from the console and from a service alike.
#pragma once

#include <memory>

#include "host/bridge/WebModule.h"
#include "host/forward/MessageGate.h"
#include "host/server/ServeOptions.h"

namespace host {

// The gate when [Forward] URL is set, else none. Throws message::SettingsError when the settings
// cannot be used, also when the token that wxhost reads is not the one `module` verifies with
// (where the module can sign, and so tell).
std::unique_ptr<forward::MessageGate> OpenMessageGate(const ServeOptions& options,
                                                      const WebModule& module);

}  // namespace host
