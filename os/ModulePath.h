// The file of the module itself, and its folder: the shared library when this code is linked
// into it, the executable when it is linked into a program (a test binary). Never the host's
// file when the host loaded the module.
#pragma once

#include <string>
#include <string_view>

namespace os {

// Characters that end a folder in a file name. Windows: "\" and the drive colon. Elsewhere
// only "/": there "\" and ":" are ordinary characters of a file name.
#ifdef _WIN32
inline constexpr std::u16string_view kPathSeparators = u"\\:";
#else
inline constexpr std::u16string_view kPathSeparators = u"/";
#endif

// Full, absolute path of the module file: for a library, the path it was loaded by, with the
// symbolic links on it kept, not resolved. Worked out once, on the first call, which the module
// makes while it loads (the host may change its working directory afterwards); later calls
// return the same text. Safe to call from many threads at once.
// Throws rtl::Exception when the system cannot tell the module's file.
std::u16string ModuleFileName();

// The module's folder, with its trailing separator: ModuleFileName() up to and including its
// last separator. Every file that lies beside the module is found from here.
std::u16string ModuleDirectory();

// `fileName` up to and including its last character from `separators`; empty when it holds none.
std::u16string DirectoryPart(std::u16string_view fileName,
                             std::u16string_view separators = kPathSeparators);

}  // namespace os
