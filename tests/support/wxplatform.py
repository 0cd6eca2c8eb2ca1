"""The messaging platform's side of messages, for the tests: signatures, the encrypted envelope,
messages and events in the three modes, and the reading of encrypted replies.

Its cryptography is Python's own (hashlib, and AES and PKCS#7 from Debian's python3-cryptography),
written from the protocol (docs/messages.md) and apart from wxhost's: the known-answer tables of
the C++ unit tests are made by this module (`python3 wxplatform.py vectors`), and the end-to-end
tests judge wxhost's answers with it.
"""

import base64
import hashlib
import os
import re
import struct
import sys
import time

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

BLOCK_BITS = 32 * 8  # the envelope pads to 32 bytes, not to AES's 16


def signature(token, timestamp, nonce):
    """`signature`: SHA-1 of the three strings sorted in plain byte order."""
    parts = sorted(p.encode() if isinstance(p, str) else p for p in (token, timestamp, nonce))
    return hashlib.sha1(b"".join(parts)).hexdigest()


def msg_signature(token, timestamp, nonce, encrypted):
    """`msg_signature` and a reply's MsgSignature: the four strings sorted in byte order."""
    parts = sorted(p.encode() if isinstance(p, str) else p
                   for p in (token, timestamp, nonce, encrypted))
    return hashlib.sha1(b"".join(parts)).hexdigest()


def aes_key(encoding_aes_key):
    """The 32 bytes of the console's 43-character EncodingAESKey."""
    key = base64.b64decode(encoding_aes_key + "=")
    assert len(key) == 32
    return key


def seal(key, message, app_id, random16=None):
    """The Base64 text of the envelope of `message` (bytes) for `app_id`."""
    random16 = os.urandom(16) if random16 is None else random16
    plain = random16 + struct.pack(">I", len(message)) + message + app_id.encode()
    padder = padding.PKCS7(BLOCK_BITS).padder()
    padded = padder.update(plain) + padder.finalize()
    encryptor = Cipher(algorithms.AES(key), modes.CBC(key[:16])).encryptor()
    return base64.b64encode(encryptor.update(padded) + encryptor.finalize()).decode()


def open_envelope(key, encrypted):
    """(message bytes, AppID) of an envelope; raises ValueError when it is not sound."""
    data = base64.b64decode(encrypted, validate=True)
    if not data or len(data) % 32:
        raise ValueError("not whole blocks of 32 bytes")
    decryptor = Cipher(algorithms.AES(key), modes.CBC(key[:16])).decryptor()
    padded = decryptor.update(data) + decryptor.finalize()
    unpadder = padding.PKCS7(BLOCK_BITS).unpadder()
    plain = unpadder.update(padded) + unpadder.finalize()
    (length,) = struct.unpack(">I", plain[16:20])
    if length > len(plain) - 20:
        raise ValueError("length beyond the envelope")
    return plain[20:20 + length], plain[20 + length:].decode()


def cdata(name, value):
    return f"<{name}><![CDATA[{value}]]></{name}>"


def text_message(to_user, from_user, create_time, content, msg_id):
    return ("<xml>" + cdata("ToUserName", to_user) + cdata("FromUserName", from_user)
            + f"<CreateTime>{create_time}</CreateTime>" + cdata("MsgType", "text")
            + cdata("Content", content) + f"<MsgId>{msg_id}</MsgId></xml>").encode()


def event_message(to_user, from_user, create_time, event):
    return ("<xml>" + cdata("ToUserName", to_user) + cdata("FromUserName", from_user)
            + f"<CreateTime>{create_time}</CreateTime>" + cdata("MsgType", "event")
            + cdata("Event", event) + "</xml>").encode()


def body_for_mode(mode, message, key, app_id, to_user, random16=None):
    """The POST body of `message` (bytes) in `mode`, and its Encrypt text (None in plain mode)."""
    if mode == "plain":
        return message, None
    encrypted = seal(key, message, app_id, random16)
    if mode == "safe":
        return ("<xml>" + cdata("ToUserName", to_user) + cdata("Encrypt", encrypted)
                + "</xml>").encode(), encrypted
    # compatible: the clear fields and the Encrypt element
    text = message.decode()
    assert text.endswith("</xml>")
    return (text[:-len("</xml>")] + cdata("Encrypt", encrypted) + "</xml>").encode(), encrypted


