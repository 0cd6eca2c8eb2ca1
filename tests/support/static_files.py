"""Files of the module's document folder (wwwroot beside the module) and what the server answers
for each, as one table that the end-to-end tests of both builds check.

    layout = lay_out(module_folder)          # before the server starts
    check_table(test_case, request, layout)  # request(method, target, headers) -> Answer
"""

import os
import re
from email.utils import parsedate_to_datetime

# The bound of the files served (kMaxStaticFileBytes in platform/StaticFiles.h).
MAX_FILE_BYTES = 1024 * 1024

# As small as the messaging platform's domain check asks for: 32 bytes.
FILE_NAME = "MP_verify_0123456789abcdef.txt"
FILE_CONTENT = b"0123456789abcdef0123456789abcdef"
CACHE_CONTROL = "public, max-age=60"
# The settings that lay_out's servers are given: the verification token and the Cache-Control.
SETTINGS_LINES = "[Static]\nCacheControl=" + CACHE_CONTROL + "\n"
# A certificate authority's HTTP-01 challenge as certbot's --webroot writes it into the folder: a
# file named by the token (base64url, no extension) holding the key authorization, fetched over
# plain HTTP as an authority asks for it (any type, gzip taken).
ACME_TOKEN = "LoqXcYV8q5ONbJQxbmR7SCTNo3tiAXDfowyjxAjEuX0"
ACME_KEY_AUTHORIZATION = ACME_TOKEN.encode() + b".9jg46WB3rR_AHD-EBXdN7cBkH1WOu0tA3M9fm21mqTI"
ACME_TARGET = "/.well-known/acme-challenge/" + ACME_TOKEN
ACME_HEADERS = [("Accept", "*/*"), ("Accept-Encoding", "gzip")]
UNICODE_NAME = "\u6d4b\u8bd5 \u00e9.txt"
UNICODE_TARGET = "/%E6%B5%8B%E8%AF%95%20%C3%A9.txt"


class Answer:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None


class Layout:
    """What lay_out could make here: symbolic links and names outside ASCII need a file system
    (and, under wine, a locale) that takes them."""

    def __init__(self, symlinks, unicode_names):
        self.symlinks, self.unicode_names = symlinks, unicode_names


def _write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def lay_out(module_folder, symlinks=True, unicode_names=True):
    documents = os.path.join(module_folder, "wwwroot")
    os.makedirs(os.path.join(documents, "sub"))
    _write(os.path.join(documents, FILE_NAME), FILE_CONTENT)
    _write(os.path.join(documents, "sub", "page.html"), b"<p>page</p>")
    _write(os.path.join(documents, ".hidden"), b"hidden")
    _write(os.path.join(documents, "wxapi.php"), b"<?php a file, not the handler")
    _write(os.path.join(documents, "large.bin"), b"L" * (MAX_FILE_BYTES + 1))
    _write(os.path.join(module_folder, "secret.txt"), b"outside the document folder")
    challenges = os.path.join(documents, ".well-known", "acme-challenge")
    os.makedirs(challenges)
    _write(os.path.join(challenges, ACME_TOKEN), ACME_KEY_AUTHORIZATION)
    # win-acme writes one for IIS beside its tokens.
    _write(os.path.join(challenges, "web.config"), b"<configuration/>")
    made_links = False
    if symlinks:
        try:
            # One to the settings file, which holds the token.
            os.symlink(os.path.join("..", "app.cfg"), os.path.join(documents, "settings.txt"))
            os.symlink("..", os.path.join(documents, "up"), target_is_directory=True)
            # A token's name on a link to the settings file.
            os.symlink(os.path.join("..", "..", "..", "app.cfg"), os.path.join(challenges, "Linked_token-1"))
            made_links = True
        except (OSError, NotImplementedError):
            pass
    made_unicode = False
    if unicode_names:
        try:
            _write(os.path.join(documents, UNICODE_NAME), b"unicode")
            made_unicode = True
        except (OSError, UnicodeEncodeError):
            pass
    return Layout(made_links, made_unicode)


def _is_http_date(text):
    try:
        return text is not None and parsedate_to_datetime(text) is not None
    except (TypeError, ValueError):
        return False


