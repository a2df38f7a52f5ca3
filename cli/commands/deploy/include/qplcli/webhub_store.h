// The portal server's data sources as setupwebhub reads and changes them: numbered slots
// DSUSERn named by the slot list QPS_ODBC_DSN_LIST, each holding one enciphered connection
// text of key=value pairs, kept both as lines of qpsrzd.ini and as values of the portal
// server's Environment registry key. The texts here are all clear; enciphering is the
// caller's (encryptString, decryptString).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qplcli::webhub {

inline constexpr const char* kCatalogue = "qclsetupwebhubErr.xml";
inline constexpr const char* kSlotListKey = "QPS_ODBC_DSN_LIST";
inline constexpr const char* kSlotPrefix = "DSUSER";
inline constexpr const char* kEnvironmentKey =
    "SOFTWARE\\Quendal\\QPS\\CINDRAX\\QPSSRV\\Environment";

// qpsrzd.ini is read up to kFileLimit bytes with lines of at most kLineLimit bytes; a
// longer file or line makes it unreadable. Registry values are read into kValueLimit bytes.
inline constexpr size_t kFileLimit = size_t(1) << 20;
inline constexpr size_t kLineLimit = 4096;
inline constexpr uint32_t kValueLimit = 1024;
// A new qpsrzd.ini is the owner's only; an existing one keeps its mode.
inline constexpr mode_t kNewFileMode = 0600;

// --- qpsrzd.ini -------------------------------------------------------------------------

// base\CINDRAX\qpsrzd.ini in its native form (qfn::NativePath); the base is -d when not
// empty, else QUENDAL_HOME. None without either.
std::optional<std::string> ConfigFilePath(std::string_view base);

// The file's lines: split at every CR and LF, empty lines dropped.
std::vector<std::string> SplitLines(std::string_view text);
// The lines as written back: each followed by CR LF.
std::string JoinLines(const std::vector<std::string>& lines);

// Splits at the first "=" that is not the text's first character: true with the key and
// the value; false (key unchanged, value empty) for a text without such a "=".
bool SplitKeyValue(std::string_view text, std::string* key, std::string* value);

// The first key line (not a comment, "#" first; a non-empty key and a non-empty value)
// whose key is key, compared exactly: its index and value.
std::optional<size_t> FindKeyLine(const std::vector<std::string>& lines, std::string_view key,
                                  std::string* value);

// The file's text: a regular file of at most kFileLimit bytes whose lines are at most
// kLineLimit bytes. None when it cannot be read, is empty or is too long.
std::optional<std::string> ReadConfigFile(const std::string& path);
// Replaces the file whole with the lines (ReplaceFile), keeping an existing file's mode.
// 0, or the errno of the failed step.
int WriteConfigFile(const std::string& path, const std::vector<std::string>& lines);

// --- slots -------------------------------------------------------------------------------

// The words of a slot list (runs of blanks separate).
std::vector<std::string> SlotListWords(std::string_view list);
// Whether the word names a slot: at least seven characters, "DSUSER" first.
bool IsSlotName(std::string_view word);
// The number the rest of a slot name begins with; 0 when it begins with no digit. Numbers
// too long to count stay above any slot that can be free.
long SlotNumber(std::string_view slot);
// The next free slot after a used slot: 0 for a slot without a number; one up for the
// slot equal to it, or -1 when the slot list does not name that one; else unchanged. Below
// 1 no slot is free.
long NextFreeSlot(std::string_view slot, long next, const std::vector<std::string>& listWords);
// "DSUSER" and the number.
std::string SlotName(long number);

// --- connection texts and properties -------------------------------------------------------

// A property of the command line: well formed when its pieces between "=" characters
// (empty ones dropped) are a key and a value, or a key alone and the word does not begin
// with "=" (key=, asking for the pair's removal). The value is all after the first "=",
// so that a cipher tag's padding stays with it.
struct Property {
  std::string word;
  std::string key;
  std::string value;
};
std::optional<Property> ReadProperty(std::string_view word);
// Whether a data source name or property can go into a connection text: no ";" (the pair
// separator) and no control character.
bool FitsConnectionText(std::string_view text);

// The pieces of a text between separator characters, empty ones dropped.
std::vector<std::string> Pieces(std::string_view text, char separator);
// The connection text's pairs: its pieces between ";".
std::vector<std::string> Pairs(std::string_view text);
// Whether the text has the pair DSN=name (both compared exactly).
bool MatchesDataSource(std::string_view text, std::string_view name);

// The properties as shown: those with a value joined by ";", PWD's value as "*"; " " when
// there is none.
std::string PropertiesText(const std::vector<Property>& properties);
// A new entry's text: "DSN=" and the name, then ";" and each property with a value.
std::string NewConnectionText(std::string_view name, const std::vector<Property>& properties);

// Merges the properties into a matching entry (neither remove nor view): a pair whose key
// a property of another value names takes that property, or goes when the property has
// no value; properties with a value whose key no pair has are appended.
struct MergeOutcome {
  bool matched = false;
  bool changed = false;
};
MergeOutcome Merge(std::string* text, std::string_view name,
                   const std::vector<Property>& properties, bool remove, bool view);

}  // namespace qplcli::webhub
