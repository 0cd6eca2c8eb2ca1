/* A minimal host for wxmodule: loads the module, hands it one GET request and prints the reply.
 * It shows the three entry points, the request packet built by hand and the reply packet read
 * back; docs/hosting.md explains them and docs/packet.md is the format.
 *
 *   minihost [--buffer BYTES] MODULE TARGET
 *
 * MODULE is the path of wxmodule.so (its app.cfg beside it holds the token); TARGET is a path with
 * an optional query, e.g. "/wxapi.php?signature=...&timestamp=...&nonce=...&echostr=hello".
 * BYTES is the size of the exchange buffer (default 65536): the reply must fit in it.
 * Prints "status: N", "content-type: ...", each further header and cookie, an empty line and the
 * body. Exit status: 0 when the module answered, 1 when it reported an error or could not be
 * used, 2 for a wrong command line.
 *
 * Build: cc -std=c11 -o minihost minihost.c -ldl
 */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int (*AppInitFn)(void);
typedef int (*HttpExecuteFn)(void *buffer, uint32_t size);
typedef void (*PingFn)(uint8_t *answer);

enum { kPingAnswer = 22 };
static const uint32_t kRequestMagic = 0x51525857u; /* "WXRQ" in memory */
static const uint32_t kReplyMagic = 0x50525857u;   /* "WXRP" in memory */

/* ---- Writing the request packet: little-endian integers, strings and byte blocks with a u32
 * length in front. Writing stops at the end of the buffer; `failed` then says so. */

typedef struct {
  uint8_t *data;
  size_t size;
  size_t used;
  int failed;
} Writer;

static void PutBytes(Writer *w, const void *bytes, size_t count) {
  if (w->failed || count > w->size - w->used) {
    w->failed = 1;
    return;
  }
  if (count > 0) memcpy(w->data + w->used, bytes, count);
  w->used += count;
}

static void PutU16(Writer *w, uint16_t value) {
  const uint8_t bytes[2] = {(uint8_t)value, (uint8_t)(value >> 8)};
  PutBytes(w, bytes, sizeof bytes);
}

static void PutU32(Writer *w, uint32_t value) {
  const uint8_t bytes[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16),
                            (uint8_t)(value >> 24)};
  PutBytes(w, bytes, sizeof bytes);
}

static void PutText(Writer *w, const char *text, size_t length) {
  PutU32(w, (uint32_t)length);
  PutBytes(w, text, length);
}

static void PutString(Writer *w, const char *text) { PutText(w, text, strlen(text)); }

static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* Writes text[0..length) URL-decoded: "+" is a space, "%XX" a byte; a "%" without two hex
 * digits stays as it is. */
static void PutUrlDecoded(Writer *w, const char *text, size_t length) {
  char *decoded = malloc(length + 1);
  if (!decoded) {
    w->failed = 1;
    return;
  }
  size_t out = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '+') {
      decoded[out++] = ' ';
    } else if (text[i] == '%' && i + 2 < length && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      decoded[out++] = (char)(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded[out++] = text[i];
    }
  }
  PutText(w, decoded, out);
  free(decoded);
}

/* The query fields: the query split at "&" into name=value pairs, each part URL-decoded. */
static void PutQueryFields(Writer *w, const char *query) {
  uint32_t count = 0;
  for (const char *p = query; *p;) {
    const size_t length = strcspn(p, "&");
    if (length > 0) ++count;
    p += length;
    if (*p == '&') ++p;
  }
  PutU32(w, count);
  for (const char *p = query; *p;) {
    const size_t length = strcspn(p, "&");
    if (length > 0) {
      const char *equals = memchr(p, '=', length);
      const size_t nameLength = equals ? (size_t)(equals - p) : length;
      PutUrlDecoded(w, p, nameLength);
      if (equals)
        PutUrlDecoded(w, equals + 1, length - nameLength - 1);
      else
        PutText(w, "", 0);
    }
    p += length;
    if (*p == '&') ++p;
  }
}

/* Builds the request packet for "GET target HTTP/1.1" at the start of the buffer; returns 0, or
 * -1 when it does not fit. */