def check_table(test, request, layout):
    """Runs every case through `request` and checks status, headers and body with test's
    assertions, one subTest a case."""
    first = request("GET", "/" + FILE_NAME, [])
    etag, last_modified = first.header("ETag"), first.header("Last-Modified")
    test.assertRegex(etag or "", r'^"[0-9a-f]+-20"$')
    test.assertTrue(_is_http_date(last_modified), last_modified)
    file_headers = {"Content-Type": "text/plain; charset=UTF-8", "ETag": etag,
                    "Last-Modified": last_modified, "Cache-Control": CACHE_CONTROL,
                    "X-Content-Type-Options": "nosniff"}
    # No session is opened for a file, nor for a refusal.
    no_session = {"Set-Cookie": None}
    # The platform's default "Pragma: no-cache" would contradict the Cache-Control chosen.
    file_headers["Pragma"] = None
    target = "/" + FILE_NAME
    # (what, method, target, request headers, status, body (None: none at all), headers that
    # must be there with that value (None: must be absent))
    cases = [
        ("a text file", "GET", target, [], 200, FILE_CONTENT,
         dict(file_headers, **no_session, **{"Content-Length": "32"})),
        ("HEAD: the headers and length, no body", "HEAD", target, [], 200, None,
         dict(file_headers, **no_session, **{"Content-Length": "32"})),
        ("If-None-Match with its tag", "GET", target, [("If-None-Match", etag)], 304, None,
         dict(file_headers, **no_session, **{"Content-Length": None})),
        ("If-Modified-Since its date", "GET", target, [("If-Modified-Since", last_modified)], 304,
         None, {"ETag": etag, "Content-Length": None, **no_session}),
        ("HEAD, If-None-Match with its tag", "HEAD", target, [("If-None-Match", etag)], 304, None,
         {"ETag": etag, **no_session}),
        ("If-None-Match wins over If-Modified-Since", "GET", target,
         [("If-None-Match", '"other"'), ("If-Modified-Since", last_modified)], 200, FILE_CONTENT,
         no_session),
        ("If-Modified-Since an older date", "GET", target,
         [("If-Modified-Since", "Thu, 01 Jan 1998 00:00:00 GMT")], 200, FILE_CONTENT, no_session),
        ("a file in a folder", "GET", "/sub/page.html", [], 200, b"<p>page</p>",
         {"Content-Type": "text/html; charset=UTF-8", **no_session}),
        ("a missing file", "GET", "/missing.txt", [], 404, "any", no_session),
        ("a folder", "GET", "/sub", [], 404, "any", no_session),
        ("a folder with its slash", "GET", "/sub/", [], 404, "any", no_session),
        ("a hidden file", "GET", "/.hidden", [], 404, "any", no_session),
        ("out by ..", "GET", "/../secret.txt", [], 400, "any", no_session),
        ("out by an escaped ..", "GET", "/%2e%2e/secret.txt", [], 400, "any", no_session),
        ("a file over the bound", "GET", "/large.bin", [], 500, "any", no_session),
        ("POST to a file", "POST", target, [], 405, "any", {"Allow": "GET, HEAD", **no_session}),
        ("DELETE of a file", "DELETE", target, [], 405, "any", {"Allow": "GET, HEAD"}),
        ("POST to no file", "POST", "/missing.txt", [], 404, "any", {}),
        ("an ACME challenge, as the authority fetches it", "GET", ACME_TARGET, ACME_HEADERS, 200,
         ACME_KEY_AUTHORIZATION,
         {"Content-Type": "text/plain", "Content-Length": str(len(ACME_KEY_AUTHORIZATION)), **no_session}),
        ("a missing ACME challenge", "GET", "/.well-known/acme-challenge/Missing_token-1", ACME_HEADERS, 404,
         "any", no_session),
        ("another file beside the challenges", "GET", "/.well-known/acme-challenge/web.config", [], 404, "any",
         no_session),
        ("the challenges' folder", "GET", "/.well-known/acme-challenge/", [], 404, "any", no_session),
        ("the well-known folder", "GET", "/.well-known/", [], 404, "any", no_session),
    ]
    if layout.symlinks:
        cases += [
            ("a link out of the folder", "GET", "/settings.txt", [], 404, "any", no_session),
            ("a file behind a linked folder", "GET", "/up/secret.txt", [], 404, "any", no_session),
            ("the folder's own file through a link", "GET", "/up/wwwroot/" + FILE_NAME, [], 404, "any",
             no_session),
            ("a token's name on a link out of the folder", "GET", "/.well-known/acme-challenge/Linked_token-1", [],
             404, "any", no_session),
        ]
    if layout.unicode_names:
        cases.append(("a name outside ASCII", "GET", UNICODE_TARGET, [], 200, b"unicode", no_session))
    for what, method, path, headers, status, body, expected_headers in cases:
        with test.subTest(what):
            answer = request(method, path, headers)
            test.assertEqual(answer.status, status)
            if body is None:
                test.assertEqual(answer.body, b"")
            elif body != "any":
                test.assertEqual(answer.body, body)
            if status != 200:
                test.assertNotIn(FILE_CONTENT, answer.body)
                test.assertNotIn(b"outside the document folder", answer.body)
                test.assertNotIn(b"Token", answer.body)
                test.assertNotIn(b"<configuration/>", answer.body)
            for name, value in expected_headers.items():
                test.assertEqual(answer.header(name), value, name)

    # A file named as a handler's document does not shadow it.
    with test.subTest("wxapi.php"):
        answer = request("GET", "/wxapi.php", [])
        test.assertEqual(answer.status, 200)
        test.assertNotIn(b"<?php", answer.body)
        test.assertTrue(re.search("微信".encode(), answer.body), answer.body[:200])
