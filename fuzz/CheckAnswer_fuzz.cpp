// The diagnosis of an answer to `wxhost check`'s signed request: any body, against an echostr
// taken from the input's first bytes, gets a verdict that agrees with plain comparison, and
// every excerpt it quotes is bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/check/AnswerDiagnosis.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t echoLength = data[0] % 24;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view echostr = rest.substr(0, echoLength);
  const std::string_view body = rest.substr(echostr.size());

  const host::AnswerDiagnosis diagnosis = host::DiagnoseAnswer(body, echostr);
  if (diagnosis.exact != (body == echostr)) std::abort();
  if (diagnosis.exact != diagnosis.differences.empty()) std::abort();
  if (diagnosis.holdsEchostr && body.find(echostr) == std::string_view::npos) std::abort();
  for (const auto& difference : diagnosis.differences)
    if (difference.size() > 600) std::abort();

  const std::string excerpt = host::PrintableExcerpt(body, 40);
  if (excerpt.size() > 40 * 4 + 3) std::abort();
  for (const char c : excerpt)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
  return 0;
}
