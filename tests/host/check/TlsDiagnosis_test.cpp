/*
 * Tests that TLS failures are turned into sentences a server operator can act on.
 * DescribeVerifyProblems takes a TlsOutcome (leaf, the chain the server sent, and its
 * VerifyProblem list) plus the host name dialled. It returns one sentence per distinct problem.
 * DescribeHandshakeFailure words a failed handshake and keeps the stack's own text. Leaf and
 * Intermediate supply the certificate facts the sentences quote.
 */
#include "host/check/TlsDiagnosis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::CertificateCause;
using host::CertificateFacts;
using host::DescribeHandshakeFailure;
using host::DescribeVerifyProblems;
using host::HandshakeFailure;
using host::HandshakeFailureCause;
using host::TlsOutcome;
using host::VerifyProblem;

// Field order, as the sentences use them: subject, issuer, names, valid-from, valid-until. Expired
// quotes the fifth field and NotYetValid the fourth.
CertificateFacts Leaf() {
  return {"CN=localhost",
          "CN=test intermediate",
          {"localhost", "127.0.0.1"},
          "2025-01-01 00:00 UTC",
          "2025-02-01 00:00 UTC"};
}

CertificateFacts Intermediate() {
  return {
      "CN=test intermediate", "CN=test root", {}, "2024-01-01 00:00 UTC", "2030-01-01 00:00 UTC"};
}

// The sent chain is always two certificates, which is why the incomplete-chain sentence says
// "sends 2 certificate(s)".
TlsOutcome WithProblems(std::vector<VerifyProblem> problems) {
  TlsOutcome outcome;
  outcome.leaf = Leaf();
  outcome.sentChain = {Leaf(), Intermediate()};
  outcome.problems = std::move(problems);
  return outcome;
}

// Each cause, as both systems name it, gets its sentence; the ones that only a system that
// cannot tell two causes apart uses say so.
TEST(TlsDiagnosis, EachCauseHasItsSentence) {
  // A problem holds its cause, the certificate's place in the chain, the certificate's facts, and
  // the system's own text. Place 0 is worded "the server's certificate" and 1 "the authority
  // certificate". The text is quoted only for Other.
  const struct {
    VerifyProblem problem;
    std::string sentence;
  } cases[] = {
      {{CertificateCause::Expired, 0, Leaf(), {}},
       "expired: the server's certificate expired on 2025-02-01 00:00 UTC"},
      {{CertificateCause::NotYetValid, 1, Intermediate(), {}},
       "not yet valid: the authority certificate CN=test intermediate is valid from 2024-01-01 "
       "00:00 "
       "UTC (or this machine's clock is wrong)"},
      {{CertificateCause::ExpiredOrNotYetValid, 0, {}, {}},
       "expired or not yet valid: the server's certificate is outside the dates it is valid for, "
       "and "
       "the system does not say which end (or this machine's clock is wrong)"},
      {{CertificateCause::SelfSigned, 0, Leaf(), {}},
       "self-signed: the server's certificate (CN=localhost) is signed by itself, not by an "
       "authority that clients trust; get one from a certificate authority (e.g. Let's Encrypt)"},
      {{CertificateCause::UntrustedRoot, 2, {"CN=test root", "CN=test root", {}, "", ""}, {}},
       "untrusted root: the chain ends in CN=test root, a self-signed authority that is not "
       "trusted "
       "here"},
      {{CertificateCause::IssuerNotFoundLocally, 1, Intermediate(), {}},
       "incomplete chain or untrusted authority: the server sends 2 certificate(s), ending with "
       "CN=test intermediate, issued by CN=test root, which it does not send and which is not a "
       "trusted authority here: serve the full chain with the intermediate certificates (e.g. "
       "fullchain.pem, not cert.pem), or, for an authority of your own, name its certificate with "
       "--ca-file"},
      {{CertificateCause::WrongName, 0, Leaf(), {}},
       "wrong name: the certificate is for localhost, 127.0.0.1, not wx.example"},
      {{CertificateCause::Revoked, 0, Leaf(), {}},
       "revoked: the server's certificate has been revoked by its issuer"},
      {{CertificateCause::Other, 0, Leaf(), "unsupported certificate purpose"},
       "unsupported certificate purpose (the server's certificate)"},
  };
  // A problem on its own must give exactly one sentence, equal to the expected one.
  for (const auto& [problem, sentence] : cases) {
    SCOPED_TRACE(sentence);
    EXPECT_EQ(DescribeVerifyProblems(WithProblems({problem}), "wx.example"),
              std::vector<std::string>{sentence});
  }
  // Only the opening and the "does not say whether" phrase are fixed for the ambiguous cause; the
  // rest may vary.
  const std::vector<std::string> ambiguous = DescribeVerifyProblems(
      WithProblems({{CertificateCause::UntrustedOrSelfSigned, 0, {}, {}}}), "h");
  ASSERT_EQ(ambiguous.size(), 1u);
  EXPECT_EQ(ambiguous[0].rfind("self-signed or untrusted root: ", 0), 0u) << ambiguous[0];
  EXPECT_NE(ambiguous[0].find("the system does not say whether"), std::string::npos)
      << ambiguous[0];
}

// Five problems must give two sentences. IssuerNotFoundLocally and LeafIssuerNotFound both
// describe the end of the chain and merge into one. The two Expired entries for the same leaf
// merge into the other. The chain sentence is expected first.
TEST(TlsDiagnosis, TheEndOfTheChainIsNamedOnceAndEachProblemOnce) {
  // A chain that stops short also fails the signature of its last certificate, reported again
  // for the same certificate: one sentence for each.
  const std::vector<std::string> sentences = DescribeVerifyProblems(
      WithProblems({{CertificateCause::IssuerNotFoundLocally, 1, Intermediate(), {}},
                    {CertificateCause::LeafIssuerNotFound, 0, Leaf(), {}},
                    {CertificateCause::IssuerNotFoundLocally, 1, Intermediate(), {}},
                    {CertificateCause::Expired, 0, Leaf(), {}},
                    {CertificateCause::Expired, 0, Leaf(), {}}}),
      "localhost");
  ASSERT_EQ(sentences.size(), 2u);
  EXPECT_EQ(sentences[0].rfind("incomplete chain or untrusted authority: ", 0), 0u);
  EXPECT_EQ(sentences[1], "expired: the server's certificate expired on 2025-02-01 00:00 UTC");
}

// Each cause has a fixed opening. For Other, the stack's words follow the colon; for every cause
// they must appear somewhere.
TEST(TlsDiagnosis, AFailedHandshakeIsNamedWithTheStacksWords) {
  const struct {
    HandshakeFailureCause cause;
    std::string start;
  } cases[] = {
      {HandshakeFailureCause::OldTlsOnly,
       "no TLS 1.2 or later: the server offers only older TLS versions"},
      {HandshakeFailureCause::NotTls, "no TLS on this port: the server answered something else"},
      {HandshakeFailureCause::OldTlsOrNotTls,
       "no TLS 1.2 or later, or no TLS on this port: the handshake failed, and the system does not "
       "say whether"},
      {HandshakeFailureCause::Other, "the TLS handshake failed: the stack's words"},
  };
  for (const auto& [cause, start] : cases) {
    // The stack's text is the second field of HandshakeFailure.
    const std::string sentence =
        DescribeHandshakeFailure(HandshakeFailure{cause, "the stack's words"});
    EXPECT_EQ(sentence.rfind(start, 0), 0u) << sentence;
    EXPECT_NE(sentence.find("the stack's words"), std::string::npos) << sentence;
  }
}

}  // namespace
