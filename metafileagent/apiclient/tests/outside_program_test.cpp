// End to end: a C program that links only the shared library runs a provider session
// and a request loop against the stand-in; the requests it sent equal the golden ones.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "api_double.h"

namespace {

using qavtest::Answer;
using qavtest::ApiDouble;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(OutsideProgram, ProviderSessionAndRequestLoopSendTheGoldenRequests) {
  ApiDouble server;
  std::vector<Answer> answers;
  for (const std::string& line : lines_of(qavtest::api_fixture("provider_replies.txt"))) {
    answers.push_back({Answer::Kind::kReply, line, 1});
  }
  server.script(answers);
  const char* program = std::getenv("QAVCLIENT_OUTSIDE_PROGRAM");
  ASSERT_NE(program, nullptr);
  std::string port = std::to_string(server.port());
  pid_t child = ::fork();
  if (child == 0) {
    ::setenv("QAVP_API_DPAPI_PORT", port.c_str(), 1);
    ::execl(program, program, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(server.requests(), lines_of(qavtest::api_fixture("provider_requests.txt")));
}

}  // namespace
