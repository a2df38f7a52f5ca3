// User values in statements for the hub, and statements carried as CDATA.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qcl {

// A user value as a hub literal: quoted as an SQL literal, then '&', '<' and '>' written
// as character references, since the statement travels inside XML; for a statement that
// goes as CDATA (inCdata) the literal stays as it is. None for a value with a NUL or
// another control character.
std::optional<std::string> HubLiteral(std::string_view value, bool inCdata);

// A user value as the hub's double-quoted text ("..."), an embedded double quote doubled;
// '&', '<' and '>' as character references unless the statement goes as CDATA. None for a
// value that is not UTF-8 or holds a NUL or a control character other than tab, line feed
// and carriage return, which no XML body can carry.
std::optional<std::string> HubText(std::string_view value, bool inCdata);

// A text for a place in a hub LIKE pattern where it must match only itself (a host name
// between "<NM>" and "</NM>"). The hub's patterns read "*" (any run) and "?" (any one
// character) as wildcards and have no escape for them, so a text holding either is none:
// it would match other texts. Every other character, "%" and "_" included, matches itself.
std::optional<std::string> LikeText(std::string_view text);

// The text as CDATA: each "]]>" inside it split across two sections, so that no text can
// end a section early, and each carriage return written between two sections as "&#13;",
// since a parser reads one inside a section as a line feed.
std::string CdataSection(std::string_view text);

}  // namespace qcl
