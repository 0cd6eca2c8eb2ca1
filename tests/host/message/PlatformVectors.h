// Known answers of the platform, made by its simulator in the tests, whose AES, padding, Base64
// and SHA-1 are Python's (python3-cryptography, hashlib), not wxhost's:
//   python3 tests/support/wxplatform.py vectors > tests/host/message/PlatformVectors.h
#pragma once

#include <string_view>

namespace platform_vectors {

using namespace std::string_view_literals;

// Envelope_test expects SealEnvelope, given the key decoded from `encodingAesKey`, `message`,
// `appId` and `random`, to give `sealed`. It expects OpenEnvelope on `sealed` to give back
// `message` and `appId`.
struct EnvelopeVector {
  std::string_view encodingAesKey;
  // 16 bytes in each entry; RandomOf copies them into an EnvelopeRandom.
  std::string_view random;
  std::string_view message;
  std::string_view appId;
  // Base64 of 16 random bytes, a 4-byte length, the message, the AppID and 1 to 32 bytes of
  // padding. For an empty message: 16 + 4 + 0 + 18 = 38 bytes, padded to 64, which is 88
  // characters ending in "==".
  std::string_view sealed;
};

// `signature` is RequestSignature(token, timestamp, nonce), and `msgSignature` is
// EnvelopeSignature of the same three with `encrypted`. Both are 40 lowercase hex characters.
struct SignatureVector {
  std::string_view token;
  std::string_view timestamp;
  std::string_view nonce;
  // Hashed as text. It need not decode, as "abc+/==", which is not a whole Base64 group, shows.
  std::string_view encrypted;
  std::string_view signature;
  std::string_view msgSignature;
};

// Posted with timestamp kMessageTimestamp, nonce kMessageNonce and openid kMessageOpenId, signed
// with kMessageToken; encrypted with kMessageKey for kMessageAppId.
struct MessageVector {
  std::string_view mode;
  // The same in all three entries, because it covers only the token, the timestamp and the nonce,
  // which every entry shares.
  std::string_view signature;
  // QueryOf sets encrypt_type to "aes" only when this is non-empty.
  std::string_view msgSignature;  // empty in plain mode
  // In plain mode only readable fields; in compatible mode those fields plus Encrypt; in safe mode
  // only ToUserName and Encrypt.
  std::string_view body;
};

// The reply as the platform reads it, sealed with kMessageKey for kMessageAppId and signed with
// kMessageToken.
struct ReplyVector {
  // SealedReplyBody, given `reply`, `timestamp`, `nonce` and `random`, with the settings built
  // from the constants below, is expected to give `body`.
  std::string_view reply;
  std::string_view timestamp;
  std::string_view nonce;
  // 16 bytes, copied into an EnvelopeRandom.
  std::string_view random;
  // Encrypt, MsgSignature, TimeStamp and Nonce in that order; the TimeStamp is not in CDATA.
  std::string_view body;
};

constexpr std::string_view kMessageToken = "TestToken42";
// 43 characters, the same key as the second and fourth envelope vectors.
constexpr std::string_view kMessageKey = "kWxPEV2UEDyxWpmPdKC3F4dgPDmOvfKX1HGnEUDS1aR";
constexpr std::string_view kMessageAppId = "wx0123456789abcdef";
// Equal to kPosted in MessageVerification_test, so the default requests fall inside the timestamp
// window.
constexpr std::string_view kMessageTimestamp = "1700000005";
// Changing one digit of this nonce, as a refusal case does, breaks the request signature.
constexpr std::string_view kMessageNonce = "24680";
constexpr std::string_view kMessageOpenId = "o6_bmjrPTlm6_2sgVt7hMZOPfL2M";

// The fourth entry's 26-byte message gives 16 + 4 + 26 + 18 = 64 bytes, a whole number of 32-byte
// blocks, so a full 32 bytes of padding are added. That makes 96 bytes, or 128 characters with no
// '='. The last entry holds bytes outside ASCII inside its CDATA section.
constexpr EnvelopeVector kEnvelopeVectors[] = {
    {"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG"sv,
     "\x00""\x01""\x02""\x03""\x04""\x05""\x06""\x07""\x08""\x09""\x0A""\x0B""\x0C""\x0D""\x0E""\x0F"""sv,
     "<xml><ToUserName><![CDATA[gh_0123456789ab]]></ToUserName><FromUserName><![CDATA[o6_bmjrPTlm6_2sgVt7hMZOPfL2M]]></FromUserName><CreateTime>1700000000</CreateTime><MsgType><![CDATA[text]]></MsgType><Content><![CDATA[hello]]></Content><MsgId>1234567890123456</MsgId></xml>"sv,
     "wx0123456789abcdef"sv,
     "IG+0eOkLdhYW9kHtuT3HY88HXooaZ+7jRo/z/tZZAfjLicQs9S9VZ5YUkfjKlOXvlBeK/ApopZl1qHtl13xjTyL9zHMm5GN+9OQKobt4EByTZ5mHDWojyKHPVGKPl67X0RtuG2XNaEpnVMYMPL4VvOTsDmnneEtkN73/HYqTJx/7IS/7skrZ6qAkcqfNvgOqyMsrZVWV3FFQKODqws3ec5fN2q/YD99Gq4BYrcpxlrMq8w1BKorTiXEzqLxNo/auQ72yRTqbtlECdQCygTHCFThLbdxdpTW2HF9cC2XhdUFWVCEA14BBD1EbdCrCSn12/SlHqSSDG97L7uPJ2v1BlgfqUhGK9mR2SQYUtEmdVgcQbyBMjtrr2szj4ckssUupsrsSZnqtukgWI1JjUgamPUZ4xQruQspErySHNAreSXk="sv},
    {"kWxPEV2UEDyxWpmPdKC3F4dgPDmOvfKX1HGnEUDS1aR"sv,
     "\x10""\x11""\x12""\x13""\x14""\x15""\x16""\x17""\x18""\x19""\x1A""\x1B""\x1C""\x1D""\x1E""\x1F"""sv,
     "<xml><ToUserName><![CDATA[gh_0123456789ab]]></ToUserName><FromUserName><![CDATA[oUser2]]></FromUserName><CreateTime>1700000123</CreateTime><MsgType><![CDATA[event]]></MsgType><Event><![CDATA[subscribe]]></Event></xml>"sv,
     "wx0123456789abcdef"sv,
     "MS2Bo8aheleRlwAgIAuqIVjisFASgyHEA8NAKQMc1lnZDgsF7IJH2MYU1YUjHH6pnJu+Xu01Iz0nlr5XlMLHu91PEDdLbKbnDhnjcy+yud9OvV+kpfp1iNSTcbjywHem1Er3bHdE0eomDUSGz5Eqx56KmTVrK8Ol9WiB9xvHjMSCX2LqF1UXjzx/UVM9d9hY8ThVwgZnaI2CaGneJK0J2A9T+d1Eh7rmr71vfW+k0Vw5ep+9K1FJ3gthDbKlo9/amL+VztzUF6YAmYyUCTB14OpebN3yXX9FqhMz/+LIgl8c0/LdILwVeTnQNjVzPhNpP3hpwOzDdzkQKcCbS8LBFQ=="sv},
    {"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG"sv,
     "\xFF""\xFF""\xFF""\xFF""\xFF""\xFF""\xFF""\xFF""\xFF""\xFF""\xFF""\xFF""\xFF""\xFF""\xFF""\xFF"""sv,
     ""sv,
     "wx0123456789abcdef"sv,
     "3ZiZyZISPGZgZNHKBD3XP5JXvtLjBX2iuqHnTTsFaEUx+mtKBS0J69j2g4TRwEqNgGUUAt182BGs+Py/nQccaA=="sv},
    {"kWxPEV2UEDyxWpmPdKC3F4dgPDmOvfKX1HGnEUDS1aR"sv,
     "\x00""\x00""\x00""\x00""\x00""\x00""\x00""\x00""\x00""\x00""\x00""\x00""\x00""\x00""\x00""\x00"""sv,
     "xxxxxxxxxxxxxxxxxxxxxxxxxx"sv,
     "wx0123456789abcdef"sv,
     "f1A5YIQ8U7Su4OC8QU2I61fwzXI508yceLKv6FhhUS2XfJ/OrzpIgwJljeMjkowVN///V87ab8FptCK2pTGr1Dd8W0UikYfTUly6sSBFO1bcYhqJcm7EktbM7wOLE/AA"sv},
    {"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG"sv,
     "defghijklmnopqrs"sv,
     "<xml><Content><![CDATA[\xE4""\xBD""\xA0""\xE5""\xA5""\xBD""]]></Content></xml>"sv,
     "wx0123456789abcdef"sv,
     "gty887VF+BDh3LK0r7h7fojZTEQvxwJm0WMLRI9m0qZpLZi/N3w5jasuwfFB4480mxjSzio+Kalm0rk/Q4la1KjcBDb04wLwKKtdECtqk18w43O9e2qNvze9XyeF3A8q"sv},
};
// The second entry uses one-character parts of mixed kinds. The third entry is the one the order
// test rearranges.
constexpr SignatureVector kSignatureVectors[] = {
    {"TestToken42"sv, "1700000000"sv, "123456789"sv,
     "abc+/=="sv,
     "e920f69dac92839883d2ae53009f3e1ce5053334",
     "7fc3b4f32e88750955526f8fbd3aa365da9dbeca"},
    {"a"sv, "B"sv, "_"sv,
     "Z"sv,
     "faaea528b0e6781a0c5697815704d6a60317fa05",
     "0f017f40646afd31fb9d4ac8d3bb98629a50085d"},
    {"Zebra9"sv, "1712345678"sv, "987654321"sv,
     "f1A5YIQ8U7Su4OC8QU2I66faFu9iMDPniKmZD1kwX/66dAkZVfa9+jPE+aBrAyHjqSNPxt/u4uZ2nSRb7/nxfw=="sv,
     "77857922648fa9adbbb4b4da92a7d4a38261b619",
     "6e50262977f85f4a309aff4185c56c7de3dade69"},
};
// The order plain, compatible, safe is the order of the `modes` array in MessageVerification_test.
constexpr MessageVector kMessageVectors[] = {
    {"plain"sv, "d5d4a9403a7563579190c377cda6946213a8a3d9"sv,
     ""sv,
     "<xml><ToUserName><![CDATA[gh_0123456789ab]]></ToUserName><FromUserName><![CDATA[o6_bmjrPTlm6_2sgVt7hMZOPfL2M]]></FromUserName><CreateTime>1700000000</CreateTime><MsgType><![CDATA[text]]></MsgType><Content><![CDATA[hello & <b>]]></Content><MsgId>1234567890123456</MsgId></xml>"sv},
    {"compatible"sv, "d5d4a9403a7563579190c377cda6946213a8a3d9"sv,
     "fd5f5963931c1c8e75c00f4e5e49c93474704d36"sv,
     "<xml><ToUserName><![CDATA[gh_0123456789ab]]></ToUserName><FromUserName><![CDATA[o6_bmjrPTlm6_2sgVt7hMZOPfL2M]]></FromUserName><CreateTime>1700000000</CreateTime><MsgType><![CDATA[text]]></MsgType><Content><![CDATA[hello & <b>]]></Content><MsgId>1234567890123456</MsgId><Encrypt><![CDATA[Nvett5slxgiRxfrfjAMfZy+KaEkfN+mMEludar2QF8rKyCGtS+Zn5HpLogLOzNPGOjPNjBN0JPHW1Z20a1mBvoPLu9lZzpSIIg15PsumkYyxcFzeolCmnzgjJ1xOW1zroG2YakZj//naJnzYpxDa8pvGRthO15SaRK6TVH4ztvW+2nszV2/IAPrgmKmhRxi4hiXrJVhDIVYJb1sdaajHlzctA23MY6w+IpmfSASEhyuue1Ya3EuJI/hBI8D29phqahavxe7du9Qr5uRdKxOF3/ZaKCvHu7NlcUdMPwAaSe/wSZ76zBBRlb7wtsHzlUwyOXPA/Eml4VWw1MemecLESRukUns6yxuhfw79TPBPM9V2DPzjHfZ7XAi5SS9+Kchfm90NAinTNEM/k5gxtXueQ4aAL03fBOBSVswVhcAZA94=]]></Encrypt></xml>"sv},
    {"safe"sv, "d5d4a9403a7563579190c377cda6946213a8a3d9"sv,
     "a4a3b2bd6fa0dbf0f503e83c0cdbbb9b8c739355"sv,
     "<xml><ToUserName><![CDATA[gh_0123456789ab]]></ToUserName><Encrypt><![CDATA[mk4Sx5Iln5iSuLWLL08IWtIvGdMswz+pnhL0fj1NmhJYCXJghKYSIdCzi1/nu1T2YIDVovlQAOKEGWOG+Q13D8fFlQTD/nH2Q5++fiEvMI2RU+4iHrig4jNrOZLW7ENnYRp4VlcmnP539CXA0dbRZQ2OmjiN1oGFmS9Z6MPMki1n24XkbcUzUHhXfaxWq1Q4X3J4TsgcN6bidnyUww7fxHRttMEyJkbCeK7lBinw37of5kxsXur18HFWLlASuYA7x6rtNNq28jHgQlEZbtc/nUa5At0esetgdRw/TShrleu3WWRax5578ukbS9AOv7jh7c3NlMGoQUqfH5glq6HNcQ8oCy/+eQmiStkFuuc82SHJ4Q5PgZ3HHRIu91XiVRfpbjL4A9WJal0p8PoQ/B52vcXEXP2IsuN03acMcu6FS2Y=]]></Encrypt></xml>"sv},
};
// Each mode's verified XML must equal this text, the plain vector's body.
constexpr std::string_view kMessageXml = "<xml><ToUserName><![CDATA[gh_0123456789ab]]></ToUserName><FromUserName><![CDATA[o6_bmjrPTlm6_2sgVt7hMZOPfL2M]]></FromUserName><CreateTime>1700000000</CreateTime><MsgType><![CDATA[text]]></MsgType><Content><![CDATA[hello & <b>]]></Content><MsgId>1234567890123456</MsgId></xml>"sv;
// The second entry seals an empty reply with a 16-byte zero prefix and a two-digit nonce.
constexpr ReplyVector kReplyVectors[] = {
    {"<xml><MsgType><![CDATA[text]]></MsgType></xml>"sv, "1700000009"sv, "1357913579"sv,
     "@ABCDEFGHIJKLMNO"sv,
     "<xml><Encrypt><![CDATA[k6stsrSoahSyxUujNXN0soD7ede2BVuVhFVVHfsOzqLHY+LKaLppwJKyLXtt6ZwYos7fR3Yixlg74gmB+bOrM/L10p9BQhCzUrHoywdQIxicYDsH5seGE9M0DpIUBaA5]]></Encrypt><MsgSignature><![CDATA[ce7ad53bb1e42ec518d73a1c1a078a1a1192291a]]></MsgSignature><TimeStamp>1700000009</TimeStamp><Nonce><![CDATA[1357913579]]></Nonce></xml>"sv},
    {""sv, "1700000010"sv, "42"sv,
     "\x00""\x00""\x00""\x00""\x00""\x00""\x00""\x00""\x00""\x00""\x00""\x00""\x00""\x00""\x00""\x00"""sv,
     "<xml><Encrypt><![CDATA[f1A5YIQ8U7Su4OC8QU2I6z0fixxuU5VlJdDvwYQleKyJDKpcZmh74OTTIRf8q+shJukX2u/OBXXr20HAEBye8w==]]></Encrypt><MsgSignature><![CDATA[513c67566e322b4b73167aa87d9a5e151d88dcbd]]></MsgSignature><TimeStamp>1700000010</TimeStamp><Nonce><![CDATA[42]]></Nonce></xml>"sv},
};

}  // namespace platform_vectors