static int WriteGetRequest(uint8_t *buffer, size_t size, const char *target) {
  const char *question = strchr(target, '?');
  const size_t pathLength = question ? (size_t)(question - target) : strlen(target);
  const char *query = question ? question + 1 : "";

  Writer w = {buffer, size, 0, 0};
  PutU32(&w, kRequestMagic);
  PutU16(&w, 1); /* version */
  PutU16(&w, 0); /* flags: not over TLS */
  const size_t totalAt = w.used;
  PutU32(&w, 0); /* total, filled in below */
  PutString(&w, "GET");
  PutText(&w, target, pathLength); /* still percent-encoded, as received */
  PutString(&w, query);
  PutString(&w, "HTTP/1.1");
  PutString(&w, "127.0.0.1"); /* the client's address */
  PutU32(&w, 2);              /* headers */
  PutString(&w, "Host");
  PutString(&w, "localhost");
  PutString(&w, "User-Agent");
  PutString(&w, "minihost/1.0");
  PutU32(&w, 0); /* cookies */
  PutQueryFields(&w, query);
  PutU32(&w, 0); /* form fields */
  PutU32(&w, 0); /* files */
  PutU32(&w, 0); /* body: empty */
  if (w.failed || w.used > UINT32_MAX) return -1;

  Writer total = {buffer + totalAt, 4, 0, 0};
  PutU32(&total, (uint32_t)w.used);
  return 0;
}

/* ---- Reading the reply packet: every length is checked against what remains of the packet. */

typedef struct {
  const uint8_t *data;
  size_t size;
  size_t used;
  int failed;
} Reader;

