#include "platform/url/url.hpp"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* input;
  const char* href;  // nullptr: the input is not an absolute URL
};

// Expected serialisations as browsers and the URL Standard's test suite give them.
const Case kCases[] = {
    {"http://example.com", "http://example.com/"},
    {"  HTTP://EXAMPLE.com:80/a/b?c#d  ", "http://example.com/a/b?c#d"},
    {"http://127.0.0.1:11434", "http://127.0.0.1:11434/"},
    {"http://127.0.0.1:11434///", "http://127.0.0.1:11434///"},
    {"http://127.1/", "http://127.0.0.1/"},
    {"http://0x7f.1/", "http://127.0.0.1/"},
    {"http://0177.0.0.1/", "http://127.0.0.1/"},
    {"http://2130706433/", "http://127.0.0.1/"},
    {"http://4294967296/", nullptr},
    {"http://256.0.0.1/", nullptr},
    {"http://1.2.3.4.5/", nullptr},
    {"http://1.2.3.09/", nullptr},
    {"http://foo.09..", "http://foo.09../"},
    {"http://foo.09.", nullptr},
    {"http://foo.0x4/", nullptr},
    {"http://127.1./", "http://127.0.0.1/"},
    {"http://0x7f.1./", "http://127.0.0.1/"},
    {"http://0x./", "http://0.0.0.0/"},
    {"http://1.2.3.4.5./", nullptr},
    {"http://1.2.3.0x100./", nullptr},
    {"http://1.2.3.4../", "http://1.2.3.4../"},
    {"http://./", "http://./"},
    {"http://[::1]:8000/x", "http://[::1]:8000/x"},
    {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
    {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
    {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/"},
    {"http://[fe80::1%25eth0]/", nullptr},
    {"http://[1::2::3]/", nullptr},
    {"http://[::1/", nullptr},
    {"http://user:pa ss@host/", "http://user:pa%20ss@host/"},
    {"http://a@b@host/", "http://a%40b@host/"},
    {"http://@host/", "http://host/"},
    {"http://user@/", nullptr},
    {"http:\\\\host\\a\\..\\b", "http://host/b"},
    {"http://host/a/./b/../c/%2e%2E/d", "http://host/a/d"},
    {"http://host/ a\"<>`{}?q r'#f g", "http://host/%20a%22%3C%3E%60%7B%7D?q%20r%27#f%20g"},
    {"http://host:65536/", nullptr},
    {"http://host:8a/", nullptr},
    {"https://host:443/", "https://host/"},
    {"http://ho\tst/", "http://host/"},
    {"http://exa mple.com/", nullptr},
    {"http://exa%20mple.com/", nullptr},
    {"http://EXAMPLE.%63om/", "http://example.com/"},
    {"http://b\xC3\xBC" "cher.de/", "http://xn--bcher-kva.de/"},
    // IDNA2008 (libidn2) refuses symbols that UTS #46 alone would map ("xn--n3h.net").
    {"http://\xE2\x98\x83" ".net/", nullptr},
    {"localhost:11434", "localhost:11434"},
    {"localhost:11434/api/chat", "localhost:11434/api/chat"},
    {"/relative", nullptr},
    {"", nullptr},
    {"http:", nullptr},
    {"http://", nullptr},
    {"mailto:a@b", "mailto:a@b"},
    {"foo://Host/p", "foo://Host/p"},
    {"foo:///p", "foo:///p"},
    {"foo:/a/../../b", "foo:/b"},
    {"file:///etc/passwd", "file:///etc/passwd"},
    {"file://localhost/x", "file:///x"},
    {"file:///C|/x", "file:///C:/x"},
    {"ftp://h:21/", "ftp://h/"},
};

TEST(Url, SerialisesAsTheStandardDoes) {
  for (const Case& c : kCases) {
    auto u = url::parse(c.input);
    if (c.href == nullptr) {
      EXPECT_FALSE(u.has_value()) << c.input << " gave " << u->href();
    } else {
      ASSERT_TRUE(u.has_value()) << c.input << ": " << u.error().message;
      EXPECT_EQ(u->href(), c.href) << c.input;
      auto again = url::parse(u->href());
      ASSERT_TRUE(again.has_value()) << c.href;
      EXPECT_EQ(again->href(), c.href);
    }
  }
}

TEST(Url, HostsOfSpecialSchemes) {
  auto u = url::parse("https://Xn--Bcher-Kva.DE:8443");
  ASSERT_TRUE(u);
  EXPECT_EQ(*u->host, "xn--bcher-kva.de");
  EXPECT_EQ(*u->port, 8443);
  EXPECT_EQ(url::parse("http://localhost:11434")->host, "localhost");
  EXPECT_FALSE(url::parse("localhost:11434")->host.has_value());
  EXPECT_EQ(url::parse_host("[::]", true).value(), "[::]");
  EXPECT_EQ(url::parse_host("1.2.3", true).value(), "1.2.0.3");
  EXPECT_FALSE(url::parse_host("a<b", false).has_value());
  EXPECT_EQ(url::parse_host("A%b", false).value(), "A%b");
}

}  // namespace
