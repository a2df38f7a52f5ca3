// How every program of the suite answers its command line's first word: the help option
// (--help, -h, -? or the program's own) prints the usage on standard output and ends with
// 0, before anything starts; an option the program does not know, or an argument it
// cannot take, says so in one line on standard error followed by the usage, and ends
// with 2. A failure after that is one line "program: reason" on standard error and a
// nonzero status.
#pragma once

#include <string>
#include <string_view>

namespace qfn {

inline constexpr int kUsageStatus = 2;

// --help, -help, -h or -?.
bool IsHelpOption(std::string_view argument);

// The usage on standard output; 0, the status of a help request.
int PrintUsage(std::string_view usage);

// "program: reason" and the usage on standard error; kUsageStatus.
int UsageError(std::string_view program, std::string_view reason, std::string_view usage);

// UsageError for an option the program does not know.
int UnknownOption(std::string_view program, std::string_view option, std::string_view usage);

// "program: reason" on standard error; 1, or the status given.
int Failure(std::string_view program, std::string_view reason, int status = 1);

// The command line of a program that takes no argument: the answer to the first one (the
// usage for a help option, else a refusal), or -1 when there is none and the program runs.
int AnswerNoArguments(std::string_view program, int argc, char** argv, std::string_view usage);

// "path: what errno says" for a file that could not be opened or read, a directory or
// other file that is not a regular one named "not a regular file".
std::string FileProblem(const std::string& path, int error);

}  // namespace qfn
