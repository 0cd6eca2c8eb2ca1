#include "platform/Browsers.h"

#include <gtest/gtest.h>

namespace {

TEST(ClassifyUserAgent, Table) {
  struct Case {
    const char* userAgent;
    const char* name;
    float version;
    bool supported;
  };
  const Case cases[] = {
      {"", "Unknown browser", 0, false},
      {"curl/7.88.1", "Unknown browser", 0, false},
      {"Mozilla/4.0", "Unknown browser", 0, false},
      {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", "Internet Explorer", 6, false},
      {"Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)", "Internet Explorer", 7, true},
      {"Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0) like Gecko", "Internet Explorer", 11, true},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/120.0.0.0 Safari/537.36", "Chrome", 120, true},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/120.0.0.0 Safari/537.36 Edg/120.0.2210.61", "Edge", 120, true},
      {"Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36 Chrome/119.0 Safari/537.36 OPR/105.0",
       "Opera", 105, true},
      {"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", "Firefox", 121, true},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_1) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "Version/17.1 Safari/605.1.15", "Safari", 17.1f, true},
      {"Mozilla/5.0 Chrome/20.5 Safari/537.36", "Chrome", 20.5f, false},
      {"Mozilla/5.0 Chrome/ Safari/537.36", "Chrome", 0, false},
      {"Mozilla/5.0 Chrome/99999999999999999999 Safari", "Chrome", 999999, true},
  };
  // Each user agent by itself, and through a memory of the last one that has seen the one
  // before it, itself again, and then the one before it again.
  platform::TUserAgentMemory memory;
  const Case* previous = &cases[0];
  for (const auto& c : cases) {
    for (const Case* asked : {&c, &c, previous, &c}) {
      SCOPED_TRACE(asked->userAgent);
      for (const auto& browser : {platform::ClassifyUserAgent(asked->userAgent),
                                  platform::MakeBrowser(memory.ClassOf(asked->userAgent))}) {
        EXPECT_EQ(browser->BrowserName(), asked->name);
        EXPECT_FLOAT_EQ(browser->Version(), asked->version);
        EXPECT_EQ(browser->IsSupported(), asked->supported);
      }
    }
    previous = &c;
  }
}

}  // namespace
