// Taking a URI apart: the one splitter of the client (what it is asked to fetch) and the
// server (a request line in proxy form). Both read "scheme://authority/path" and split
// the authority into host and port the same way; each applies its own rules on top.
#pragma once

#include <string_view>

namespace qwb {

// How a text stands against the form "scheme://authority[/path]".
enum class UriShape {
  kAbsolute,      // "scheme://authority" with or without a path
  kAuthority,     // no "/" at all: the whole text is an authority
  kAbsolutePath,  // a "/" with no ":" before it
  kRelativePath,  // "scheme:" not followed by "/"
  kTooShort,      // "scheme:/" and nothing more
  kNoAuthority,   // "scheme:/x": the second "/" is missing
};

struct UriParts {
  UriShape shape = UriShape::kAuthority;
  std::string_view scheme;     // the text before the first ":", when it comes before any "/"
  std::string_view authority;  // up to the "/" that starts the path
  std::string_view path;       // from that "/" on; empty when none follows the authority
};

// Splits text at the first ":" (when it comes before the first "/") and the "//" after it.
UriParts SplitUri(std::string_view text);

struct HostPort {
  std::string_view host;
  std::string_view port;  // the text after the ":"; empty also for "host:"
  bool has_port = false;
};

// Splits an authority at its last ":" outside an IPv6 literal: "[::1]:80" and "[::1]"
// (or with parentheses, "(::1)") keep the literal whole as the host.
HostPort SplitHostPort(std::string_view authority);

// The server's proxy form of a request URI, "scheme://host[:port]/path".
struct ProxyForm {
  std::string_view scheme;
  std::string_view host;
  std::string_view port;  // empty when the authority names none
  std::string_view path;
};

// Whether a request URI is in proxy form: a scheme, a non-empty authority that neither
// begins nor ends with ":", and a path. Only an authority longer than three characters
// is searched for a port.
bool SplitProxyForm(std::string_view uri, ProxyForm* form);

}  // namespace qwb
