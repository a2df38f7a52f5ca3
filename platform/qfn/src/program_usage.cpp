/*
 * Gives command-line programs uniform help, usage and failure output. Help goes to stdout with
 * status 0, complaints go to stderr, and the functions return the exit status instead of ending
 * the process.
 */
#include "qfn/program_usage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qfn {

namespace {

// Adds a newline only where the text lacks one; empty text writes nothing.
void Write(FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  if (!text.empty() && text.back() != '\n') std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace

bool IsHelpOption(std::string_view argument) {
  return argument == "--help" || argument == "-help" || argument == "-h" || argument == "-?";
}

int PrintUsage(std::string_view usage) {
  Write(stdout, usage);
  return 0;
}

int UsageError(std::string_view program, std::string_view reason, std::string_view usage) {
  std::string line(program);
  line.append(": ").append(reason);
  Write(stderr, line);
  Write(stderr, usage);
  return kUsageStatus;
}

int UnknownOption(std::string_view program, std::string_view option, std::string_view usage) {
  return UsageError(program, std::string(option) + " is no option of this program", usage);
}

int Failure(std::string_view program, std::string_view reason, int status) {
  std::string line(program);
  line.append(": ").append(reason);
  Write(stderr, line);
  return status;
}

// Returns -1 when there is no argument, so that 0 can mean that help was printed. Only the first
// argument is looked at.
int AnswerNoArguments(std::string_view program, int argc, char** argv, std::string_view usage) {
  if (argc < 2) return -1;
  if (IsHelpOption(argv[1])) return PrintUsage(usage);
  const std::string word = argv[1];
  // An empty argument is fine here: word[0] is then the terminating null, and the message below
  // applies.
  if (word[0] == '-') return UnknownOption(program, word, usage);
  return UsageError(program, word + ": this program takes no argument", usage);
}

std::string FileProblem(const std::string& path, int error) {
  // EINVAL and EISDIR are what the regular-file opens give a directory, FIFO or device.
  if (error == EINVAL || error == EISDIR) return path + ": not a regular file";
  return path + ": " + std::strerror(error);
}

}  // namespace qfn
