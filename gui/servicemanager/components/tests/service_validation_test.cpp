// The service program check over a test install: the instance's program refreshed from
// the base program beside it by their times, the first instance never copied, unsafe
// names never copied; dependency services present and missing; the watched system
// variables; the numeric address test, the directory creation and the file lister.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "component_fixture.h"
#include "qfn/bss1.h"
#include "svccomponents/service_config_object.h"
#include "svccomponents/shared_utilities.h"

namespace {

namespace fs = std::filesystem;
using svccomponents_testing::ComponentTest;
using svccomponents_testing::TestComponent;

// Real executables as contents, since the check also looks at what kind of file a program is. The
// two must differ in bytes, as SameBytes tells by them which program a file was copied from.
constexpr char kBaseBytes[] = "/bin/true";
constexpr char kOtherBytes[] = "/bin/false";

class ValidationTest : public ComponentTest {
 protected:
  // A program file with the bytes of source, the mode and the modification time given.
  std::string Program(const std::string& relative, const char* source, mode_t mode, time_t time) {
    fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    fs::copy_file(source, path, fs::copy_options::overwrite_existing);
    chmod(path.c_str(), mode);
    // Set after copying, because writing the file stamps it with the present time. The nanoseconds
    // are 0, so two files given the same time compare as exactly equal.
    struct timespec times[2] = {{time, 0}, {time, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path.string();
  }
  // The agent instance inst3 whose service runs program, with the dependencies given.
  std::unique_ptr<TestComponent> Instance(const std::string& program,
                                          const std::string& serviceLine,
                                          const std::vector<std::string>& dependencies = {}) {
    // The loops below come here repeatedly under one service name, so the entry of the earlier
    // round is removed before the new one is made.
    qsvc::Delete("KX9_inst3");
    EXPECT_EQ(qsvc::Create("KX9_inst3", "Agent inst3", program, qsvc::kStartDemand), 0u);
    if (!dependencies.empty()) EXPECT_TRUE(qsvc::SetDependencies("KX9_inst3", dependencies));
    return std::make_unique<TestComponent>(Write(
        "bin/kx9rzd_inst3.ini", "[Services]\nAdd=Main\n[Main]\nName=KX9_inst3\n" + serviceLine));
  }
  static bool SameBytes(const std::string& a, const std::string& b) { return Read(a) == Read(b); }
  static mode_t ModeOf(const std::string& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
  }
};

TEST_F(ValidationTest, InstanceProgramRefreshedWhenTheTimesDiffer) {
  const time_t now = time(nullptr);
  struct Case {
    const char* what;
    std::string baseName;  // the base program's file beside the instance's
    std::string serviceLine;
    time_t baseTime, instanceTime;
    bool copied;
  };
  // Any difference in time leads to a copy, whichever side is newer: a base at now - 100 replaces
  // an instance at now - 10. The base is found by taking the instance part and the extension off
  // the descriptor's name, kx9agent_inst3.exe giving kx9agent, and comparing names without regard
  // to case.
  const Case cases[] = {
      {"the same time: left", "kx9agent", "service=kx9agent_inst3.exe\n", now - 100, now - 100,
       false},
      {"base newer: replaced", "kx9agent", "service=kx9agent_inst3.exe\n", now - 10, now - 100,
       true},
      {"base older: replaced", "kx9agent", "service=kx9agent_inst3.exe\n", now - 100, now - 10,
       true},
      {"the descriptor's upper-case name with .EXE", "kx9agent", "service=KX9AGENT_inst3.EXE\n",
       now - 10, now - 100, true},
      {"the base file written with its .exe in another case", "Kx9Agent.Exe",
       "service=kx9agent_inst3.exe\n", now - 10, now - 100, true},
      {"no base program: nothing copied", "other", "service=kx9agent_inst3.exe\n", now - 10,
       now - 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "bin");
    std::string base = Program("bin/" + c.baseName, kBaseBytes, 0750, c.baseTime);
    std::string instance = Program("bin/kx9agent_inst3", kOtherBytes, 0700, c.instanceTime);
    auto object = Instance(instance, c.serviceLine);
    ASSERT_TRUE(object->HasService());
    std::string missing;
    EXPECT_EQ(object->ValidateServiceExe(&missing), 0);
    EXPECT_EQ(missing, "");
    EXPECT_EQ(SameBytes(instance, base), c.copied);
    // The mode goes with the contents: 0750 is the base's and shows up only after a copy, 0700 is
    // the instance's own.
    EXPECT_EQ(ModeOf(instance), c.copied ? 0750u : 0700u);
    EXPECT_EQ(fs::is_symlink(instance), false);
  }
}

TEST_F(ValidationTest, FirstInstanceAndComponentWithoutServiceAreNeverCopied) {
  const time_t now = time(nullptr);
  std::string program = Program("bin/kx9agent", kOtherBytes, 0700, now - 100);
  // A tempting candidate: newer, with other contents, and the same name but for case and
  // extension. The service's name has no instance part, so this file must not be taken.
  Program("bin/KX9AGENT.EXE", kBaseBytes, 0750, now - 10);
  auto object = Instance(program, "service=kx9agent.exe\n");
  std::string missing;
  EXPECT_EQ(object->ValidateServiceExe(&missing), 0);
  EXPECT_TRUE(SameBytes(program, kOtherBytes));

  TestComponent none(Write("none.ini", "[Identity]\nZelProd=KX9\n"));
  ASSERT_FALSE(none.HasService());
  // Without a service there is no program to check, and the result is the same 0 as for a good
  // one.
  EXPECT_EQ(none.ValidateServiceExe(&missing), 0);
  EXPECT_EQ(missing, "");
}

TEST_F(ValidationTest, UnsafeNamesAreNeverCopied) {
  const time_t now = time(nullptr);
  std::string outside = Program("elsewhere/target", kOtherBytes, 0700, now - 100);
  struct Case {
    const char* what;
    std::string serviceLine;
    bool linkOut;  // the instance's program a link to a file outside its directory
  };
  const Case cases[] = {
      {"the base program named with a directory", "service=..\\elsewhere\\kx9agent_inst3.exe\n",
       false},
      {"the instance's program a link out of the directory", "service=kx9agent_inst3.exe\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "bin");
    Program("bin/kx9agent", kBaseBytes, 0750, now - 10);
    // A base program is present in the other directory too, so the first case is refused because
    // of its name and not for want of a file.
    Program("elsewhere/kx9agent", kBaseBytes, 0750, now - 10);
    std::string instance = (root_ / "bin/kx9agent_inst3").string();
    if (c.linkOut)
      fs::create_symlink(outside, instance);
    else
      Program("bin/kx9agent_inst3", kOtherBytes, 0700, now - 100);
    auto object = Instance(instance, c.serviceLine);
    std::string missing;
    // 1 stands for trouble with the program file itself; missing dependency services give -1.
    EXPECT_EQ(object->ValidateServiceExe(&missing), 1);
    EXPECT_TRUE(SameBytes(outside, kOtherBytes));
    EXPECT_TRUE(SameBytes(instance, kOtherBytes));
    EXPECT_NE(LogText().find("not copying"), std::string::npos);
  }
}

TEST_F(ValidationTest, DependencyServicesAndUnreadablePrograms) {
  const time_t now = time(nullptr);
  std::string program = Program("bin/kx9agent", kBaseBytes, 0750, now);
  AddService("zn_dep_present");
  struct Case {
    const char* what;
    std::vector<std::string> dependencies;
    int result;
    std::string missing;
  };
  // Each missing service adds one line, its name followed by " Service", in the order of the
  // dependency list: zn_a and zn_b give "zn_a Service\nzn_b Service\n". A present one adds
  // nothing.
  const Case cases[] = {
      {"present", {"zn_dep_present"}, 0, ""},
      {"one missing", {"zn_dep_present", "zn_dep_gone"}, -1, "zn_dep_gone Service\n"},
      {"two missing", {"zn_a", "zn_b"}, -1, "zn_a Service\nzn_b Service\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto object = Instance(program, "service=kx9agent.exe\n", c.dependencies);
    std::string missing;
    EXPECT_EQ(object->ValidateServiceExe(&missing), c.result);
    EXPECT_EQ(missing, c.missing);
  }
  // A program that is neither ELF nor PE, and one that is not there.
  std::string text = Write("bin/notes", "plain text\n");
  std::string missing;
  // missing is handed to both calls and is still empty at the end: trouble with the program file
  // goes to the log, not into this text.
  EXPECT_EQ(Instance(text, "service=notes.exe\n")->ValidateServiceExe(&missing), 1);
  EXPECT_NE(LogText().find("Error: " + text + " Not a PE file"), std::string::npos);
  std::string gone = (root_ / "bin/gone").string();
  EXPECT_EQ(Instance(gone, "service=gone.exe\n")->ValidateServiceExe(&missing), 1);
  EXPECT_NE(LogText().find("Error: " + gone + " File not found"), std::string::npos);
  EXPECT_EQ(missing, "");
}

TEST_F(ValidationTest, WatchedSystemVariables) {
  BSS1_PutEnv("QTEST_WATCH_HOME=C:\\X");
  BSS1_PutEnv("QTEST_WATCH_JAVA=1.4");
  BSS1_PutEnv(("QTEST_WATCH_LONG=" + std::string(64, 'x')).c_str());
  TestComponent object(
      Write("watch.ini",
            "[Identity]\nZelProd=KX9\n[comparesystemvar]\n"
            "QTEST_WATCH_HOME \"C:\\X\" \"second pair\"\nQTEST_WATCH_UNSET \"a\"\n"
            "QTEST_WATCH_LONG \"x\"\nQTEST_WATCH_JAVA \"1.4\"\nQTEST_WATCH_JAVA \"\"\n"
            "qtest_watch_java \"other case\"\n\nQTEST_WATCH_JAVA \"after the empty line\"\n"
            "[CompareSystemVar]\nQTEST_WATCH_JAVA \"1.5\" \nQTEST_WATCH_JAVA no quotes\n"));
  ASSERT_TRUE(object.ReadCompareSystemVar());
  EXPECT_EQ(object.WatchedNames(),
            (std::vector<std::string>{"QTEST_WATCH_HOME", "QTEST_WATCH_JAVA", "QTEST_WATCH_JAVA",
                                      "QTEST_WATCH_JAVA", "QTEST_WATCH_JAVA"}))
      << "unset and over-long variables are not watched";
  std::vector<std::string> values;
  EXPECT_TRUE(object.GetCompareSystemVarValues("QTEST_WATCH_JAVA", &values));
  // Of the lines naming this variable only "1.4" and, from the second section, "1.5" count as
  // values. The empty quotes, the unquoted text, the lower-case name and the line after the empty
  // one add none.
  EXPECT_EQ(values, (std::vector<std::string>{"1.4", "1.5"}));
  values.clear();
  EXPECT_TRUE(object.GetCompareSystemVarValues("QTEST_WATCH_HOME", &values));
  EXPECT_EQ(values, std::vector<std::string>{"C:\\X"});
  values.clear();
  EXPECT_FALSE(object.GetCompareSystemVarValues("QTEST_WATCH_UNLISTED", &values));

  BSS1_PutEnv("QTEST_WATCH_HOME=c:\\x");
  object.CheckCompareSystemVar();
  EXPECT_FALSE(object.SystemVariableChanged()) << "compared without regard to case";
  EXPECT_EQ(object.MismatchCount(), 0u);
  // 1.5 is one of the listed values and still counts as a change: the check compares with what the
  // variable held when the section was read, 1.4, and not with the list.
  BSS1_PutEnv("QTEST_WATCH_JAVA=1.5");
  object.CheckCompareSystemVar();
  EXPECT_TRUE(object.SystemVariableChanged());
  // The changed variable once, however often it is watched or checked.
  object.CheckCompareSystemVar();
  EXPECT_EQ(object.MismatchCount(), 1u);
  EXPECT_EQ(object.GetMismatchVariable(0), "QTEST_WATCH_JAVA");
  // An index past the last mismatch gives an empty string.
  EXPECT_EQ(object.GetMismatchVariable(1), "");
  BSS1_PutEnv("QTEST_WATCH_JAVA=1.4");
  object.CheckCompareSystemVar();
  EXPECT_TRUE(object.SystemVariableChanged()) << "never cleared";

  TestComponent missing(Write("watch.ini", "[Identity]\n"));
  // The component is built while the descriptor exists and loses it before the read, which makes
  // the read fail.
  fs::remove(root_ / "watch.ini");
  EXPECT_FALSE(missing.ReadCompareSystemVar());
}

TEST(SharedUtilities, NumericAddresses) {
  // The test is one of form: three dots and otherwise only digits. Empty parts pass, so "..." and
  // "10..0.1" count as numeric, while a leading blank, a minus sign, a letter or a fourth dot does
  // not.
  const std::pair<const char*, bool> cases[] = {
      {"10.0.0.1", true},   {"10.0.0", false},   {"10.0.0.1.5", false}, {"10..0.1", true},
      {"10.0.0.a", false},  {"", false},         {"...", true},         {"255.255.255.255", true},
      {" 10.0.0.1", false}, {"1.2.3.-4", false},
  };
  for (const auto& [text, numeric] : cases)
    EXPECT_EQ(svccomponents::IsNumericIPAddress(text), numeric) << text;
}

TEST_F(ValidationTest, DirectoriesAndFileLists) {
  // Slashes from the test root and backslashes are mixed in one path; both separate directories,
  // and all the missing levels are made in one call.
  std::string nested = (root_ / "made").string() + "\\a\\b\\c";
  svccomponents::CServiceConfigObject::CreateDirectoryPath(nested);
  EXPECT_TRUE(fs::is_directory(root_ / "made/a/b/c"));
  svccomponents::CServiceConfigObject::CreateDirectoryPath(nested);  // there already
  EXPECT_TRUE(fs::is_directory(root_ / "made/a/b/c"));

  for (const char* name : {"b.Ini", "a.ini", "c.txt", "noext"})
    Write(std::string("list/") + name, "");
  const std::string dir = (root_ / "list").string();
  struct Case {
    int kind;
    const char* pattern;
    std::vector<std::string> expected;
  };
  // The kind picks the form of each entry: 1 the file name, 2 the name without its extension, 3
  // the full path. Patterns match without regard to case, and the results come sorted, a.ini
  // before b.Ini.
  const Case cases[] = {
      {1, "*.INI", {"a.ini", "b.Ini"}},
      {2, "*.ini", {"a", "b"}},
      {3, "*.InI", {dir + "/a.ini", dir + "/b.Ini"}},
      {2, "no*", {"noext"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> list{"kept"};
    EXPECT_TRUE(svccomponents::FindFiles(c.kind, dir, &list, c.pattern, true));
    EXPECT_EQ(list, c.expected) << c.pattern;
  }
  std::vector<std::string> list{"kept"};
  // The last argument clears the list first. With false nothing matches but "kept" stays, and the
  // result true says only that the list is not empty; with true the same search leaves it empty
  // and returns false.
  EXPECT_TRUE(svccomponents::FindFiles(1, dir, &list, "*.none", false)) << "the list is not empty";
  EXPECT_EQ(list, std::vector<std::string>{"kept"});
  EXPECT_FALSE(svccomponents::FindFiles(1, dir, &list, "*.none", true));
}

}  // namespace
