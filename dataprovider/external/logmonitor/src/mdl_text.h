// The names and text rules of the MDL text a log-monitor group hands to the engine: the
// library name, the MDL and //APPL names of subnode copies, the path normalisation of file
// patterns, the subnode rewrite, the //SOURCE FILE check and the substitution guard.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace gnxhost::logmonitor {

// Letters, digits, '*', '-' and '_'.
bool IsNameCharacter(char c);

// "<first three letters of the application in lower case>udp.dll", "xdpudp.dll" for none.
std::string LibraryNameFor(const char* application);

// At most 32 characters: without a key the group name; with one, the key's name
// characters first, then the group name.
std::string MdlNameOf(const char* group, const char* subnode_key);

// At most 20 characters: the first three characters of text (after blanks), up to ten
// name characters of the key, then the name characters of text that follow the three.
std::string ApplOf(const char* text, const char* subnode_key);

// Writes the directory part of every //SOURCE FILE REGEX=' pattern with "/" as far as the
// directories exist; drive and UNC prefixes are recognised as text.
void NormaliseSourcePaths(std::string& mdl);

// Puts the subnode's application name after //APPL and mdl_name after //NAME. Unchanged
// when either statement is missing or //NAME comes first.
void RewriteSubnodeNames(std::string& mdl, const char* subnode_key, const std::string& mdl_name);

// Whether the text names a log file to watch.
enum class SourceFileCheck { kFound, kNoStatement, kNoOpeningQuote, kEmptyName };
SourceFileCheck CheckSourceFile(const std::string& mdl);

// The first ${NAME} reference whose value holds a line break or a single quote (a value
// that would add statements to the text or end a quoted one), or none. The values are
// those Utilities::substituteEnvVars would put in.
std::optional<std::string> UnsafeSubstitution(const std::string& text, const char* subnode_type,
                                              const char* subnode_key);

}  // namespace gnxhost::logmonitor
