/*
 * Serves one file of the document folder. Serve maps the URL path to a folder name with
 * StaticFileName and opens it through the confined folder. It then checks the method and the size.
 * When the client's copy is current, it writes a 304 with validators only. Otherwise it reads the
 * file until its facts are the same before and after the read, then describes those bytes.
 * ReadStaticFileSettings supplies the Cache-Control used by every answer.
 */
#include "platform/StaticFiles.h"

#include <algorithm>
#include <string>

#include "platform/HttpDate.h"
#include "platform/Log.h"
#include "platform/MediaTypes.h"
#include "platform/StaticPath.h"
#include "platform/Validators.h"
#include "rtl/IniFiles.h"
#include "wxtext/CalendarTime.h"

namespace platform {
namespace {

bool IsPrintableAscii(char16_t c) { return c >= 0x20 && c <= 0x7E; }

// Rounds toward minus infinity rather than zero, so a time before the epoch keeps its second. For
// example, -1 ns gives 0 - 1 = -1, and 1'500'000'000 ns gives 1.
std::int64_t WholeSeconds(std::int64_t nanoseconds) {
  constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
  return nanoseconds / kNanosecondsPerSecond - (nanoseconds % kNanosecondsPerSecond < 0 ? 1 : 0);
}

void LogTooLarge(std::string_view name, std::uint64_t size) {
  LogWarning("a file of the document folder is " + std::to_string(size) + " bytes, more than the " +
             std::to_string(kMaxStaticFileBytes) + " that are served; it was answered 500: " +
             wxlog::CutText(name, kLoggedClientTextBytes));
}

// The validators of the file as `facts` describe it, with its type and caching.
void WriteValidators(const os::FileFacts& facts, std::string_view contentType,
                     const std::string& cacheControl, THttpReply& reply) {
  EntityTagText tagText;
  wxtext::HttpDateText dateText;
  reply.SetContentType(contentType);
  if (cacheControl.empty())
    reply.RemoveHeader("Cache-Control");
  else
    reply.SetHeader("Cache-Control", cacheControl);
  // Pragma says nothing in a response; the platform's default "no-cache" would only contradict
  // the Cache-Control chosen.
  reply.RemoveHeader("Pragma");
  // The entity tag and Last-Modified both come from the same facts, so a later conditional request
  // compares against exactly these values.
  reply.SetHeader("ETag", MakeEntityTag(facts, tagText));
  reply.SetHeader("Last-Modified",
                  wxtext::FormatHttpDate(WholeSeconds(facts.modifiedNanoseconds), dateText));
  reply.SetHeader("X-Content-Type-Options", "nosniff");
}

bool ClientCopyIsCurrent(const THttpRequest& request, const os::FileFacts& facts) {
  EntityTagText tagText;
  return IsNotModified(request, MakeEntityTag(facts, tagText),
                       WholeSeconds(facts.modifiedNanoseconds));
}

}  // namespace

StaticFileSettings ReadStaticFileSettings(const rtl::String& settingsFile) {
  const rtl::TIniFile settings(settingsFile);
  const rtl::String value =
      settings.ReadString(u"Static", u"CacheControl", rtl::String(kDefaultStaticCacheControl.begin(),
                                                                 kDefaultStaticCacheControl.end()));
  // Characters outside 0x20..0x7E could break the header line, so the whole value is rejected, not
  // trimmed.
  if (!std::all_of(value.begin(), value.end(), IsPrintableAscii)) {
    LogWarning("the value of [Static] CacheControl in app.cfg beside the module holds characters "
               "other than printable ASCII; files are served with the default Cache-Control: " +
               std::string(kDefaultStaticCacheControl));
    // An empty initializer yields the member default, kDefaultStaticCacheControl. This differs
    // from an empty string read from the file, which sends no Cache-Control.
    return {};
  }
  // Every char16_t is printable ASCII here, so narrowing each one to char keeps its value.
  return {std::string(value.begin(), value.end())};
}

StaticFiles::StaticFiles(std::u16string_view folder, StaticFileSettings settings)
    : folder_(folder), settings_(std::move(settings)) {}

StaticFiles::Answer StaticFiles::Serve(const THttpRequest& request, std::string_view path,
                                       THttpReply& reply) const {
  const std::string_view name = StaticFileName(path);
  if (name.empty()) return Answer::NoFile;
  const os::ConfinedFile file = folder_.Open(name);
  if (!file.IsOpen()) return Answer::NoFile;
  // The method is checked only after the file is found, so a POST to a path with no file answers
  // NoFile, not NotAllowed.
  if (request.Method() != "GET" && request.Method() != "HEAD") return Answer::NotAllowed;
  const os::FileFacts& facts = file.Facts();
  if (facts.size > kMaxStaticFileBytes) {
    LogTooLarge(name, facts.size);
    return Answer::TooLarge;
  }

  if (ClientCopyIsCurrent(request, facts)) {
    // A 304 carries the same type, caching and validators as a 200 would, but no body.
    WriteValidators(facts, MediaTypeOf(name), settings_.cacheControl, reply);
    reply.SetCode(304);
    return Answer::Written;
  }
  // Read until the file is the same after reading as before: its validators must describe the
  // bytes sent, not a file half rewritten.
  os::FileFacts before = facts;
  for (unsigned attempt = 1;; ++attempt) {
    if (!file.ReadAll(reply.BodyBuffer(), kMaxStaticFileBytes))
      throw rtl::Exception("a file of the document folder could not be read whole: " +
                           wxlog::CutText(name, kLoggedClientTextBytes));
    os::FileFacts after;
    if (!file.LookAgain(after))
      throw rtl::Exception("a file of the document folder could not be looked at again: " +
                           wxlog::CutText(name, kLoggedClientTextBytes));
    // The body's size is compared with the size after the read, so a file that grew or shrank
    // while it was read is read again even if its time did not move.
    if (after == before && reply.BodyBuffer().size() == after.size) {
      WriteValidators(after, MediaTypeOf(name), settings_.cacheControl, reply);
      return Answer::Written;
    }
    // attempt counts from 1, so kStaticFileReadAttempts reads (3) are made before giving up. The
    // partial body is dropped so that nothing stale is sent with the 503.
    if (attempt == kStaticFileReadAttempts) {
      reply.BodyBuffer().clear();
      return Answer::Changing;
    }
    before = after;
  }
}

}  // namespace platform
