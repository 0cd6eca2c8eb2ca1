"""The signature of the platform's address check, as the verification handler computes it:
SHA-1 in hex over the token, timestamp and nonce sorted without regard to case and joined.
The one copy that the end-to-end, deployment and load tests check the server against."""

import hashlib


def signature(token, timestamp, nonce):
    parts = sorted([token, timestamp, nonce], key=str.lower)
    return hashlib.sha1("".join(parts).encode()).hexdigest()
