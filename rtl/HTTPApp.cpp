#include "rtl/HTTPApp.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "rtlbase/NeverDestroyed.h"
#include "rtlbase/TextConversion.h"
#include "wxtext/HexDigit.h"

namespace rtl {
namespace {

// Error messages are UTF-8, while the offending bytes of a body may be anything.
std::string BytesForMessage(std::string_view bytes) { return Utf8Encode(Utf8DecodeReplacing(bytes)); }

}  // namespace

RawByteString HTTPDecode(std::string_view encoded) {
  RawByteString decoded;
  decoded.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '+') {
      decoded += ' ';
    } else if (c != '%') {
      decoded += c;
    } else if (i + 1 < encoded.size() && encoded[i + 1] == '%') {
      // Checked before the escape length so that "%%" at the very end is one percent sign.
      decoded += '%';
      ++i;
    } else if (encoded.size() - i < 3) {
      throw EWebBrokerException("Error decoding URL style (%XX) encoded string at position " +
                                std::to_string(i + 1));
    } else {
      const int high = wxtext::HexDigitValue(encoded[i + 1]);
      const int low = wxtext::HexDigitValue(encoded[i + 2]);
      if (high < 0 || low < 0) {
        throw EConvertError("Invalid URL encoded character (" + BytesForMessage(encoded.substr(i, 3)) +
                            ") at position " + std::to_string(i + 1));
      }
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    }
  }
  return decoded;
}

TContentParser::TContentParser(TWebRequest& webRequest) : TAbstractContentParser(webRequest) {}

TContentParser::~TContentParser() = default;

TStrings& TContentParser::GetContentFields() { return emptyFields_; }

TWebRequestFiles& TContentParser::GetFiles() { return emptyFiles_; }

bool TContentParser::CanParse(TWebRequest&) { return false; }

void TContentParserRegistry::Register(const TContentParserClass& parserClass) {
  std::unique_lock guard(lock_);
  classes_.push_back(&parserClass);
}

void TContentParserRegistry::Unregister(const TContentParserClass& parserClass) {
  std::unique_lock guard(lock_);
  const auto latest = std::find(classes_.rbegin(), classes_.rend(), &parserClass);
  if (latest != classes_.rend()) classes_.erase(std::next(latest).base());
  // The registry itself is never destroyed; emptied by the module's unload, it holds no memory.
  if (classes_.empty()) decltype(classes_)().swap(classes_);
}

std::unique_ptr<TContentParser> TContentParserRegistry::CreateParser(TWebRequest& webRequest) const {
  const TContentParserClass* chosen = nullptr;
  {
    std::shared_lock guard(lock_);
    for (auto it = classes_.rbegin(); it != classes_.rend(); ++it) {
      if ((*it)->CanParse(webRequest)) {
        chosen = *it;
        break;
      }
    }
  }
  // Entries are constants that outlive the registry, so creating outside the lock is safe.
  if (chosen != nullptr) return chosen->Create(webRequest);
  return std::make_unique<TContentParser>(webRequest);
}

TContentParserRegistry& ContentParsers() {
  // The module's unload step unregisters classes, possibly after the exit handlers ran.
  static NeverDestroyed<TContentParserRegistry> registry;
  return *registry;
}

void RegisterContentParser(const TContentParserClass& parserClass) { ContentParsers().Register(parserClass); }

void UnregisterContentParser(const TContentParserClass& parserClass) {
  ContentParsers().Unregister(parserClass);
}

TWebRequest::~TWebRequest() = default;

TStrings& TWebRequest::ContentFields() { return ContentParser().GetContentFields(); }

TWebRequestFiles& TWebRequest::Files() { return ContentParser().GetFiles(); }

TAbstractContentParser& TWebRequest::ContentParser() {
  if (!contentParser_) contentParser_ = ContentParsers().CreateParser(*this);
  return *contentParser_;
}

}  // namespace rtl
