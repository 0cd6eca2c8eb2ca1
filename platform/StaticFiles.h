// Files served as they are from the document folder ("wwwroot" beside the module), such as the
// small text file by which the messaging platform checks that an account owns its domain. No
// session is involved: a file is answered before any is looked for or opened.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "os/ConfinedFolder.h"
#include "platform/HttpReply.h"
#include "platform/HttpRequest.h"
#include "rtlbase/SysUtils.h"

namespace platform {

// A file larger than this is not served (nor read): the reply must fit the room the host gives
// it (wxhost: 2 MiB), and the host holds each reply whole until it is sent.
inline constexpr std::size_t kMaxStaticFileBytes = 1024 * 1024;

// A file whose size or time differs after it was read from before (the operator's editor or a
// copy is rewriting it) is read again, at most this many times in all; one still changing is
// answered 503, to be asked again after kStaticFileChangingRetryAfter seconds.
inline constexpr unsigned kStaticFileReadAttempts = 3;
inline constexpr unsigned kStaticFileChangingRetryAfter = 1;

// Cache-Control of the files served, unless the settings file says otherwise: a client may keep
// a copy, but asks whether it is current each time it uses it (a cheap 304), so that a file the
// operator replaces is seen at once.
inline constexpr std::string_view kDefaultStaticCacheControl = "no-cache";

struct StaticFileSettings {
  std::string cacheControl{kDefaultStaticCacheControl};  // empty: none is sent
};

// Section [Static], key CacheControl of the settings file: missing, the default; present and
// empty, no Cache-Control at all; a value that is not printable ASCII, the default, with a
// warning in the log.
StaticFileSettings ReadStaticFileSettings(const rtl::String& settingsFile);

class StaticFiles {
 public:
  enum class Answer {
    NoFile,      // no file may be served for the path: the reply is as it was
    Written,     // the file (200, or 304 when the client's copy is current) is in the reply
    NotAllowed,  // a method other than GET or HEAD asked for a file: 405 is the answer
    TooLarge,    // the file is larger than kMaxStaticFileBytes: it was logged, not read
    Changing,    // the file changed while each of kStaticFileReadAttempts reads was made
  };

  StaticFiles(std::u16string_view folder, StaticFileSettings settings);

  // Looks for the file that the decoded URL path names (StaticFileName) and, for GET and HEAD,
  // writes it with its validators into `reply`, which holds a fresh reply. The body is written
  // for HEAD too: the host sends its length and not the bytes. The validators describe the bytes
  // written: the file as it was both before and after they were read.
  Answer Serve(const THttpRequest& request, std::string_view path, THttpReply& reply) const;

 private:
  os::ConfinedFolder folder_;
  StaticFileSettings settings_;
};

}  // namespace platform
