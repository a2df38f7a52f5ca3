// The shipped validation files' verdict on a command line: validate <driver> <command>
// [options...]; the exit status is inputValidation's result, its text goes to stdout.
#include <cstdio>
#include <cstdlib>

#include "qclcore/validation.h"

int main(int argc, char** argv) {
  char* text = nullptr;
  const int result = inputValidation(argc, argv, &text);
  std::printf("%s\n", text != nullptr ? text : "");
  std::free(text);
  return result;
}
