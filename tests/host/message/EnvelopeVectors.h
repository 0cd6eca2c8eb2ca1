// Known answers for the envelope, from the platform simulator of the tests.
#pragma once

#include <string_view>

namespace envelope_vectors {

using namespace std::string_view_literals;

// One known answer for the envelope. Sealing `message` for `appId` under the key decoded from
// `encodingAesKey`, with `random` as the random prefix, is expected to give `sealed`.
struct EnvelopeVector {
  // 43 characters of Base64 in every entry, as the key decoding requires.
  std::string_view encodingAesKey;
  // Exactly 16 bytes in every entry. The string_view literals keep embedded zero bytes.
  std::string_view random;
  // May be empty, as in one entry, and may hold bytes outside ASCII inside a CDATA section.
  std::string_view message;
  std::string_view appId;
  // Base64 of the whole ciphertext. Its length follows from the message length, so entries with a
  // different message length test other counts of padding.
  std::string_view sealed;
};

// Made by tests/support/wxplatform.py (python3 tests/support/wxplatform.py vectors), whose
// AES, padding and Base64 are Python's (python3-cryptography), not ours.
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

}  // namespace envelope_vectors
