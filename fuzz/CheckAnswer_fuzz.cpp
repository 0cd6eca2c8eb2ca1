// `wxhost check`'s reading of an answer, and its diagnosis against the echostr.
//
// Input: a byte for the echostr's length, a byte that seeds the sizes of the pieces in which the
// answer arrives, the echostr, then the answer's bytes. They are fed to the answer reader in
// pieces of random sizes, as a connection hands them out, with small bounds so that every bound
// is reached: the reader never holds more than its bound, reads an answer alike however it is
// split, and keeps no more of it than the bounds let. The diagnosis of the answer's body, and of
// the raw bytes too, agrees with plain comparison and quotes only bounded, printable excerpts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string_view>

#include "host/check/AnswerDiagnosis.h"
#include "host/check/PrintableExcerpt.h"
#include "host/http/AnswerReader.h"

namespace {

using host::AnswerReader;

constexpr host::AnswerLimits kLimits{.headerBytes = 256, .chunkFramingBytes = 128,
                                     .bodyBytes = 512, .interimAnswers = 3};

void CheckDiagnosis(std::string_view body, std::string_view echostr) {
  const host::AnswerDiagnosis diagnosis = host::DiagnoseAnswer(body, echostr);
  if (diagnosis.exact != (body == echostr)) std::abort();
  if (diagnosis.exact != diagnosis.differences.empty()) std::abort();
  if (diagnosis.holdsEchostr && body.find(echostr) == std::string_view::npos) std::abort();
  // A difference quotes at most two excerpts, each at most four bytes of escape for every byte
  // of the answer it holds and "...", in a sentence of its own.
  constexpr std::size_t kMaxDifferenceBytes = 2 * (4 * host::kAnswerExcerptBytes + 3) + 80;
  for (const auto& difference : diagnosis.differences)
    if (difference.size() > kMaxDifferenceBytes) std::abort();

  const std::string excerpt = host::PrintableExcerpt(body, 40);
  if (excerpt.size() > 40 * 4 + 3) std::abort();
  for (const char c : excerpt) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '"') std::abort();
  }
}

// Reads `bytes` in pieces whose sizes `sizes` draws, then the end of the connection.
void ReadInPieces(AnswerReader& reader, std::string_view bytes, std::minstd_rand& sizes) {
  std::uniform_int_distribution<std::size_t> size(1, 2 * reader.MaxHeldBytes());
  while (!bytes.empty() && reader.Result() == AnswerReader::Outcome::NeedMore) {
    const std::string_view piece = bytes.substr(0, size(sizes));
    bytes.remove_prefix(piece.size());
    reader.Put(piece);
    if (reader.HeldBytes() > reader.MaxHeldBytes()) std::abort();
  }
  reader.PutEof();
}

bool SameAnswer(const host::Answer& a, const host::Answer& b) {
  return a.status == b.status && a.reason == b.reason && a.location == b.location &&
         a.contentEncoding == b.contentEncoding && a.body == b.body &&
         a.interimAnswers == b.interimAnswers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t echoLength = data[0] % 24;
  std::minstd_rand sizes(data[1] + 1u);
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::string_view echostr = rest.substr(0, echoLength);
  const std::string_view answerBytes = rest.substr(echostr.size());

  AnswerReader split(kLimits);
  ReadInPieces(split, answerBytes, sizes);
  AnswerReader whole(kLimits);
  whole.Put(answerBytes);
  whole.PutEof();
  if (split.Result() == AnswerReader::Outcome::NeedMore) std::abort();
  // Beast may refuse a malformed header at once when it is whole and only at its end when it
  // comes in pieces, so causes may differ; an answer read is read alike.
  const bool done = split.Result() == AnswerReader::Outcome::Done;
  if (done != (whole.Result() == AnswerReader::Outcome::Done)) std::abort();
  if (done) {
    const host::Answer& answer = split.Get();
    if (!SameAnswer(answer, whole.Get())) std::abort();
    if (answer.body.size() > kLimits.bodyBytes) std::abort();
    if (answer.reason.size() + answer.location.size() + answer.contentEncoding.size() >
        kLimits.headerBytes)
      std::abort();
    if (answer.interimAnswers > kLimits.interimAnswers) std::abort();
    if (answer.status / 100 == 1 && answer.status != 101) std::abort();
    CheckDiagnosis(answer.body, echostr);
  } else if (split.Cause().empty()) {
    std::abort();
  }
  CheckDiagnosis(answerBytes, echostr);
  return 0;
}
