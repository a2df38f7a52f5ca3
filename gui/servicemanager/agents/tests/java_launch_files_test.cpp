// The launch files: SET lines, the runtime file's switch and property blocks, the applet
// line's properties with quoted values and the error-log argument, the CLASSPATH edits,
// both catalogue forms and the web console lines; golden files for the writers, round
// trips that keep every other line and the file's mode, and the values refused.
#include <filesystem>
#include <string>
#include <vector>

#include "java_fixture.h"

namespace {

using svcagents::CJavaAppObject;
using svcagents_testing::JavaCase;
using Texts = std::vector<std::string>;

// Puts small scripts, runtime files and catalogues in the case directory, has CJavaAppObject read
// or rewrite them, and compares the resulting text exactly. Reads fill parallel vectors of names
// and values, which the writers take back; WriteJavaProperties also needs the properties vector of
// an earlier read, whose last element can be the error-log argument. The descriptor's version
// decides the file: run.bat from V180 on, xyz.rsp below it. A write that is refused returns false
// and must leave the file as it was, so many checks read the file again afterwards.
TEST(JavaLaunchFiles, ParseSetLine) {
  struct Case {
    const char* line;
    // Offset of the first character after the "=", or -1 when the line sets nothing.
    int index;
    const char* name;
  };
  // In the first row two blanks and "@set " take 7 characters and the name 11, so the "=" is at 18
  // and the value starts at 19. Only the first "=" ends the name, as "x==" shows, and a blank
  // before it stays part of the name, as in "A ".
  const Case cases[] = {
      {"  @set LOGFILENAME=c:\\x.log", 19, "LOGFILENAME"},
      {"SET\tA = b", 7, "A "},
      {"@@Set  x==", 9, "x"},
      {"setx A=1", -1, ""},
      {"SET =1", -1, ""},
      {"REM SET A=1", -1, ""},
      {"set A", -1, ""},
      {"  @ ", -1, ""},
      {"", -1, ""},
      {"set", -1, ""},
  };
  for (const Case& c : cases) {
    std::string name;
    EXPECT_EQ(CJavaAppObject::ParseSetLine(c.line, &name), c.index) << c.line;
    // The name is compared only for lines that parse; nothing is expected of it after -1.
    if (c.index >= 0) EXPECT_EQ(name, c.name) << c.line;
  }
}

TEST_F(JavaCase, SetFilesReadAndWritten) {
  const std::string path =
      Write("xyz.bat",
            "@echo off\nset LogFileName=app.log\n* set LogFileName=comment\nREM x\n"
            "  @SET other=1\n");
  chmod(path.c_str(), 0755);
  Texts names, values;
  CJavaAppObject::ReadSetFile(&names, &values, path);
  // Names come back in upper case, and the line starting with "*" is passed over even though it
  // holds a set.
  EXPECT_EQ(names, (Texts{"LOGFILENAME", "OTHER"}));
  EXPECT_EQ(values, (Texts{"app.log", "1"}));
  // Only the names given are changed. OTHER is not among them, so its line keeps its blanks, its
  // "@" and its lower-case name.
  ASSERT_TRUE(CJavaAppObject::WriteSetFile({"LOGFILENAME"}, {"app_east.log"}, path));
  EXPECT_EQ(Read("xyz.bat"),
            "@echo off\nset LogFileName=app_east.log\n"
            "* set LogFileName=comment\nREM x\n  @SET other=1\n");
  EXPECT_EQ(ModeOf(path), 0755u) << "a launch script stays executable";
  // A line break in a value would add a line to the script, so the value is refused whole and not
  // cut at the break.
  EXPECT_FALSE(CJavaAppObject::WriteSetFile({"OTHER"}, {"1\r\necho injected"}, path));
  EXPECT_FALSE(CJavaAppObject::WriteSetFile({"OTHER"}, {"a\"b"}, path));
  EXPECT_EQ(Read("xyz.bat").find("injected"), std::string::npos);
  // A file that is not there empties the vectors, so names from the previous read do not linger.
  CJavaAppObject::ReadSetFile(&names, &values, (app_ / "missing.bat").string());
  EXPECT_TRUE(names.empty());
}

TEST_F(JavaCase, CataloguesInBothForms) {
  // The name runs to the first blank and the rest is its description. Lines that are empty or
  // start with a blank are skipped.
  Write("xyz.cat", "QTEST_HOME the home\nQTEST_FLAG\n skipped line\n\nQTEST_X two words\n");
  CJavaAppObject object(Descriptor("xyzapp.ini", "V100"), true);
  Texts names, descriptions, defaults;
  object.ReadEnvironmentCatalogue(&names, &descriptions);
  EXPECT_EQ(names, (Texts{"QTEST_HOME", "QTEST_FLAG", "QTEST_X"}));
  EXPECT_EQ(descriptions, (Texts{"the home", "", "two words"}));

  // The "* Version 2" line selects the form split at "|", where the third field is the default and
  // the fourth the description. In "port||14000|The port" the doubled bar counts once, which
  // leaves three fields: "The port" lands in the default and the description stays empty.
  Write("xyz.par",
        "* Version 2\nhost | x | hosta | The host\n* comment\n\nport||14000|The port\n"
        "  name  |  u  |  d  |  desc  \n");
  object.ReadParameterFile(&names, &defaults, &descriptions);
  EXPECT_EQ(names, (Texts{"host", "port", "name"}));
  EXPECT_EQ(defaults, (Texts{"hosta", "The port", "d"})) << "consecutive | count as one";
  EXPECT_EQ(descriptions, (Texts{"The host", "", "desc"}));
  // Without the "*" the first line is an ordinary entry of the blank-separated form, named
  // "Version" and described as "2". This form has no defaults, but the vector is still filled so
  // that all three keep the same length.
  Write("xyz.par", "Version 2\nhost The host\nport\n");
  object.ReadParameterFile(&names, &defaults, &descriptions);
  EXPECT_EQ(names, (Texts{"Version", "host", "port"}));
  EXPECT_EQ(defaults, (Texts{"", "", ""}));
  EXPECT_EQ(descriptions, (Texts{"2", "The host", ""}));
}

TEST_F(JavaCase, RuntimeSwitchesReadWrittenAndRoundTripped) {
  // The switch block runs from !SET to the next "!" and over several lines. A switch may be quoted
  // as a whole, use "-S", follow a blank or have no "=".
  const std::string runtime =
      "* runtime\n!SET -sA=1 -s\"B=two words\"\n -SC=3\n\n-sNOEQUALS\n"
      "!JAVA -Dx=1\n-Dy=2\nquendal.Main\n";
  const std::string path = Write("xyz.rsp", runtime);
  chmod(path.c_str(), 0640);
  CJavaAppObject object(Descriptor("xyzapp.ini", "V100"), true);
  Texts names, values;
  object.ReadRuntimeSwitches(&names, &values);
  EXPECT_EQ(names, (Texts{"A", "B", "C", "NOEQUALS"}));
  EXPECT_EQ(values, (Texts{"1", "two words", "3", ""}));

  // The write replaces the whole set: B, C and NOEQUALS are gone because they were not passed. The
  // new block goes to the end of the file, and the empty line from the old block stays where it
  // was.
  ASSERT_TRUE(object.WriteRuntimeSwitches({"A"}, {"9"}));
  EXPECT_EQ(Read("xyz.rsp"), "* runtime\n\n!JAVA -Dx=1\n-Dy=2\nquendal.Main\n!SET -sA=9\n");
  EXPECT_EQ(ModeOf(path), 0640u);
  object.ReadRuntimeSwitches(&names, &values);
  EXPECT_EQ(names, Texts{"A"});
  EXPECT_EQ(values, Texts{"9"});

  const Texts tables[][2] = {
      {{"A", "B"}, {"1", "x"}},
      {{"ONE"}, {""}},
      {{}, {}},
  };
  // Each round rewrites what the round before left, so leftovers of an earlier switch block would
  // show up in the names read.
  for (const auto& table : tables) {
    ASSERT_TRUE(object.WriteRuntimeSwitches(table[0], table[1]));
    std::string written = Read("xyz.rsp");
    object.ReadRuntimeSwitches(&names, &values);
    EXPECT_EQ(names, table[0]);
    EXPECT_EQ(values, table[1]);
    // rfind with position 0 tests whether the text starts with these lines.
    EXPECT_EQ(written.rfind("* runtime\n\n!JAVA -Dx=1\n-Dy=2\nquendal.Main\n", 0), 0u)
        << "every other line unchanged";
  }
  // Written as it is, the line break would open a second !JAVA block.
  EXPECT_FALSE(object.WriteRuntimeSwitches({"A"}, {"1\n!JAVA -Devil=1"}));
  EXPECT_EQ(Read("xyz.rsp").find("evil"), std::string::npos);
}

// Values with blanks are quoted as the reader takes them and read back as they were
// written; a switch no form of the file can carry is refused, the file as it was.
TEST_F(JavaCase, RuntimeSwitchValuesWithBlanksReadBackUnchanged) {
  const std::string runtime = "* runtime\n!SET -sA=1\n!JAVA -Dx=1\nquendal.Main\n";
  Write("xyz.rsp", runtime);
  CJavaAppObject object(Descriptor("xyzapp.ini", "V100"), true);
  const Texts names = {"PATH", "LEAD", "TRAIL", "QUOTED", "EMPTY", "EQUALS"};
  // Blanks at either end are lost unless the switch is quoted, quotes that belong to the value
  // have to come back with it, and "a=b c" holds an "=" that must not be taken for the one after
  // the name.
  const Texts values = {"C:\\Program Files\\x", " lead", "trail ", "\"q r\"", "", "a=b c"};
  ASSERT_TRUE(object.WriteRuntimeSwitches(names, values));
  Texts readNames, readValues;
  object.ReadRuntimeSwitches(&readNames, &readValues);
  EXPECT_EQ(readNames, names) << Read("xyz.rsp");
  EXPECT_EQ(readValues, values) << Read("xyz.rsp");
  const std::string written = Read("xyz.rsp");
  // Each of these would be read back as something else. The name "A=B" with the value "1", for
  // example, would return as "A" with "B=1".
  const struct Refused {
    const char* what;
    std::string name, value;
  } refused[] = {
      {"a name with a blank", "A B", "1"},
      {"a name with \"=\"", "A=B", "1"},
      {"a \"!\", the block separator", "A", "x!SET -sEVIL=1"},
      {"a quote inside a value with a blank", "A", "a \"b c"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_FALSE(object.WriteRuntimeSwitches({r.name}, {r.value}));
    EXPECT_EQ(Read("xyz.rsp"), written);
  }
}

// Below the loader generation every -D line is a property, inside the !JAVA block or not:
// written back, each stands once in the block, and a second read finds each once.
TEST_F(JavaCase, RuntimePropertiesOutsideTheBlockAreReadOnce) {
  // One property stands before the blocks and one after the class name, the latter with a
  // lower-case "-d".
  const std::string path = Write("xyz.rsp",
                                 "* runtime\n-Dbefore=1\n!SET -sA=1\n!JAVA -Dx=1\n-Dy=2\n"
                                 "quendal.Main\n-dafter=3\n");
  CJavaAppObject object(Descriptor("xyzapp.ini", "V170"), false);
  Texts properties, names, values;
  object.ReadJavaProperties(&properties, &names, &values, path);
  EXPECT_EQ(names, (Texts{"before", "x", "y", "after"}));
  Texts add, remove;
  ASSERT_TRUE(object.WriteJavaProperties(&properties, names, &values, &add, &remove));
  // All four are gathered in one !JAVA block at the end, and "-dafter" is written as "-Dafter".
  // Had the two outside lines been kept as well, the next read would find "before" and "after"
  // twice.
  EXPECT_EQ(Read("xyz.rsp"),
            "* runtime\n!SET -sA=1\nquendal.Main\n!JAVA -Dbefore=1\n-Dx=1\n-Dy=2\n-Dafter=3\n");
  Texts again, againValues;
  object.ReadJavaProperties(&properties, &again, &againValues, path);
  EXPECT_EQ(again, names);
  EXPECT_EQ(againValues, values);
}

TEST_F(JavaCase, LoaderScriptPropertiesAsTheGoldenFile) {
  const std::string path = Write("run.bat", Golden("loader_before.bat"));
  chmod(path.c_str(), 0755);
  CJavaAppObject object(Descriptor("xyzapp.ini", "V180"), false);
  Texts properties, names, values;
  object.ReadJavaProperties(&properties, &names, &values, path);
  EXPECT_EQ(names, (Texts{"ORBagentAddr", "qvn.trace.params", "empty", "NOEQUALS"}));
  // Quotes are part of a property's value here, while ReadRuntimeSwitches takes them off a switch.
  // A name without "=" gives an empty value.
  EXPECT_EQ(values, (Texts{"hosta", "\"ERROR (UNIT:x ALL)\"", "", ""}));
  // An assertion, because back() on an empty vector is undefined.
  ASSERT_FALSE(properties.empty());
  EXPECT_EQ(properties.back(), "cindralerror.log");

  // Changed, added, removed; jars added and removed; the error-log argument replaced.
  properties.back() = "cindralerror_east.log";
  // The vectors are the complete new set: "empty" and "NOEQUALS" are removed by being left out,
  // and the last two names are added.
  names = {"ORBagentAddr", "qvn.trace.params", "http.proxyHost", "space"};
  values = {"hostb", "\"ERROR (UNIT:x ALL)\"", "proxy", "a b"};
  Texts add{"new.jar"}, remove{"old.jar"};
  ASSERT_TRUE(object.WriteJavaProperties(&properties, names, &values, &add, &remove));
  EXPECT_EQ(Read("run.bat"), Golden("loader_after.bat"));
  // The write changes the caller's values in place, which is also why the later comparison with
  // the values read back holds.
  EXPECT_EQ(values[3], "\"a b\"") << "quoted in the array too";
  EXPECT_EQ(ModeOf(path), 0755u);
  EXPECT_TRUE(object.IsJarLoaded("new.jar"));
  EXPECT_FALSE(object.IsJarLoaded("old.jar"));

  // Read back: the same names and values.
  Texts properties2, names2, values2;
  object.ReadJavaProperties(&properties2, &names2, &values2, path);
  EXPECT_EQ(names2, names);
  EXPECT_EQ(values2, values);
  EXPECT_EQ(properties2.back(), "cindralerror_east.log");
}

TEST_F(JavaCase, RuntimeFilePropertiesAsTheGoldenFile) {
  const std::string path = Write("xyz.rsp", Golden("runtime_before.rsp"));
  CJavaAppObject object(Descriptor("xyzapp.ini", "V170"), false);
  Texts properties, names, values;
  object.ReadJavaProperties(&properties, &names, &values, path);
  EXPECT_EQ(names, (Texts{"ORBagentAddr", "ORBagentPort", "qvn.trace.params"}));
  EXPECT_EQ(object.GetHostProperty(), "hosta");
  // ORBagentPort is left out and so removed from the file.
  names = {"ORBagentAddr", "qvn.trace.params", "added"};
  values = {"hostb", "ERROR (UNIT:x ALL)", "$HOME"};
  Texts add, remove;
  ASSERT_TRUE(object.WriteJavaProperties(&properties, names, &values, &add, &remove));
  EXPECT_EQ(Read("xyz.rsp"), Golden("runtime_after.rsp"));
  object.ReadJavaProperties(&properties, &names, &values, path);
  EXPECT_EQ(names, (Texts{"ORBagentAddr", "qvn.trace.params", "added"}));
  // The value with blanks came back quoted, but "$HOME" did not; in a launch script a "$" is
  // reason enough to quote.
  EXPECT_EQ(values, (Texts{"hostb", "\"ERROR (UNIT:x ALL)\"", "$HOME"}));
  Texts switches, switchValues;
  object.ReadRuntimeSwitches(&switches, &switchValues);
  EXPECT_EQ(switches, Texts{"QTEST_SWITCH"}) << "the switch block kept";
}

TEST_F(JavaCase, ClasspathEditsAndRefusedJars) {
  const std::string path = Write("run.bat",
                                 "@set CLASSPATH=%CLASSPATH%;a.jar;B.jar\n* "
                                 "@set CLASSPATH=comment;a.jar\n");
  CJavaAppObject object(Descriptor("xyzapp.ini", "V180"), true);
  // b.jar is already there as B.jar, since jar names match in either case, so it is not added
  // again and keeps its spelling. c.JAR is new and is written with its extension in lower case.
  Texts add{"b.jar", "c.JAR"}, remove{"a.jar"};
  object.ProcessBatchJarLoadRequests(&add, &remove);
  EXPECT_EQ(Read("run.bat"),
            "@set CLASSPATH=%CLASSPATH%;B.jar;c.jar\n* @set CLASSPATH=comment;a.jar\n");
  EXPECT_TRUE(add.empty());
  EXPECT_TRUE(remove.empty());

  // The jars to add are used up by the first line; the second loses those to remove.
  Write("run.bat", "@set CLASSPATH=x;one.jar\n@set CLASSPATH=y;two.jar;one.jar\n");
  add = {"one.jar", "three.jar"};
  remove = {"two.jar", "one.jar"};
  // On the first line one.jar stays although it is in both lists, and three.jar is appended. The
  // second line loses two.jar and one.jar, which leaves only "y".
  object.ProcessBatchJarLoadRequests(&add, &remove);
  EXPECT_EQ(Read("run.bat"), "@set CLASSPATH=x;one.jar;three.jar\n@set CLASSPATH=y\n");
  EXPECT_TRUE(add.empty());
  EXPECT_TRUE(remove.empty()) << "each taken out where the second line dropped it";
  // Case is ignored but the whole name has to match, so "one" does not find one.jar.
  EXPECT_EQ(CJavaAppObject::FindJarIndex("ONE.jar", {"x", "one.JAR"}), 1);
  EXPECT_EQ(CJavaAppObject::FindJarIndex("one", {"one.jar"}), -1);

  const std::string before = Read("run.bat");
  // A ";" separates CLASSPATH entries, so the first name would count as two jars; the line break
  // and the quote would break up the line itself.
  for (const char* jar : {"a.jar;evil.jar", "a\nb.jar", "q\"uote.jar"}) {
    Texts bad{jar}, none;
    object.ProcessBatchJarLoadRequests(&bad, &none);
    EXPECT_EQ(Read("run.bat"), before) << jar;
  }
}

TEST_F(JavaCase, LaunchScriptUpdatedOnceAsTheGoldenFile) {
  const std::string path = Write("run.bat", Golden("update_before.bat"));
  chmod(path.c_str(), 0750);
  CJavaAppObject object(Descriptor("xyzapp.ini", "V180"), true);
  object.UpdateLaunchScript();
  EXPECT_EQ(Read("run.bat"), Golden("update_after.bat"));
  EXPECT_EQ(ModeOf(path), 0750u);
  // The update has to recognise its own result, or each call would add its lines again.
  object.UpdateLaunchScript();
  EXPECT_EQ(Read("run.bat"), Golden("update_after.bat")) << "a second call changes nothing";
  // A mention of JZWC_HOME in a "*" line does not keep the update from being made.
  Write("run.bat", "* JZWC_HOME in a comment\n@set CLASSPATH=a\n");
  object.UpdateLaunchScript();
  EXPECT_NE(Read("run.bat").find("set JZ_INST_FLAG=NO\n"), std::string::npos);
}

TEST_F(JavaCase, AppletLineSplitIntoAtMostTheCapOfWords) {
  std::string line = "@echo\n set _CMD=java";
  // Ten more properties than the cap, with the applet class after them, so the class name itself
  // lies beyond the words kept; the line is still read as the applet line.
  for (size_t i = 0; i < svcagents::kAppletWordsCap + 10; ++i)
    line += " -Dp" + std::to_string(i) + "=v";
  line += " quendal.fw.pres.RZBApplet\n";
  const std::string path = Write("run.bat", line);
  CJavaAppObject object(Descriptor("xyzapp.ini", "V180"), true);
  Texts properties, names, values;
  object.ReadJavaProperties(&properties, &names, &values, path);
  EXPECT_EQ(names.size(), svcagents::kAppletWordsCap - 2) << "set and _CMD=java, the rest cut";
  EXPECT_NE(LogText().find("the rest ignored"), std::string::npos);
}

}  // namespace

namespace {

// Splits at "\n" and keeps a "\r" as part of its line. A final "\n" gives no extra empty line, but
// an empty line in the middle is kept.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    // For a last line without "\n", end is npos; the count is then far too large and substr stops
    // at the end of the text.
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

TEST_F(JavaCase, PropertiesRoundTripKeepingEveryOtherLine) {
  // Six lines, of which only the one at index 4 holds live properties. The line at index 1 looks
  // the same but starts with "*" and must stay untouched.
  const std::string script =
      "@echo off\r\n* set _CMD=java -Dcomment=1 quendal.fw.pres.RZBApplet\n"
      "@set CLASSPATH=%CLASSPATH%;a.jar\n\nset _CMD=java -Dold=1 quendal.fw.pres.RZBApplet "
      "cindralerror.log -x\n%_CMD%\n";
  struct Case {
    const char* what;
    Texts names, values, written;
  };
  // The last column is what the write leaves in the values: a blank or a "$" brings quotes, and a
  // value already quoted does not get a second pair.
  const Case cases[] = {
      {"one", {"a"}, {"1"}, {"1"}},
      {"a blank and a dollar", {"p.q", "r"}, {"a b", "$X"}, {"\"a b\"", "\"$X\""}},
      {"already quoted", {"x"}, {"\"kept as it is\""}, {"\"kept as it is\""}},
      {"empty value and a name only", {"e", "NONE"}, {"", ""}, {"", ""}},
      {"none", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("run.bat", script);
    chmod(path.c_str(), 0751);
    CJavaAppObject object(Descriptor("xyzapp.ini", "V180"), true);
    Texts properties, names, values, add, remove;
    object.ReadJavaProperties(&properties, &names, &values, path);
    // The write may add quotes to the vector it is given, so the shared table row is copied first.
    Texts written = c.values;
    ASSERT_TRUE(object.WriteJavaProperties(&properties, c.names, &written, &add, &remove));
    EXPECT_EQ(written, c.written);
    object.ReadJavaProperties(&properties, &names, &values, path);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(values, c.written);
    EXPECT_EQ(properties.back(), "cindralerror.log");
    Texts before = LinesOf(script), after = LinesOf(Read("run.bat"));
    // The loop below indexes both vectors with one counter, so their sizes have to agree first.
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i)
      if (i != 4) EXPECT_EQ(after[i], before[i] == "@echo off\r" ? "@echo off" : before[i]) << i;
    // What follows the class on the line, the log argument and "-x", is kept in its order.
    EXPECT_NE(after[4].find("quendal.fw.pres.RZBApplet cindralerror.log -x"), std::string::npos);
    EXPECT_EQ(ModeOf(path), 0751u);
  }

  // A value that would end the quoted word or add a line to the script is refused.
  CJavaAppObject object(Descriptor("xyzapp.ini", "V180"), true);
  const std::string before = Read("run.bat");
  // The last value holds a NUL, so its length is given; built from the literal alone, the string
  // would end after "a".
  const Texts refused[] = {{"a\" & echo x & \"b"}, {"1\r\necho x"}, {std::string("a\0b", 3)}};
  for (const Texts& values : refused) {
    Texts properties{"-Da=1", "cindralerror.log"}, written = values, add, remove;
    EXPECT_FALSE(object.WriteJavaProperties(&properties, {"a"}, &written, &add, &remove));
    EXPECT_EQ(Read("run.bat"), before);
  }
  // The property is acceptable here; the one bad jar name is enough to refuse the whole write.
  Texts properties{"-Da=1", "cindralerror.log"}, values{"1"}, add{"x.jar;evil.jar"}, remove;
  EXPECT_FALSE(object.WriteJavaProperties(&properties, {"a"}, &values, &add, &remove));
  EXPECT_EQ(Read("run.bat"), before);
  EXPECT_NE(LogText().find("refused"), std::string::npos);
}

}  // namespace
