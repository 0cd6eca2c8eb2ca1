// The authorities of --ca-file as Windows takes them: the file's PEM certificates in a store of
// their own, in memory.
#pragma once

#include <filesystem>

#include "host/check/CertificateHandles_win32.h"

namespace host {

// Throws Error when the file cannot be read, is larger than kCheckMaxCaFileBytes, or holds no
// certificate that Windows takes.
CertStore LoadCaFile(const std::filesystem::path& path);

}  // namespace host
