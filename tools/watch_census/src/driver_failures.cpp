/*
 * Turns failing driver codes into explanations for the user and ends the run by throwing RunEnded.
 * testLoginStatus probes the server with a harmless listing command, explains codes 2 and 4 itself
 * and hands every other failure to errorCodeExit, which prints the general code table. Both write
 * through ReportOutput, so the text reaches the console and, once a results name is set, the
 * results file as well.
 */
#include "watch_census/driver_failures.h"

#include "qfn/path.h"

namespace watch_census {

// Returns normally for code 0 only; every other result leaves by exception, so code after the call
// can rely on a listing command having just succeeded. The closing Exit trace is likewise written
// on success alone.
void testLoginStatus(ReportOutput& out, Driver& driver, const std::string& workDirectory) {
  out.Entry("testLoginStatus");
  const std::vector<std::string> arguments = {"enumwatch"};
  out.Trace("testLoginStatus: List cmd to test log in status: %s\n",
            driver.Joined(arguments).c_str());
  // The listing goes to a file to keep it off the console; here only the exit code matters, and
  // the file is not read back.
  const int code =
      driver.executeCommand(arguments, qfn::NativePath(workDirectory + "\\login_test.txt"));
  out.Trace("testLoginStatus: Done testing the login - result: %d\n", code);
  if (code == 0) {
    out.Exit("testLoginStatus");
    return;
  }
  // Code 2 means "no permission" in the table below; on this first command a missing login is the
  // likely cause, hence the specific advice.
  if (code == 2) {
    out.Trace("testLoginStatus: The user probably isnt logged in, it's code 2\n");
    out.Show("\n");
    out.Show("ERROR CONDITION:\n");
    out.Show("\n");
    out.Show("You have probably not logged into a Sarvik Enterprise Management Server yet.\n");
    out.Show("Please execute the command line inteface commmand\n");
    out.Show("\n");
    out.Show("\t\topsctl login ...\n");
    out.Show("\n");
    out.Show(
        "to connect to a server so this tool can be executed. Consult the command line "
        "documentation\n");
    out.Show(
        "regarding the command line options to use, or you can execute \"opsctl login ?\" "
        "for that information\n");
    throw RunEnded{-1};
  }
  if (code == 4) {
    out.Trace("testLoginStatus: The server is probably done. Error code 4\n");
    out.Show("\n");
    out.Show("ERROR CONDITION:\n");
    out.Show("\n");
    out.Show("The server is probably down, you should check that it is online.\n");
    throw RunEnded{-1};
  }
  // Takes the remaining codes, including the driver's timeout and unknown results.
  errorCodeExit(out, code);
}

// Never returns: it ends in a throw, so callers need no return or cleanup branch after it. It
// expects a failing code and does not test for 0, which would be reported as an error too.
void errorCodeExit(ReportOutput& out, int code) {
  out.Show("\n");
  out.Show("ERROR CONDITION:\n");
  out.Show("\n");
  out.Show(
      "An internal error executing the command line interface command (opsctl) has "
      "ocurred. The error code is: %d\n",
      code);
  out.Show("\n");
  out.Show(
      "Please reference the documentation for what these codes mean, but for convenience "
      "here is the list. Look for\n");
  out.Show("\"NOTE\" below for advice about what the problem might be.\n");
  out.Show("\n");
  out.Show("\n");
  static const char* const kLines[] = {
      "\t1\tSyntax Error or Help\t- Indicates that either the help command was given or that "
      "the syntax use was incorrect.\n",
      "\t2\tNo Permission\t\t- Indicates that the user does not have permission to issue the "
      "command.\n",
      "\t\tNOTE: Please make sure that you run the opsctl login command before executing this "
      "update tool\n",
      "\t3\tVersion Mismatch\t- Indicates that the version of the server is not what was "
      "expected.\n",
      "\t4\tCommunication Error \t- Indicates that an error occurred in the communications with "
      "the server.\n",
      "\t5\tTimeout\t\t\t- Indicates that an operation waiting for data did not receive it "
      "within the time it expected it.\n",
      "\t6\tInput Error\t\t- Indicates that the input to the command was not what was "
      "expected.\n",
      "\t7\tServer Exception\t- Indicates that an error occurred on the server that caused the "
      "command to fail.\n",
      "\t8\tCommand Error\t\t- Indicates that an internal error occurred while executing the "
      "command.\n",
      "\t9\tInvalid Object\t\t- Indicates that a specified object does not exist.\n",
      "\t10\tDuplicate Object\t- Indicates that the object being created already exists.\n",
      "\t9-98\tReserved\t\t- Reserved for future use.\n",
      "\t99\tUnknown\t\n",
  };
  for (const char* line : kLines) {
    // ShowText prints the line as it is, without treating it as a format string. Each entry ends
    // in its own newline, so the extra one leaves a blank line between entries.
    out.ShowText(line);
    out.Show("\n");
  }
  out.Show("Exiting ...\n");
  throw RunEnded{-1};
}

}  // namespace watch_census