def query_for(token, timestamp, nonce, openid, encrypted=None):
    """The query of a message POST, as a list of (name, value)."""
    query = [("signature", signature(token, timestamp, nonce)), ("timestamp", timestamp),
             ("nonce", nonce), ("openid", openid)]
    if encrypted is not None:
        query += [("encrypt_type", "aes"),
                  ("msg_signature", msg_signature(token, timestamp, nonce, encrypted))]
    return query


def element(xml, name):
    """The text of the first element `name` of a flat XML text (CDATA or not), or None."""
    match = re.search(rf"<{name}>(?:<!\[CDATA\[(.*?)\]\]>|([^<]*))</{name}>", xml, re.S)
    if not match:
        return None
    return match.group(1) if match.group(1) is not None else match.group(2)


def open_reply(token, key, app_id, body):
    """The reply message (text) inside an encrypted reply, after checking its signature and its
    AppID; raises ValueError naming what is wrong."""
    text = body.decode()
    encrypted = element(text, "Encrypt")
    signature_ = element(text, "MsgSignature")
    timestamp = element(text, "TimeStamp")
    nonce = element(text, "Nonce")
    if None in (encrypted, signature_, timestamp, nonce):
        raise ValueError("an element of the encrypted reply is missing: " + text[:200])
    if msg_signature(token, timestamp, nonce, encrypted) != signature_:
        raise ValueError("the reply's MsgSignature does not match")
    message, inner_app_id = open_envelope(key, encrypted)
    if inner_app_id != app_id:
        raise ValueError("the reply's AppID is " + inner_app_id)
    return message.decode()


class Attempt:
    """One attempt's fate: the answer (status, headers, body), or how it ended without one."""

    def __init__(self, started, status=None, headers=None, body=None, failure=None, ended=None):
        self.started = started
        self.status = status
        self.headers = headers or {}
        self.body = body
        self.failure = failure  # "timeout" or "closed" when there is no answer
        self.ended = ended

    def answered(self):
        return self.status is not None


class Platform:
    """The platform posting messages to an interface address, as it does: signed, in a mode, and
    tried again after `wait` seconds without an answer, up to `attempts` attempts in all."""

    def __init__(self, host, port, token, encoding_aes_key=None, app_id="", to_user="gh_test",
                 path="/wxapi.php", wait=5.0, attempts=3, tls_context=None):
        """`tls_context`: post over HTTPS with it, as to a public interface address."""
        self.host, self.port, self.path = host, port, path
        self.tls_context = tls_context
        self.token, self.app_id, self.to_user = token, app_id, to_user
        self.key = aes_key(encoding_aes_key) if encoding_aes_key else None
        self.wait, self.attempts = wait, attempts

    def request(self, mode, message, openid, timestamp=None, nonce=None, query_changes=None,
                body=None):
        """The target and body of a message POST in `mode`."""
        import urllib.parse
        timestamp = str(int(time.time())) if timestamp is None else timestamp
        nonce = str(int.from_bytes(os.urandom(4), "big")) if nonce is None else nonce
        post_body, encrypted = body_for_mode(mode, message, self.key, self.app_id, self.to_user)
        query = query_for(self.token, timestamp, nonce, openid, encrypted)
        if query_changes:
            query = [(name, query_changes.get(name, value)) for name, value in query
                     if query_changes.get(name, value) is not None]
        target = self.path + "?" + urllib.parse.urlencode(query)
        return target, (post_body if body is None else body)

    def send(self, target, body, timeout=None):
        """One attempt: POST and wait up to `timeout` (the platform's wait) for the answer."""
        import http.client
        import socket
        started = time.monotonic()
        timeout = self.wait if timeout is None else timeout
        if self.tls_context:
            connection = http.client.HTTPSConnection(self.host, self.port, timeout=timeout,
                                                     context=self.tls_context)
        else:
            connection = http.client.HTTPConnection(self.host, self.port, timeout=timeout)
        try:
            connection.request("POST", target, body=body,
                               headers={"Content-Type": "text/xml", "User-Agent": "Mozilla/4.0"})
            response = connection.getresponse()
            answer = response.read()
            return Attempt(started, response.status, dict(response.getheaders()), answer,
                           ended=time.monotonic())
        except socket.timeout:
            return Attempt(started, failure="timeout", ended=time.monotonic())
        except (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError):
            return Attempt(started, failure="closed", ended=time.monotonic())
        finally:
            connection.close()

    def deliver(self, mode, message, openid, **request_args):
        """The platform's delivery of one message: attempts until one is answered, each started
        `wait` seconds after the one before (or when it ended, if later), as the same request."""
        target, body = self.request(mode, message, openid, **request_args)
        attempts = []
        first = time.monotonic()
        for number in range(self.attempts):
            delay = first + number * self.wait - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            attempt = self.send(target, body)
            attempts.append(attempt)
            if attempt.answered():
                break
        return attempts

    def reply_of(self, mode, body):
        """The reply message inside an answer's body, as the platform reads it; "" for none."""
        if body in (b"", b"success"):
            return ""
        if mode == "plain":
            return body.decode()
        return open_reply(self.token, self.key, self.app_id, body)


