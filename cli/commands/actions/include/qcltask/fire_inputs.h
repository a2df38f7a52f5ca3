// The inputs of a stored command text: words holding '&' name an input whose value is
// typed by the user or given on the command line.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qcl::task {

// The most characters a typed value takes.
inline constexpr size_t kTypedValueLimit = 511;

// The number of '&' characters in the text.
size_t CountInputs(const std::string& text);

// The text split at spaces; runs of spaces give no empty word.
std::vector<std::string> CommandWords(const std::string& text);

// The input's name in a word holding '&': after the first '&' up to the next double
// quote, or to the end of the word.
std::string InputName(const std::string& word);

// The word with its input replaced by value: the text before the '&', the value, and from
// the double quote after the '&' on, when there is one.
std::string ReplaceInput(const std::string& word, const std::string& value);

enum class Completion { kDone, kInputEnded, kTooLong };

// The words, each one holding '&' rebuilt with the next value that valueFor gives for its
// input's name, joined by single spaces into *command; kInputEnded when valueFor gives
// none, kTooLong once the text grows past limit bytes.
Completion CompleteCommand(
    const std::string& text,
    const std::function<std::optional<std::string>(const std::string&)>& valueFor, size_t limit,
    std::string* command);

// A value typed on the console, one character at a time until a carriage return or line
// feed (dropped) or kTypedValueLimit characters; a backspace takes back the last one (none
// when nothing was taken). Once the limit is reached the rest of the line is dropped, so
// that it is not taken as the next value. next gives each character, -1 at the end of
// input; none at the end of input.
std::optional<std::string> ReadTypedValue(const std::function<int()>& next);

}  // namespace qcl::task
