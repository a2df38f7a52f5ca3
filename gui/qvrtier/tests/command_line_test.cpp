/*
 * Runs the parser over a table of argument lists and compares the resulting settings and the
 * printed help with what each row expects. The help goes to a memory stream, so its exact text can
 * be checked.
 */
#include "qvrtier/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const std::string kHelp = "  Options:  \n  -o  Output name for Vantor File\n";

TEST(BuildLevelCommandLineTest, SwitchesInEitherCaseOthersIgnored) {
  // Only the letter after the dash selects a switch, so "-colour" counts as -c. A name set apart
  // from its -o is a plain word and leaves the output name empty.
  struct Case {
    std::vector<const char*> arguments;
    bool outputMode;
    std::string outputName;
    bool startInParent;
    std::string help;
  } cases[] = {
      {{}, false, "", false, ""},
      {{"-oout.txt"}, true, "out.txt", false, ""},
      {{"-Olevels.txt", "-C"}, true, "levels.txt", true, ""},
      {{"-c"}, false, "", true, ""},
      {{"-o"}, true, "", false, ""},
      {{"-o", "out.txt"}, true, "", false, ""},
      {{"-ofirst.txt", "-osecond.txt"}, true, "second.txt", false, ""},
      {{"-?", "-oout.txt"}, true, "out.txt", false, kHelp},
      {{"-?", "-?"}, false, "", false, kHelp + kHelp},
      {{"o", "c", "/c", "-x", "-", "--", "?"}, false, "", false, ""},
      {{"-colour"}, false, "", true, ""},
  };
  for (const Case& c : cases) {
    // Parse starts at index 1, so the program's name has to fill index 0.
    std::vector<const char*> argv = {"qvrtier"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* help = open_memstream(&text, &size);
    ASSERT_NE(help, nullptr);
    qvrtier::CBuildLevelCommandLine commandLine;
    commandLine.Parse(static_cast<int>(argv.size()), argv.data(), help);
    // Closing flushes the stream and settles text and size, so they are read only afterwards; the
    // buffer is then the caller's to free.
    std::fclose(help);
    const std::string printed(text, size);
    std::free(text);
    const std::string name = c.arguments.empty() ? "(none)" : c.arguments.front();
    EXPECT_EQ(commandLine.outputMode(), c.outputMode) << name;
    EXPECT_EQ(commandLine.outputName(), c.outputName) << name;
    EXPECT_EQ(commandLine.startInParent(), c.startInParent) << name;
    EXPECT_EQ(printed, c.help) << name;
  }
}

}  // namespace