def _c_string(data):
    """A C++ string literal of bytes, escaping what is not plain printable ASCII."""
    out = '"'
    for byte in data:
        ch = chr(byte)
        if ch in '"\\':
            out += "\\" + ch
        elif 0x20 <= byte < 0x7F:
            out += ch
        else:
            out += f'\\x{byte:02X}""'
    return out + '"sv'


def vectors():
    """Known-answer tables for tests/host/message/*_test.cpp, printed as C++."""
    keys = ["abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG",
            "kWxPEV2UEDyxWpmPdKC3F4dgPDmOvfKX1HGnEUDS1aR"]
    app_id = "wx0123456789abcdef"
    cases = [
        (0, bytes(range(16)), text_message("gh_0123456789ab", "o6_bmjrPTlm6_2sgVt7hMZOPfL2M",
                                           1700000000, "hello", 1234567890123456)),
        (1, bytes(range(16, 32)), event_message("gh_0123456789ab", "oUser2", 1700000123,
                                                "subscribe")),
        (0, b"\xff" * 16, b""),
        # 20 bytes of header and 18 of AppID leave 26 of message for exactly two blocks: the
        # padding is then a whole block of 32 bytes of 32.
        (1, b"\x00" * 16, b"x" * 26),
        (0, bytes(range(100, 116)), "<xml><Content><![CDATA[\u4f60\u597d]]></Content></xml>".encode()),
    ]
    print("""// Known answers of the platform, made by its simulator in the tests, whose AES, padding, Base64
// and SHA-1 are Python's (python3-cryptography, hashlib), not wxhost's:
//   python3 tests/support/wxplatform.py vectors > tests/host/message/PlatformVectors.h
#pragma once

#include <string_view>

namespace platform_vectors {

using namespace std::string_view_literals;

struct EnvelopeVector {
  std::string_view encodingAesKey;
  std::string_view random;
  std::string_view message;
  std::string_view appId;
  std::string_view sealed;
};

struct SignatureVector {
  std::string_view token;
  std::string_view timestamp;
  std::string_view nonce;
  std::string_view encrypted;
  std::string_view signature;
  std::string_view msgSignature;
};

// Posted with timestamp kMessageTimestamp, nonce kMessageNonce and openid kMessageOpenId, signed
// with kMessageToken; encrypted with kMessageKey for kMessageAppId.
struct MessageVector {
  std::string_view mode;
  std::string_view signature;
  std::string_view msgSignature;  // empty in plain mode
  std::string_view body;
};

// The reply as the platform reads it, sealed with kMessageKey for kMessageAppId and signed with
// kMessageToken.
struct ReplyVector {
  std::string_view reply;
  std::string_view timestamp;
  std::string_view nonce;
  std::string_view random;
  std::string_view body;
};

constexpr std::string_view kMessageToken = "TestToken42";
constexpr std::string_view kMessageKey = "kWxPEV2UEDyxWpmPdKC3F4dgPDmOvfKX1HGnEUDS1aR";
constexpr std::string_view kMessageAppId = "wx0123456789abcdef";
constexpr std::string_view kMessageTimestamp = "1700000005";
constexpr std::string_view kMessageNonce = "24680";
constexpr std::string_view kMessageOpenId = "o6_bmjrPTlm6_2sgVt7hMZOPfL2M";
""")
    print("constexpr EnvelopeVector kEnvelopeVectors[] = {")
    for key_index, random16, message in cases:
        sealed = seal(aes_key(keys[key_index]), message, app_id, random16)
        print(f"    {{{_c_string(keys[key_index].encode())},\n     {_c_string(random16)},\n"
              f"     {_c_string(message)},\n     {_c_string(app_id.encode())},\n"
              f"     {_c_string(sealed.encode())}}},")
    print("};")
    print("constexpr SignatureVector kSignatureVectors[] = {")
    for token, timestamp, nonce, encrypted in [
            ("TestToken42", "1700000000", "123456789", "abc+/=="),
            ("a", "B", "_", "Z"),
            ("Zebra9", "1712345678", "987654321",
             seal(aes_key(keys[1]), b"<xml/>", app_id, bytes(16)))]:
        print(f"    {{{_c_string(token.encode())}, {_c_string(timestamp.encode())}, "
              f"{_c_string(nonce.encode())},\n     {_c_string(encrypted.encode())},\n"
              f"     \"{signature(token, timestamp, nonce)}\",\n"
              f"     \"{msg_signature(token, timestamp, nonce, encrypted)}\"}},")
    print("};")
    # Whole messages as the platform posts them, for the verification's tests: token, key and
    # AppID of kMessageToken, keys[1] and app_id.
    token = "TestToken42"
    key = aes_key(keys[1])
    message = text_message("gh_0123456789ab", "o6_bmjrPTlm6_2sgVt7hMZOPfL2M", 1700000000,
                           "hello & <b>", 1234567890123456)
    print("constexpr MessageVector kMessageVectors[] = {")
    for mode, random16 in (("plain", None), ("compatible", bytes(range(32, 48))),
                           ("safe", bytes(range(48, 64)))):
        body, encrypted = body_for_mode(mode, message, key, app_id, "gh_0123456789ab", random16)
        query = dict(query_for(token, "1700000005", "24680", "o6_bmjrPTlm6_2sgVt7hMZOPfL2M",
                               encrypted))
        print(f"    {{\"{mode}\"sv, {_c_string(query['signature'].encode())},\n"
              f"     {_c_string(query.get('msg_signature', '').encode())},\n"
              f"     {_c_string(body)}}},")
    print("};")
    print(f"constexpr std::string_view kMessageXml = {_c_string(message)};")
    # Replies as the platform would read them, sealed with fixed parts.
    print("constexpr ReplyVector kReplyVectors[] = {")
    for reply, timestamp, nonce, random16 in (
            ("<xml><MsgType><![CDATA[text]]></MsgType></xml>", "1700000009", "1357913579",
             bytes(range(64, 80))),
            ("", "1700000010", "42", bytes(16))):
        encrypted = seal(key, reply.encode(), app_id, random16)
        body = ("<xml>" + cdata("Encrypt", encrypted)
                + cdata("MsgSignature", msg_signature(token, timestamp, nonce, encrypted))
                + f"<TimeStamp>{timestamp}</TimeStamp>" + cdata("Nonce", nonce) + "</xml>")
        print(f"    {{{_c_string(reply.encode())}, \"{timestamp}\"sv, \"{nonce}\"sv,\n"
              f"     {_c_string(random16)},\n     {_c_string(body.encode())}}},")
    print("};")
    print()
    print("}  // namespace platform_vectors")


if __name__ == "__main__":
    if sys.argv[1:] == ["vectors"]:
        vectors()
    else:
        sys.exit("usage: wxplatform.py vectors")
