// Message texts of dp_ShowMessage and the verbose log.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "qavclient/qavclient.h"

namespace {

// Checks the texts dp_ShowMessage gives for a number, with and without a caller's buffer, and the
// lines the library writes to its verbose log. The log test makes a few calls, one of them
// failing, and then searches the file for their exit lines.
TEST(Messages, TextsByNumberAndBufferSize) {
  struct Case {
    int number;
    int size;
    const char* expected;
  };
  // 15 and 99 are in range but have no text, so only the number is shown; 100 and -1 are outside
  // and give "xx". The full text of 0 has 40 characters, so a size of 40 keeps 39 and the
  // terminator.
  const Case cases[] = {
      {0, 100, "QAVPA00I Function completed successfully"},
      {42, 100, "QAVPA42E Input buffer storage was not allocated by dp_AllocateBuffer API"},
      {15, 100, "QAVPA15 "},
      {99, 100, "QAVPA99 "},
      {100, 100, "QAVPAxx Invalid message code"},
      {-1, 100, "QAVPAxx Invalid message code"},
      {2, 100, "QAVPA02E Input parameter is invalid #"},   // no parameter: "#" stays
      {0, 9, "QAVPA00I"},                                  // cut to size minus one
      {0, 40, "QAVPA00I Function completed successfull"},  // text as long as the buffer
  };
  for (const Case& c : cases) {
    char buffer[100];
    // With no zero byte in the buffer beforehand, the terminator can only come from the call.
    std::memset(buffer, '@', sizeof buffer);
    EXPECT_EQ(dp_ShowMessage(c.number, buffer, c.size), 0);
    EXPECT_EQ(std::string(buffer), c.expected) << c.number << " in " << c.size;
  }
  char one[2] = {'@', '\0'};
  dp_ShowMessage(0, one, 1);
  EXPECT_EQ(one[0], '@') << "a buffer of one byte is left alone";
}

TEST(Messages, WithoutBufferTheTextIsPrinted) {
  testing::internal::CaptureStdout();
  dp_ShowMessage(150, nullptr, 0);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("QAVPAxx Invalid message code\n"), std::string::npos) << printed;
}

TEST(Messages, VerboseLogGoesToTheNamedFile) {
  int status = -1;
  DP_API_Handle* handle = dp_AllocateHandle(&status);
  ASSERT_NE(handle, nullptr);
  char* user = nullptr;
  EXPECT_EQ(dp_AllocateBuffer(handle, &user, 0, &status), 1);
  // Refused on purpose, for the log line with status 40.
  EXPECT_EQ(dp_FreeBuffer(nullptr, &status), 0);
  dp_WriteVerboseMessage("a line of the caller");
  dp_FreeHandle(handle, &status);
  // The process is still running, so the lines must have reached the file without waiting for its
  // exit.
  std::ifstream log("qavclient_trace.log");  // QAVP_API_VERBOSE=Y>qavclient_trace.log
  ASSERT_TRUE(log) << "the verbose file was not written";
  std::stringstream text;
  text << log.rdbuf();
  const std::string written = text.str();
  for (const char* line :
       {" ***** QAVP API Verbose Output *****\n", " >>>>> dp_AllocateHandle exit. Status 0\n",
        " >>>>> dp_AllocateBuffer exit. Status 0\n", " >>>>> dp_FreeBuffer exit. Status 40\n",
        "        a line of the caller\n"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line << "in:\n" << written;
  }
}

}  // namespace
