// The URI splitter shared by the client and the server.
#include "uri_split.h"

namespace qwb {

// Cuts a URI into views by position alone, without checking the characters of any piece. SplitUri
// finds the shape and the authority, SplitHostPort divides an authority, and SplitProxyForm runs
// both and adds the server's conditions. The results are string_views into the caller's text,
// which must outlive them.
UriParts SplitUri(std::string_view text) {
  UriParts parts;
  size_t slash = text.find('/');
  size_t colon = text.find(':');
  if (slash == std::string_view::npos) {
    parts.authority = text;
    return parts;
  }
  if (colon == std::string_view::npos || colon > slash) {
    parts.shape = UriShape::kAbsolutePath;
    return parts;
  }
  parts.scheme = text.substr(0, colon);
  std::string_view rest = text.substr(colon + 1);
  // The first slash lies after the colon, so rest holds at least that slash and front() has a
  // character to read.
  if (rest.front() != '/') {
    parts.shape = UriShape::kRelativePath;
  } else if (rest.size() < 2) {
    parts.shape = UriShape::kTooShort;
  } else if (rest[1] != '/') {
    parts.shape = UriShape::kNoAuthority;
  } else {
    rest.remove_prefix(2);
    size_t end = rest.find('/');
    parts.shape = UriShape::kAbsolute;
    // Without a path, end is npos: substr then takes the whole rest, and path stays empty.
    parts.authority = rest.substr(0, end);
    if (end != std::string_view::npos) parts.path = rest.substr(end);
  }
  return parts;
}

HostPort SplitHostPort(std::string_view authority) {
  HostPort split{authority, {}, false};
  // i is one past the character examined, so the unsigned count stops at 0 without wrapping. In
  // "[::1]:80" the colon is met at i = 6, giving host "[::1]" and port "80".
  for (size_t i = authority.size(); i > 0; --i) {
    char c = authority[i - 1];
    if (c == ']' || c == ')') break;  // the closing of an IPv6 literal: no port after it
    if (c == ':') {
      split.host = authority.substr(0, i - 1);
      split.port = authority.substr(i);
      split.has_port = true;
      break;
    }
  }
  return split;
}

bool SplitProxyForm(std::string_view uri, ProxyForm* form) {
  UriParts parts = SplitUri(uri);
  // The emptiness test must come before front() and back(), which are undefined on an empty view.
  // On failure the form is left as it was.
  if (parts.shape != UriShape::kAbsolute || parts.scheme.empty() || parts.authority.empty() ||
      parts.path.empty() || parts.authority.front() == ':' || parts.authority.back() == ':')
    return false;
  *form = ProxyForm{parts.scheme, parts.authority, {}, parts.path};
  if (parts.authority.size() > 3) {
    HostPort split = SplitHostPort(parts.authority);
    form->host = split.host;
    form->port = split.port;
  }
  return true;
}

}  // namespace qwb
