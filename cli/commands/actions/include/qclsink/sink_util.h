// What the event-destination commands share, compiled into each of them: the destination
// record's limits, the option values, the property words and their look-up, the host
// entries, the list joins and the console messages.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qcltask/hub.h"
#include "qcltask/options.h"

namespace qcl::sink {

using task::Property;

// The hub's table of event destinations and the limits of its record.
inline constexpr const char* kTable = "Y7SRV.EVNTSERVER";
inline constexpr long kHighestId = 999;
inline constexpr size_t kNameLimit = 64;
inline constexpr size_t kMostHosts = 8;
inline constexpr size_t kMostDefaults = 5;

// The number of the leading decimal digits of text, 0 when there are none; a number past
// the ids' range reads as kHighestId + 1.
long ReadId(std::string_view text);

// The value of the last of the options (any case) from index 2 on: the word after it. An
// option as the last word has the empty value. False when none is given.
bool LastOptionValue(int argc, char* const* argv, std::initializer_list<const char*> names,
                     std::string* value);
// Whether one of the options (any case) is given from index 2 on.
bool HasOption(int argc, char* const* argv, std::initializer_list<const char*> names);

// The words after the first of the options (any case) from index 2 to the last but one, up
// to the next word beginning with '-'; none when no such option is given.
std::vector<std::string> CollectOptionValues(int argc, char* const* argv,
                                             std::initializer_list<const char*> names);

// Splits each word at '=' into properties: the name is the first run of other characters,
// the value the next one (empty when none). A word with no name, or a name that is no
// property name, stops the split with that word or name in *offending.
enum class Split { kDone, kMalformed, kUnknown };
Split ParseProperties(const std::vector<std::string>& words, std::vector<Property>* properties,
                      std::string* offending);

// Where a property stands among the parsed ones.
enum class Found {
  kAbsent,  // neither name is given
  kOne,     // given once, *index
  kEmpty,   // given with an empty value that is not allowed, *index (the search stops)
  kTwice,   // given again, *index at the second
};
Found FindProperty(const char* first, const char* second, const std::vector<Property>& properties,
                   bool emptyAllowed, size_t* index);

// Whether the host entry's port is valid: none, exactly "0", or leading digits that read
// as 1 to 65535.
bool ValidHost(std::string_view entry);
// The host before the first ':' (after leading ones) and the port after it up to the next
// ':', "0" when there is none or it is empty.
struct HostAndPort {
  std::string host;
  std::string port;
};
HostAndPort ParseHostAndPort(std::string_view entry);

// Whether a type is "T", "M" or "W" (exact case); whether a default mark is one of the
// single characters Y, y, N and n.
bool ValidType(std::string_view type);
bool ValidDefault(std::string_view mark);

// Positions of a list of hosts or ports; an absent one has no entry.
using Entries = std::vector<std::optional<std::string>>;

// The present entries, in order, separated by delimiter; none when no entry is present.
std::optional<std::string> JoinPresent(const Entries& entries, char delimiter);
// The texts joined by separator.
std::string Join(const std::vector<std::string>& texts, std::string_view separator);
// The text split at commas into at most kMostHosts entries (later ones dropped); an empty
// text has none.
Entries SplitStored(std::string_view text);

// The parameter texts of the commands' messages, by their index in a run's texts.
enum Parameter { kIdText, kNameText, kHubText, kValueText, kOtherText };

// The message codes the commands share: a failed hub request, a value that cannot be sent.
inline constexpr int kHubFailure = 99;
// Whether a statement's reply is a failure: no answer, an exception, or not sent.
inline bool Failed(task::Reply reply) {
  return reply == task::Reply::kFailed || reply == task::Reply::kException ||
         reply == task::Reply::kTooLong;
}

// Prints the catalogue's message with its parameters, a line feed after it when asked.
void ShowMessage(const char* messageId, const char* catalogue,
                 const std::vector<std::string>& parameters, bool newline);

}  // namespace qcl::sink
