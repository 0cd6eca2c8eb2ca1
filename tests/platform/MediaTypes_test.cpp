#include "platform/MediaTypes.h"

#include <gtest/gtest.h>

namespace {

TEST(MediaTypes, ByExtensionIgnoringCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"MP_verify_abc.txt", "text/plain; charset=UTF-8"},
      {"index.html", "text/html; charset=UTF-8"},
      {"INDEX.HTM", "text/html; charset=UTF-8"},
      {"site.css", "text/css; charset=UTF-8"},
      {"app.Js", "text/javascript; charset=UTF-8"},
      {"data.json", "application/json"},
      {"feed.xml", "application/xml; charset=UTF-8"},
      {"logo.png", "image/png"},
      {"photo.jpg", "image/jpeg"},
      {"photo.JPEG", "image/jpeg"},
      {"anim.gif", "image/gif"},
      {"icon.svg", "image/svg+xml; charset=UTF-8"},
      {"favicon.ico", "image/x-icon"},
      {"pic.webp", "image/webp"},
      {"font.woff2", "font/woff2"},
      {"doc.pdf", "application/pdf"},
      {"sub.dir/file.txt", "text/plain; charset=UTF-8"},
      {"archive.tar.gz", "application/octet-stream"},
      {"txt", "application/octet-stream"},
      {"file.", "application/octet-stream"},
      {"sub.txt/file", "application/octet-stream"},
      {"page.html.bak", "application/octet-stream"},
      {"file.averylongextension", "application/octet-stream"},
      {"file.php", "application/octet-stream"},
      {"file.t\xC3\xA9xt", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(platform::MediaTypeOf(name), type) << name;
}

// A challenge's file, named by its token, has no extension: the rule that serves it gives its
// type. A name that the rule does not admit goes by its extension, as any other.
TEST(MediaTypes, AChallengesFileIsPlainText) {
  const std::pair<const char*, const char*> cases[] = {
      {".well-known/acme-challenge/evaGxfADs6pSRb2LAv9IZf17Dt3juxGJ-PCt92wr_oA", "text/plain"},
      {".well-known/acme-challenge/a", "text/plain"},
      {".well-known/acme-challenge/token.txt", "text/plain; charset=UTF-8"},
      {".well-known/acme-challenge/web.config", "application/octet-stream"},
      {".well-known/acme-challenge/sub/token", "application/octet-stream"},
      {".well-known/other/token", "application/octet-stream"},
      {"sub/.well-known/acme-challenge/token", "application/octet-stream"},
      {"acme-challenge/token", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(platform::MediaTypeOf(name), type) << name;
}

}  // namespace