static uint32_t GetU32(Reader *r) {
  if (r->failed || r->size - r->used < 4) {
    r->failed = 1;
    return 0;
  }
  const uint8_t *p = r->data + r->used;
  r->used += 4;
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint16_t GetU16(Reader *r) {
  if (r->failed || r->size - r->used < 2) {
    r->failed = 1;
    return 0;
  }
  const uint8_t *p = r->data + r->used;
  r->used += 2;
  return (uint16_t)(p[0] | p[1] << 8);
}

typedef struct {
  const char *text;
  size_t length;
} Slice;

static Slice GetText(Reader *r) {
  Slice slice = {"", 0};
  const uint32_t length = GetU32(r);
  if (r->failed || r->size - r->used < length) {
    r->failed = 1;
    return slice;
  }
  slice.text = (const char *)r->data + r->used;
  slice.length = length;
  r->used += length;
  return slice;
}

/* Prints the reply packet; returns 0, or -1 when it is malformed. */
static int PrintReply(const uint8_t *buffer, size_t size) {
  Reader r = {buffer, size, 0, 0};
  if (GetU32(&r) != kReplyMagic || GetU16(&r) != 1) return -1;
  GetU16(&r); /* flags */
  const uint32_t total = GetU32(&r);
  if (r.failed || total > size || total < r.used) return -1;
  r.size = total;

  const uint32_t status = GetU32(&r);
  const Slice contentType = GetText(&r);
  if (r.failed) return -1;
  printf("status: %u\ncontent-type: %.*s\n", (unsigned)status, (int)contentType.length, contentType.text);
  const uint32_t headers = GetU32(&r);
  for (uint32_t i = 0; i < headers && !r.failed; ++i) {
    const Slice name = GetText(&r);
    const Slice value = GetText(&r);
    if (!r.failed) printf("%.*s: %.*s\n", (int)name.length, name.text, (int)value.length, value.text);
  }
  const uint32_t cookies = GetU32(&r);
  for (uint32_t i = 0; i < cookies && !r.failed; ++i) {
    const Slice name = GetText(&r);
    const Slice value = GetText(&r);
    const Slice attributes = GetText(&r);
    if (!r.failed)
      printf("set-cookie: %.*s=%.*s; %.*s\n", (int)name.length, name.text, (int)value.length, value.text,
             (int)attributes.length, attributes.text);
  }
  const Slice body = GetText(&r);
  if (r.failed || r.used != total) return -1;
  printf("\n");
  fwrite(body.text, 1, body.length, stdout);
  return 0;
}

/* The error result: u32 length and that many UTF-8 bytes at the start of the buffer. */
static void PrintError(const uint8_t *buffer, size_t size) {
  Reader r = {buffer, size, 0, 0};
  const Slice message = GetText(&r);
  if (r.failed)
    fprintf(stderr, "minihost: the module reported an error without a readable message\n");
  else
    fprintf(stderr, "minihost: the module reported: %.*s\n", (int)message.length, message.text);
}

/* Checks the module, initializes it and serves one request; returns the exit status. */
static int Serve(PingFn ping, AppInitFn appInit, HttpExecuteFn httpExecute, size_t bufferSize,
                 const char *target) {
  uint8_t answer = 0;
  ping(&answer);
  if (answer != kPingAnswer) {
    fprintf(stderr, "minihost: Ping answered %u instead of %d: not a compatible module\n", answer, kPingAnswer);
    return 1;
  }
  /* Once, before the first request; on failure the module has logged why. */
  if (appInit() != 0) {
    fprintf(stderr, "minihost: IWAppInit failed\n");
    return 1;
  }
  uint8_t *buffer = malloc(bufferSize);
  if (!buffer) {
    fprintf(stderr, "minihost: no memory for a buffer of %zu bytes\n", bufferSize);
    return 1;
  }
  int status = 1;
  if (WriteGetRequest(buffer, bufferSize, target) != 0) {
    fprintf(stderr, "minihost: the request does not fit a buffer of %zu bytes\n", bufferSize);
  } else if (httpExecute(buffer, (uint32_t)bufferSize) != 0) {
    PrintError(buffer, bufferSize);
  } else if (PrintReply(buffer, bufferSize) != 0) {
    fprintf(stderr, "minihost: the module's reply packet is malformed\n");
  } else {
    status = 0;
  }
  free(buffer);
  return status;
}

static int Usage(void) {
  fprintf(stderr, "usage: minihost [--buffer BYTES] MODULE TARGET\n"
                  "  e.g. minihost ./wxmodule.so '/wxapi.php?signature=...&timestamp=...&nonce=...&echostr=hi'\n");
  return 2;
}

int main(int argc, char **argv) {
  size_t bufferSize = 65536;
  int next = 1;
  if (next < argc && strcmp(argv[next], "--buffer") == 0) {
    if (next + 1 >= argc) return Usage();
    char *end = NULL;
    const unsigned long long value = strtoull(argv[next + 1], &end, 10);
    if (*argv[next + 1] == '\0' || *end != '\0' || value == 0 || value > UINT32_MAX) return Usage();
    bufferSize = (size_t)value;
    next += 2;
  }
  if (argc - next != 2) return Usage();
  const char *modulePath = argv[next];
  const char *target = argv[next + 1];

  /* A name without a slash would make dlopen search the library path instead of the current
   * folder. */
  char *path = malloc(strlen(modulePath) + 3);
  if (!path) return 1;
  strcpy(path, strchr(modulePath, '/') ? "" : "./");
  strcat(path, modulePath);
  /* Loading runs the module's unit initializations, which read app.cfg beside it. */
  void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  free(path);
  if (!module) {
    fprintf(stderr, "minihost: cannot load %s: %s\n", modulePath, dlerror());
    return 1;
  }
  /* POSIX lets a function pointer be read from dlsym's result this way. */
  PingFn ping;
  AppInitFn appInit;
  HttpExecuteFn httpExecute;
  *(void **)&ping = dlsym(module, "Ping");
  *(void **)&appInit = dlsym(module, "IWAppInit");
  *(void **)&httpExecute = dlsym(module, "IWHttpExecute");
  int status = 1;
  if (ping && appInit && httpExecute)
    status = Serve(ping, appInit, httpExecute, bufferSize, target);
  else
    fprintf(stderr, "minihost: %s does not export Ping, IWAppInit and IWHttpExecute\n", modulePath);
  /* Unloading runs the module's unit finalizations. */
  dlclose(module);
  return status;
}
