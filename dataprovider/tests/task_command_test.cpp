// Task command lines: values found between their delimiters (nesting, overlap, missing
// delimiters), quoted as the parameter asks and put in place of the parameter's name; and
// a quoted value that reaches a /bin/sh script as one argument through the child starter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost_commands/child_process.h"
#include "gnxhost_runtime/task_element.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"

namespace gnxhost {
namespace {

struct Param {
  const char* name;
  const char* default_value;
  const char* quote_type;
  const char* start;
  const char* end;
  const char* overlap;
};

std::unique_ptr<TaskElement> task(const char* command_template, std::vector<Param> params) {
  auto t = std::make_unique<TaskElement>("Friendly", "T", command_template);
  for (const Param& p : params)
    t->addTaskParameter(std::make_unique<TaskParameter>(p.name, p.default_value, p.quote_type,
                                                        p.start, p.end, p.overlap));
  return t;
}

constexpr const char* kMalformed = "<malformed>";

TEST(TaskCommand, ValuesBetweenDelimiters) {
  struct Case {
    const char* what;
    const char* command_template;
    std::vector<Param> params;
    const char* command;
    const char* line;
  } cases[] = {
      {"no parameters: the template", "net start x", {}, "anything", "net start x"},
      {"blank delimiters, missing end",
       "net start $NAME$",
       {{"$NAME$", nullptr, nullptr, " ", " ", nullptr}},
       "srv spooler",
       "net start \"spooler\""},
      {"quote false, default, no blank",
       "net start $NAME$",
       {{"$NAME$", "x", "false", " ", " ", nullptr}},
       "SRV",
       kMalformed},
      {"quote false, default for an empty value",
       "net start $NAME$",
       {{"$NAME$", "x", "false", " ", " ", nullptr}},
       "SRV  ",
       "net start x"},
      {"default wrapped when quoting",
       "run $A$",
       {{"$A$", "d v", nullptr, "[", "]", nullptr}},
       "T []",
       "run \"d v\""},
      {"<EMPTY_STRING> default",
       "run $A$ end",
       {{"$A$", "<EMPTY_STRING>", nullptr, "[", "]", nullptr}},
       "T []",
       "run  end"},
      {"nesting",
       "x $A$",
       {{"$A$", nullptr, "false", "(", ")", nullptr}},
       "T (a (b) c)",
       "x a (b) c"},
      {"overlap: the end blank starts the next",
       "x $A$ $B$",
       {{"$A$", nullptr, "false", " ", " ", nullptr}, {"$B$", nullptr, "false", " ", " ", nullptr}},
       "T a b",
       "x a b"},
      {"no overlap: searched after the end blank",
       "x $A$ $B$",
       {{"$A$", nullptr, "false", " ", " ", nullptr}, {"$B$", nullptr, "false", " ", " ", "false"}},
       "T a b",
       kMalformed},
      {"no overlap with room",
       "x $A$ $B$",
       {{"$A$", nullptr, "false", "[", "]", nullptr}, {"$B$", nullptr, "false", "[", "]", "false"}},
       "T [a][b]",
       "x a b"},
      {"multi-character delimiters do not nest",
       "x $A$",
       {{"$A$", nullptr, "false", "<<", ">>", nullptr}},
       "T <<a<<b>>c>>",
       "x a<<b"},
      {"same single delimiters do not nest",
       "x $A$",
       {{"$A$", nullptr, "false", "'", "'", nullptr}},
       "T 'a'b'",
       "x a"},
      {"missing end runs to the end",
       "x $A$",
       {{"$A$", nullptr, "false", "[", "]", nullptr}},
       "T [a b",
       "x a b"},
      {"missing end: later parameters are malformed",
       "x $A$ $B$",
       {{"$A$", nullptr, "false", "[", "]", nullptr}, {"$B$", nullptr, "false", "[", "]", nullptr}},
       "T [a b",
       kMalformed},
      {"every occurrence, value holding the name",
       "$A$ and $A$",
       {{"$A$", nullptr, "false", "[", "]", nullptr}},
       "T [x$A$y]",
       "x$A$y and x$A$y"},
      {"four double quotes count as empty",
       "x $A$.",
       {{"$A$", nullptr, "false", "[", "]", nullptr}},
       "T [\"\"\"\"]",
       "x ."},
      {"quote true: two double quotes give an empty quoted value",
       "x $A$",
       {{"$A$", nullptr, "true", "[", "]", nullptr}},
       "T [\"\"]",
       "x \"\""},
      {"quote true: double quotes escaped",
       "x $A$",
       {{"$A$", nullptr, "true", "[", "]", nullptr}},
       "T [say \"hi\"]",
       "x \"say \\\"hi\\\"\""},
      {"quote true: a lone backslash is kept",
       "x $A$",
       {{"$A$", nullptr, "true", "[", "]", nullptr}},
       "T [C:\\dir\\\"q]",
       "x \"C:\\dir\\\\\\\"q\""},
      {"quote true: a closing backslash cannot eat the quote",
       "x $A$ y",
       {{"$A$", nullptr, "true", "[", "]", nullptr}},
       "T [dir\\]",
       "x \"dir\\\\\" y"},
      {"doublequote: every backslash and quote",
       "x $A$",
       {{"$A$", nullptr, "doublequote", "[", "]", nullptr}},
       "T [a\\b\"c]",
       "x \"a\\\\b\\\"c\""},
      {"doublequote: two double quotes escaped",
       "x $A$",
       {{"$A$", nullptr, "doublequote", "[", "]", nullptr}},
       "T [\"\"]",
       "x \"\\\"\\\"\""},
  };
  for (const Case& c : cases) {
    std::optional<std::string> line = task(c.command_template, c.params)->getTaskCommand(c.command);
    EXPECT_EQ(line.value_or(kMalformed), c.line) << c.what;
  }
}

TEST(TaskCommand, MissingDelimitersAreTraced) {
  qtest::TraceCapture trace("ALL");
  auto t = task("x $A$", {{"$A$", nullptr, "false", "[", "]", nullptr}});
  EXPECT_TRUE(t->getTaskCommand("T [a").has_value());
  EXPECT_TRUE(trace.Has("Task parameter delimiter ] not found in 'T [a'")) << trace.Text();
  EXPECT_FALSE(t->getTaskCommand("T a").has_value());
  EXPECT_TRUE(trace.Has("MALFORMED TASK COMMAND OF 'T a' expected more parameters."))
      << trace.Text();
}

TEST(TaskCommand, ConcurrentBuildsKeepTheirOwnValues) {
  auto t = task("x $A$", {{"$A$", "none", "false", "[", "]", nullptr}});
  std::vector<std::thread> threads;
  for (int n = 0; n < 8; ++n) {
    threads.emplace_back([&t, n] {
      for (int i = 0; i < 500; ++i) {
        std::string value = std::to_string(n) + "-" + std::to_string(i);
        EXPECT_EQ(t->getTaskCommand(("T [" + value + "]").c_str()).value_or("-"), "x " + value);
        EXPECT_EQ(t->getTaskCommand("T []").value_or("-"), "x none");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// The script prints its argument count and each argument on a line of its own.
TEST(TaskCommand, AQuotedValueReachesTheScriptAsOneArgument) {
  const std::string dir = qtest::FreshDirectory("task_command_script");
  const std::string script = dir + "/args.sh";
  std::ofstream(script) << "#!/bin/sh\necho \"$#\"\nfor a in \"$@\"; do echo \"[$a]\"; done\n";
  ASSERT_EQ(access("/bin/sh", X_OK), 0) << "/bin/sh is needed to run the task script";
  const std::string value = "a \"b\" $(touch " + dir + "/pwned); c\\ `id` 'd' \\";
  for (const char* quote_type : {"true", "doublequote"}) {
    auto t = task(("/bin/sh " + script + " $A$ last").c_str(),
                  {{"$A$", nullptr, quote_type, "[", "]", nullptr}});
    std::optional<std::string> line = t->getTaskCommand(("T [" + value + "]").c_str());
    ASSERT_TRUE(line.has_value());
    const std::string out_path = dir + "/out-" + quote_type;
    int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    SpawnedChild child = SpawnCommandLine(line->c_str(), nullptr, fd);
    close(fd);
    ASSERT_EQ(child.error, 0) << SystemErrorText(child.error);
    int error = 0;
    EXPECT_EQ(WaitForExitCode(child.pid, &error), 0);
    std::stringstream out;
    out << std::ifstream(out_path).rdbuf();
    EXPECT_EQ(out.str(), "2\n[" + value + "]\n[last]\n") << quote_type << ": " << *line;
    EXPECT_NE(access((dir + "/pwned").c_str(), F_OK), 0) << "the value ran a command";
  }
}

}  // namespace
}  // namespace gnxhost
