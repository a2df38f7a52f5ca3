// The URI splitter the client and the server share, and the server's proxy form on it.
#include "uri_split.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs tables of URIs through the splitter functions and compares the pieces. The first test goes
// through SplitProxyForm, which adds the server's own rules; the second calls SplitUri and
// SplitHostPort directly, so it shows the shared behaviour without those rules. Rows that expect
// no pieces leave their text fields null, so each loop has to skip the comparisons for them.
struct ProxyCase {
  const char* uri;
  bool proxy;
  const char* scheme;
  const char* host;
  const char* port;
  const char* path;
};

TEST(ServerProxyForm, RequestUrisTable) {
  // Pieces are split but not validated: "user@" stays in the host, and "port" is accepted as a
  // port though it is no number. The colon rules look at the ends of the authority, so "host::" is
  // rejected for its last character.
  const ProxyCase cases[] = {
      {"http://host:8080/a/b?c", true, "http", "host", "8080", "/a/b?c"},
      {"http://host/", true, "http", "host", "", "/"},
      {"http://[::1]:8080/x", true, "http", "[::1]", "8080", "/x"},
      // An IPv6 literal without a port keeps its colons: no port "1]" split off it.
      {"http://[::1]/x", true, "http", "[::1]", "", "/x"},
      {"http://[fe80::1%25eth0]/", true, "http", "[fe80::1%25eth0]", "", "/"},
      {"http://(::1)/x", true, "http", "(::1)", "", "/x"},
      {"http://(::1):81/x", true, "http", "(::1)", "81", "/x"},
      // Authorities of three characters or fewer are not searched for a port.
      {"http://a:1/x", true, "http", "a:1", "", "/x"},
      {"http://abc/x", true, "http", "abc", "", "/x"},
      {"http://ab:1/x", true, "http", "ab", "1", "/x"},
      {"ftp://h:2/f", true, "ftp", "h:2", "", "/f"},
      {"ftp://h:21/f", true, "ftp", "h", "21", "/f"},
      {"ftp://hh:21/f", true, "ftp", "hh", "21", "/f"},
      {"http://user@host:80/", true, "http", "user@host", "80", "/"},
      {"http://host:port/", true, "http", "host", "port", "/"},
      {"http://host::/x", false},
      {"http://:8080/x", false},
      {"http://host:/x", false},
      // Not in proxy form: no path, no authority, no scheme, or cut short.
      {"http://host", false},
      {"http:///x", false},
      {"://host/x", false},
      {"http:/host/x", false},
      {"http:host/x", false},
      {"http:", false},
      {"http:/", false},
      {"http://", false},
      {"http://[::1", false},
      {"host/x", false},
      {"x/y://h/p", false},
      {"", false},
  };
  for (const ProxyCase& c : cases) {
    qwb::ProxyForm form;
    ASSERT_EQ(qwb::SplitProxyForm(c.uri, &form), c.proxy) << c.uri;
    // A rejected row has null pointers for its pieces, and comparing a string_view with a null
    // pointer is undefined; SplitProxyForm has not written the form either.
    if (!c.proxy) continue;
    EXPECT_EQ(form.scheme, c.scheme) << c.uri;
    EXPECT_EQ(form.host, c.host) << c.uri;
    EXPECT_EQ(form.port, c.port) << c.uri;
    EXPECT_EQ(form.path, c.path) << c.uri;
  }
}

TEST(UriSplit, ShapesAndHostPorts) {
  struct Case {
    const char* text;
    qwb::UriShape shape;
    const char* host;
    const char* port;
    bool has_port;
  };
  using S = qwb::UriShape;
  // A bare "::1" has no brackets to protect it and splits at its last colon into ":" and "1".
  // "a/b:c" counts as a path because its slash comes before the colon, while in "h:80/" the "h" is
  // taken as a scheme.
  const Case cases[] = {
      {"host", S::kAuthority, "host", "", false},
      {"host:80", S::kAuthority, "host", "80", true},
      {"[::1]", S::kAuthority, "[::1]", "", false},
      {"[::1]:", S::kAuthority, "[::1]", "", true},
      {"::1", S::kAuthority, ":", "1", true},
      {"http://h:1/p", S::kAbsolute, "h", "1", true},
      {"http://[2001:db8::7]/", S::kAbsolute, "[2001:db8::7]", "", false},
      {"http://[2001:db8::7]:443", S::kAbsolute, "[2001:db8::7]", "443", true},
      {"http://", S::kAbsolute, "", "", false},
      {"/a:b", S::kAbsolutePath},
      {"a/b:c", S::kAbsolutePath},
      {"h:80/", S::kRelativePath},
      {"http:/", S::kTooShort},
      {"http:/x", S::kNoAuthority},
  };
  for (const Case& c : cases) {
    qwb::UriParts parts = qwb::SplitUri(c.text);
    EXPECT_EQ(parts.shape, c.shape) << c.text;
    // Other shapes carry no authority, and their rows have null host and port pointers.
    if (c.shape != S::kAbsolute && c.shape != S::kAuthority) continue;
    // Called directly, the split has no minimum length: "h:1" gives host "h" and port "1", where
    // the proxy form would keep it whole.
    qwb::HostPort split = qwb::SplitHostPort(parts.authority);
    EXPECT_EQ(split.host, c.host) << c.text;
    EXPECT_EQ(split.port, c.port) << c.text;
    // The flag tells "[::1]:" from "[::1]", since the port is empty in both.
    EXPECT_EQ(split.has_port, c.has_port) << c.text;
  }
}

}  // namespace
