// The web-broker layer, as far as content parsers need it: the request object, the
// content-parser base classes, the registry of content-parser classes and the URL decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "rtl/Classes.h"
#include "rtlbase/SysUtils.h"

namespace rtl {

// Errors raised by the web-broker layer itself.
class EWebBrokerException : public Exception {
 public:
  using Exception::Exception;
};

// URL decoding of one form field, by the class library's own rule, which the form-content parser
// keeps so that a form decodes as it always has (wxhost decodes the fields it hands over by the
// browsers' rule, host/bridge/UrlEncoding.h; the platform decodes a URL path by its own,
// DecodePath): "+" becomes a space, "%%" one percent sign, "%" and two
// hexadecimal digits (either case) the byte they denote; every other byte is copied.
// A "%" with fewer than two bytes after it raises EWebBrokerException; a "%" followed by two
// bytes that are not hexadecimal digits raises EConvertError. Both messages give the
// position of that "%" counted from 1. The input is taken by its length: a NUL byte in it
// is an ordinary byte.
RawByteString HTTPDecode(std::string_view encoded);

// An uploaded file of a multipart body.
struct TWebRequestFile {
  String FieldName;
  String FileName;
  String ContentType;
  RawByteString Content;
};

// The uploaded files of a request.
class TWebRequestFiles {
 public:
  std::size_t Count() const noexcept { return files_.size(); }
  const TWebRequestFile& Items(std::size_t index) const { return files_.at(index); }
  void Add(TWebRequestFile file) { files_.push_back(std::move(file)); }

 private:
  std::vector<TWebRequestFile> files_;
};

class TWebRequest;

// A parser of request bodies, created for one request and owned by it.
class TAbstractContentParser {
 public:
  explicit TAbstractContentParser(TWebRequest& webRequest) : webRequest_(webRequest) {}
  virtual ~TAbstractContentParser() = default;
  TAbstractContentParser(const TAbstractContentParser&) = delete;
  TAbstractContentParser& operator=(const TAbstractContentParser&) = delete;

  virtual TStrings& GetContentFields() = 0;
  virtual TWebRequestFiles& GetFiles() = 0;

  TWebRequest& WebRequest() const noexcept { return webRequest_; }

 private:
  TWebRequest& webRequest_;
};

// The base of registered parsers and the parser used when no registered class takes a
// request: it parses nothing, so its fields and files are empty.
class TContentParser : public TAbstractContentParser {
 public:
  explicit TContentParser(TWebRequest& webRequest);
  ~TContentParser() override;

  TStrings& GetContentFields() override;
  TWebRequestFiles& GetFiles() override;

  // The class operation that the registry asks; the base claims no request.
  static bool CanParse(TWebRequest& webRequest);

 private:
  TStringList emptyFields_;
  TWebRequestFiles emptyFiles_;
};

// A content-parser class as the registry holds it: its CanParse and a factory that
// creates an instance for a request. Each parser class defines one constant entry; the
// registry identifies a class by the address of that entry.
struct TContentParserClass {
  const char* ClassName;
  bool (*CanParse)(TWebRequest& webRequest);
  std::unique_ptr<TContentParser> (*Create)(TWebRequest& webRequest);
};

// The entry of a parser class P that has a constructor taking the request and a static
// CanParse.
template <class P>
constexpr TContentParserClass MakeContentParserClass(const char* className) {
  return TContentParserClass{className, &P::CanParse,
                             [](TWebRequest& webRequest) -> std::unique_ptr<TContentParser> {
                               return std::make_unique<P>(webRequest);
                             }};
}

// The content-parser classes, searched from the last added back to the first.
// Registration happens while the module loads or unloads; lookups may come from many
// threads at any time, so the list is guarded by a reader-writer lock. A CanParse runs
// under the reader lock and must not register or unregister classes.
class TContentParserRegistry {
 public:
  void Register(const TContentParserClass& parserClass);
  // Removes the most recent registration of that class; unknown classes are ignored.
  void Unregister(const TContentParserClass& parserClass);
  // The parser of the most recently registered class whose CanParse answers true,
  // a TContentParser when none does.
  std::unique_ptr<TContentParser> CreateParser(TWebRequest& webRequest) const;

 private:
  mutable std::shared_mutex lock_;
  std::vector<const TContentParserClass*> classes_;
};

// The layer's registry, which requests consult.
TContentParserRegistry& ContentParsers();
void RegisterContentParser(const TContentParserClass& parserClass);
void UnregisterContentParser(const TContentParserClass& parserClass);

// A request as the web-broker layer sees it. Its content parser is created from the
// registry on first use of ContentFields or Files and lives as long as the request.
// A request is served by one thread at a time.
class TWebRequest {
 public:
  TWebRequest() = default;
  virtual ~TWebRequest();
  TWebRequest(const TWebRequest&) = delete;
  TWebRequest& operator=(const TWebRequest&) = delete;

  // The Content-Length the client announced; may be zero or negative when absent.
  virtual std::int64_t ContentLength() const = 0;
  // The body as the client sent it.
  virtual RawByteString RawContent() const = 0;

  TStrings& ContentFields();
  TWebRequestFiles& Files();

 private:
  TAbstractContentParser& ContentParser();

  std::unique_ptr<TAbstractContentParser> contentParser_;
};

// A request whose body is held in memory.
class TMemoryWebRequest : public TWebRequest {
 public:
  TMemoryWebRequest(std::int64_t contentLength, RawByteString body)
      : contentLength_(contentLength), body_(std::move(body)) {}

  std::int64_t ContentLength() const override { return contentLength_; }
  RawByteString RawContent() const override {
    ++rawContentReads_;
    return body_;
  }
  // How many times the body was read, so that callers can see when it was left alone.
  std::size_t RawContentReads() const noexcept { return rawContentReads_; }

 private:
  std::int64_t contentLength_;
  RawByteString body_;
  mutable std::size_t rawContentReads_ = 0;
};

}  // namespace rtl
