// What the agent configuration commands share: property words into a configuration stream
// or the metafile agent's fields, the scrambled form of password values, the stream as a
// hub literal, the masked trace of a command line, and a reported configuration as the
// text that showprobe shows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qplcli {

// The deploy request's CONTEXT holds at most this many characters: a longer stream is
// refused, never cut.
inline constexpr size_t kContextLimit = 3072;

// One property word split at "=": leading "=" characters are skipped, the name ends at
// the next "=", and the value is the text between that "=" and a further one.
struct PropertyWord {
  std::string name;
  std::string value;
  bool hasValue = false;
};
PropertyWord SplitPropertyWord(std::string_view word);

// Whether the entry's value travels scrambled: its name holds "password" (any case), or
// it is "snmp_community" of the product dq.
bool IsPasswordEntry(std::string_view product, std::string_view entry);

// A value in the deploy layer's exchange form, "{DES:none:a}" and the cipher text, under
// the setting QPL_DEPLOY_KEY (eight characters); false without the key or when the
// cipher service fails.
bool ScrambleForDeploy(std::string_view clear, std::string* scrambled);

// The standard request's stream: one instance named by INSTANCE and a new section for
// every section.entry word, in order. 0 and the stream; otherwise the result and the
// message request: 018E, 019E, 015E (6), a cipher failure "099E@S" (8), a stream over
// kContextLimit "099E@S" (6).
struct ConfigOutcome {
  int result = 0;
  std::string message;
};
ConfigOutcome BuildConfigStream(const std::vector<const char*>& words, std::string_view product,
                                std::string* stream);

// The metafile agent's properties ZJ.CONFIG, ZJ.SCRIPT and ZJ.RESTART. Every word is
// looked at; the last malformed or unknown one gives 013E (6); then no ZJ.CONFIG 011E,
// a ZJ.RESTART other than Y or N 012E (6); no word at all 011E.
struct MetafileFields {
  std::optional<std::string> config, script, restart;
};
ConfigOutcome ReadMetafileProperties(const std::vector<const char*>& words, MetafileFields* fields);

// The deploy-table statement's conditions from the property words. Standard: " AND
// CONTEXT = " and the stream (nothing without words). Metafile: " AND ZJCONFIG = ", " AND
// ZJSCRIPT = " when given, and " AND CONTEXT = 'RESTART=Y|N'" with ZJ.RESTART or, without
// it, restartDefault when there is one. A value that cannot be a literal: "099E@S" (6).
ConfigOutcome StandardConditions(const std::vector<const char*>& words, std::string_view product,
                                 std::string* conditions);
ConfigOutcome MetafileConditions(const std::vector<const char*>& words,
                                 const std::optional<std::string>& restartDefault,
                                 std::string* conditions);

// A text as a hub literal whose tabs and line breaks (those of a stream) stay; none for
// any other control character.
std::optional<std::string> ContextLiteral(std::string_view text);

// Traces the command line, each word whose name is a secret's shown as obscured.
void TraceArguments(int argc, char** argv);

// The configuration that GETCONFIG reports, as shown: "\n  INSTANCE=" and the first
// instance's name, then "\n  section.entry=value" for every entry of every section but
// "basic" of every instance; secret-named entries and values in a cipher's form masked.
// False for a text that is no stream, an instance without sections or an entry without
// its value.
bool ConfigurationText(std::string_view context, std::string* text);

}  // namespace qplcli
