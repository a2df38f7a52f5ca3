// Helpers that keep outside text and secrets in their place.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qfn {

// The text as one POSIX shell word: single-quoted, an embedded single quote written as '\''.
std::string ShellQuote(std::string_view text);
// The text for a place inside a single-quoted shell word: each single quote written '\''.
std::string ShellQuoteWithinSingle(std::string_view text);
// The text for a place inside a double-quoted shell word: '$', '`', '"' and '\' escaped
// with a backslash, so that nothing of it is expanded or ends the word.
std::string ShellQuoteWithinDouble(std::string_view text);

// A table, column or index name for an SQL text, or none when the name cannot be written
// safely: empty, holding a NUL or another control character, or longer than maxLength
// (0: no limit). With a quote character the name is enclosed in it and an embedded quote
// is doubled, so that no name can end the identifier early. With a blank quote character
// the database takes names bare, and only names of letters, digits, '_', '$', '#' and '@'
// not beginning with a digit are written.
std::optional<std::string> SqlIdentifier(std::string_view name, char quote, size_t maxLength = 0);
// A value for an SQL text as a string literal: enclosed in single quotes, an embedded
// single quote doubled; none when it holds a NUL or another control character, which
// could end or bend the statement in the database's own reading.
std::optional<std::string> SqlLiteral(std::string_view value);

// What trace and logs show instead of a secret: a fixed mask that tells neither content
// nor length ("" for an empty or missing secret, so that "none given" stays visible).
std::string MaskSecret(std::string_view secret);
// Overwrites the whole storage of a text that held a secret (the bytes past its end that
// earlier, longer contents left there included) so that it is freed or reused clean; the
// text is then empty. The compiler cannot drop the overwrite as a dead store.
void WipeSecret(std::string* text);
// The same for a wide text (UTF-16 as the cipher library takes it).
void WipeSecret(std::u16string* text);

// Whether the text is a secret as the cipher service writes it: "{", a cipher name (DES,
// AES128, AES256), ":", a key source (keyfile, fixed, none), ":", a data type (a, b, e),
// "}", then the cipher text in Base64 (non-empty, whole groups of four, "=" only as the
// padding of the last group).
bool IsCipherTag(std::string_view text);

// The one decision of the suite on what is secret: a setting whose name holds PASSWORD,
// PASSWD, PASSPHRASE, PSWD, PWD, SECRET, TOKEN, KEY, CRED, COMMUNITY or LOGONID in any case,
// whose last part (after its last character that is no letter or digit) ends with PASS or
// PW or is AUTH ("DB_PASS", "storepass", "AGENTPW", "CIM_AUTH"), or one that the process
// noted as stored enciphered (NoteEnciphered), whatever its name.
bool IsSecretName(std::string_view name);
// Notes that the setting of this name is stored enciphered: its value is secret, and it
// stays out of children's environments unless their command names it.
void NoteEnciphered(std::string_view name);
bool IsNotedEnciphered(std::string_view name);

// A command text with the value of every "NAME=value" entry whose NAME is secret replaced
// by the mask, from the '=' to the value's end: blanks after the '=' are skipped (unless an
// entry of its own follows), and quoted runs ('...', "...", doubled quotes), groups in
// parentheses or braces and backslash escapes are part of the value wherever they stand in
// it, to their close (the end of the text when they have none). A value ends at the first
// blank or ']' outside them; inside brackets ("[NAME=a b]") or braces ("{ NAME=a b }") at the
// entry's closing one; in an entry quoted whole ("NAME=a b") at the entry's closing quote.
// Names stand after a blank, a bracket, a brace, an '=' or the ';' of ODBC-style entries
// ("UID=u;PWD=p"). A value that begins with a bracket ends at its closing one. The forms
// that carry a password without a secret name are masked too: the value of an option "-p"
// (written on to it, or the next word), the next word after a long option of a secret name
// ("--pass x", "-storepass x"), the password of "user/password@database" and of a URL's
// user information ("scheme://user:password@host"). A text in the cipher service's form
// (IsCipherTag) is masked wherever it stands, whatever name it has.
std::string MaskSecretEntries(std::string_view text, std::string_view mask);
// Whether MaskSecretEntries would mask anything of the text, whatever the mask (a secret
// that reads like the mask included): a text to be kept in the clear must not.
bool HoldsSecret(std::string_view text);
// The text with every occurrence of each non-empty value replaced by the mask, longest
// values first, for texts into which secret values were substituted.
std::string MaskSecretValues(std::string_view text, std::vector<std::string> values,
                             std::string_view mask);

// The text with the value of every URL query parameter whose name is secret masked, for
// traces of HTTP requests: the query after the first '?' of a request target or request
// line, up to a blank or a '#' (with whole_is_query the whole text is the query). Names are
// compared URL-decoded; the rest stays as it was.
std::string MaskSecretQuery(std::string_view text, bool whole_is_query = false);

// Whether the command text names the variable: the name as a whole word, not part of a
// longer name of letters, digits and '_'.
bool CommandNames(std::string_view command, std::string_view name);

// Whether the text may name an agent instance: at most 64 of [A-Za-z0-9_-], the empty name
// included. Instance names become part of file, service and registry names after a "_".
bool IsInstanceName(std::string_view instance);

}  // namespace qfn
