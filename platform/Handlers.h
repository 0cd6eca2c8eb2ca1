// The module-wide registry of content handlers, keyed by document name.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/ContentBase.h"

namespace platform {

class THandlers {
 public:
  // Registers a handler for document under path and takes ownership of it. With an empty path
  // the document also matches as the last segment of a URL path under any directory.
  // Throws once the server controller's configuration is locked.
  static TContentBase* Add(const std::string& path, const std::string& document,
                           std::unique_ptr<TContentBase> handler);

  // The handler for a decoded URL path, or null. Letter case is ignored.
  static TContentBase* Find(std::string_view urlPath);

  static void LockConfiguration();
  // Frees every handler and opens the registry again (module unload).
  static void Clear();
};

}  // namespace platform
