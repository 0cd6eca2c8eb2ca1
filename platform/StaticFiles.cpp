#include "platform/StaticFiles.h"

#include <algorithm>
#include <string>

#include "platform/HttpDate.h"
#include "platform/Log.h"
#include "platform/MediaTypes.h"
#include "platform/StaticPath.h"
#include "platform/Validators.h"
#include "rtl/IniFiles.h"

namespace platform {
namespace {

bool IsPrintableAscii(char16_t c) { return c >= 0x20 && c <= 0x7E; }

std::int64_t WholeSeconds(std::int64_t nanoseconds) {
  constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
  return nanoseconds / kNanosecondsPerSecond - (nanoseconds % kNanosecondsPerSecond < 0 ? 1 : 0);
}

void LogTooLarge(std::string_view name, std::uint64_t size) {
  LogWarning("a file of the document folder is " + std::to_string(size) + " bytes, more than the " +
             std::to_string(kMaxStaticFileBytes) + " that are served; it was answered 500: " +
             logging::CutText(name, kLoggedClientTextBytes));
}

}  // namespace

StaticFileSettings ReadStaticFileSettings(const rtl::String& settingsFile) {
  const rtl::TIniFile settings(settingsFile);
  const rtl::String value =
      settings.ReadString(u"Static", u"CacheControl", rtl::String(kDefaultStaticCacheControl.begin(),
                                                                 kDefaultStaticCacheControl.end()));
  if (!std::all_of(value.begin(), value.end(), IsPrintableAscii)) {
    LogWarning("the value of [Static] CacheControl in app.cfg beside the module holds characters "
               "other than printable ASCII; files are served with the default Cache-Control: " +
               std::string(kDefaultStaticCacheControl));
    return {};
  }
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
  if (request.Method() != "GET" && request.Method() != "HEAD") return Answer::NotAllowed;
  const os::FileFacts& facts = file.Facts();
  if (facts.size > kMaxStaticFileBytes) {
    LogTooLarge(name, facts.size);
    return Answer::TooLarge;
  }

  EntityTagText tagText;
  const std::string_view tag = MakeEntityTag(facts, tagText);
  const std::int64_t lastModified = WholeSeconds(facts.modifiedNanoseconds);
  HttpDateText dateText;
  reply.SetContentType(MediaTypeOf(name));
  if (settings_.cacheControl.empty())
    reply.RemoveHeader("Cache-Control");
  else
    reply.SetHeader("Cache-Control", settings_.cacheControl);
  // Pragma says nothing in a response; the platform's default "no-cache" would only contradict
  // the Cache-Control chosen.
  reply.RemoveHeader("Pragma");
  reply.SetHeader("ETag", tag);
  reply.SetHeader("Last-Modified", FormatHttpDate(lastModified, dateText));
  reply.SetHeader("X-Content-Type-Options", "nosniff");
  if (IsNotModified(request, tag, lastModified)) {
    reply.SetCode(304);
    return Answer::Written;
  }
  if (!file.ReadAll(reply.BodyBuffer(), kMaxStaticFileBytes))
    throw rtl::Exception("a file of the document folder could not be read whole: " +
                         logging::CutText(name, kLoggedClientTextBytes));
  return Answer::Written;
}

}  // namespace platform
