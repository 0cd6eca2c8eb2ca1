// Fuzzes the form parser and the URL decoder with arbitrary body bytes. Only the decoder's two
// documented errors may come out; any other exception escapes and counts as a crash.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "rtl/HTTPApp.h"
#include "rtlbase/TextConversion.h"
#include "web/UTF8ContentParser.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct DecodeError {
  const std::type_info* type;
  std::string message;
};

// Runs the decoder and keeps its result or its documented error.
std::optional<DecodeError> TryDecode(std::string_view encoded, std::string& decoded) {
  try {
    decoded = rtl::HTTPDecode(encoded);
    return std::nullopt;
  } catch (const rtl::EWebBrokerException& e) {
    return DecodeError{&typeid(e), e.Message()};
  } catch (const rtl::EConvertError& e) {
    return DecodeError{&typeid(e), e.Message()};
  }
}

void FuzzDecoder(std::string_view body) {
  std::string decoded;
  if (TryDecode(body, decoded)) return;
  Check(decoded.size() <= body.size());
  if (body.find('%') == std::string_view::npos) {
    std::string expected(body);
    for (char& c : expected)
      if (c == '+') c = ' ';
    Check(decoded == expected);
  }
}

// Without quotes, CR, LF or NUL a body is plain "&"-separated fields, the last one dropped
// when empty; the parser must give exactly those, decoded, up to the first decoding error.
void CheckPlainBody(const std::string& body, const rtl::TStrings& lines,
                    const std::optional<DecodeError>& error) {
  if (body.find_first_of(std::string_view("\"\r\n\0", 4)) != std::string::npos) return;
  std::vector<std::string_view> fields;
  std::string_view rest(body);
  while (!rest.empty()) {
    const auto separator = rest.find('&');
    fields.push_back(rest.substr(0, separator));
    if (separator == std::string_view::npos) break;
    rest.remove_prefix(separator + 1);
    if (rest.empty()) break;  // a trailing separator starts no field
  }
  int index = 0;
  for (const auto field : fields) {
    std::string decoded;
    if (const auto expectedError = TryDecode(field, decoded)) {
      Check(error && *error->type == *expectedError->type && error->message == expectedError->message);
      Check(lines.Count() == index);
      return;
    }
    Check(index < lines.Count() && lines.Strings(index) == rtl::Utf8DecodeReplacing(decoded));
    ++index;
  }
  Check(!error && lines.Count() == index);
}

void FuzzParser(const std::string& body) {
  rtl::TMemoryWebRequest request(static_cast<std::int64_t>(body.size()), body);
  web::TUTF8ContentParser parser(request);
  std::optional<DecodeError> error;
  try {
    parser.GetContentFields();
  } catch (const rtl::EWebBrokerException& e) {
    error = DecodeError{&typeid(e), e.Message()};
  } catch (const rtl::EConvertError& e) {
    error = DecodeError{&typeid(e), e.Message()};
  }
  // Later calls return the same (possibly partial) list without parsing or throwing again.
  const rtl::TStrings& lines = parser.GetContentFields();
  Check(&parser.GetContentFields() == &lines);
  Check(request.RawContentReads() == (body.empty() ? 0u : 1u));
  // Every line comes from at least one byte of the body.
  Check(static_cast<std::size_t>(lines.Count()) <= body.size());
  for (int i = 0; i < lines.Count(); ++i) Check(lines.Strings(i).size() <= body.size());
  CheckPlainBody(body, lines, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  FuzzDecoder(body);
  FuzzParser(body);
  return 0;
}
