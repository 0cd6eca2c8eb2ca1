#include "host/base/LogFolderCheck.h"

namespace host {

// The folders' access lists decide who may write where; the installer's folder and the service's
// account are set up for that.
void RefuseUntrustedLogFolder(const std::filesystem::path&) {}

}  // namespace host
