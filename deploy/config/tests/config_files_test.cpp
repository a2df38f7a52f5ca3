// The product configuration file and the exchanges with the configuration program, against
// the svcpanel double in a temporary install (QUENDAL_HOME, CMakeLists.txt).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "qfn/safety.h"
#include "qpl/util.h"
#include "qplprobe/config_files.h"
#include "qtest/trace_capture.h"

namespace {

using QPL::String;

std::string Narrow(const String& s) { return static_cast<const char*>(s.c_str()); }
std::string Home() { return std::getenv("QUENDAL_HOME"); }
std::string Host() { return Narrow(QPL::Util::getHostName()); }
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
std::string State() { return Home() + "/svcpanel/"; }

// A private temporary directory for the exchange files, so that the test sees what is left.
std::string TempRoot() { return std::getenv("TMPDIR"); }
int FilesLeft() {
  int n = 0;
  FILE* ls = popen(("ls -A " + qfn::ShellQuote(TempRoot())).c_str(), "r");
  char line[512];
  while (fgets(line, sizeof line, ls)) ++n;
  pclose(ls);
  return n;
}

class Install : public testing::Environment {
 public:
  void SetUp() override {
    std::string home = qfn::ShellQuote(Home());
    Shell("rm -rf " + home + " " + qfn::ShellQuote(TempRoot()) + " && mkdir -p " + home + "/MUDARN6 " + home +
          "/INSTALLMOVANTA " + qfn::ShellQuote(TempRoot()));
    Shell("cp " + qfn::ShellQuote(std::string(std::getenv("QUENDAL_SOURCE_DIR")) + "/tests/peers/svcpanel/svcpanel") +
          " " + home + "/INSTALLMOVANTA/svcpanel");
    Write(Home() + "/MUDARN6/x9_dd_062000000.xml",
          "<a><id>x9</id><section name='basic'><property name='A' type='t' required='true'/>"
          "<property name='B' type='t'/><constant name='C' value='1'/></section><section name='S'/></a>");
    Write(Home() + "/MUDARN6/b1_dd_1.xml", "<a><id>b1</id><section name='basic'/></a>");
  }
};
testing::Environment* const install = testing::AddGlobalTestEnvironment(new Install);

TEST(QplConfigFiles, TheProductFileIsReplacedWholeAndPrivate) {
  QPL::AgentConfig config;
  QPL::ConfigSection* s = config.createInstance(String(u"inst1"))->addSection(String(u"S"));
  s->writeEntry(String(u"path"), String(u"%PATH%"));
  QPL::ConfigWriter writer(false);
  ASSERT_TRUE(writer.writeConfig(&config, String(u"x9"), String(u"inst1")));
  std::string file = Home() + "/MUDARN6/" + Host() + "_x9_inst1.cfg";
  EXPECT_EQ(Read(file), "INSTANCE=inst1 [\n\tSECTION=S [ { path=%PATH% }  ]\n]\n");
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  QPL::AgentConfig back;
  ASSERT_TRUE(QPL::ConfigParser::parseConfig(String(u"x9"), String(u"inst1"), &back));
  String value;
  ASSERT_NE(back.getInstance(String(u"inst1")), nullptr);
  EXPECT_TRUE(back.getInstance(String(u"inst1"))->getSection(0u)->getEntryValue(String(u"path"), value));
  EXPECT_EQ(Narrow(value), "%PATH%");

  ASSERT_TRUE(writer.writeConfig(&config, String(u"x9"), String()));
  EXPECT_EQ(access((Home() + "/MUDARN6/" + Host() + "_x9.cfg").c_str(), F_OK), 0);

  struct Refused {
    const char16_t *product, *instance;
  } refused[] = {{u"", u"i"}, {u"X9", u"i"}, {u"x", u"i"}, {u"x9", u"../../etc"}, {u"x9", u"a b"}, {u"../", u""}};
  for (const Refused& r : refused) {
    EXPECT_FALSE(writer.writeConfig(&config, String(r.product), String(r.instance)));
    QPL::AgentConfig none;
    EXPECT_FALSE(QPL::ConfigParser::parseConfig(String(r.product), String(r.instance), &none));
  }
}

TEST(QplConfigFiles, BasicSettingsAndMonitoringServerSettingsGoToTheProgram) {
  Shell("rm -rf " + qfn::ShellQuote(State()) + " && mkdir -p " + qfn::ShellQuote(State()));
  QPL::AgentConfig config;
  QPL::ConfigSection* basic = config.createInstance(String())->addSection(String(u"basic"));
  basic->writeEntry(String(u"A"), String(u"2"));
  basic->writeEntry(String(u"C"), String(u"1"));
  QPL::ConfigWriter writer(false);
  EXPECT_TRUE(writer.writeBasicConfig(&config, String(u"x9")));
  EXPECT_EQ(Read(State() + "c_x9.record"), "[Prompts]\r\nC=1 \r\nA=2 \r\n") << "in the section's key order";
  EXPECT_EQ(FilesLeft(), 0) << "the parameter file and its directory are gone";

  Write(State() + "c_exit", "4");
  EXPECT_FALSE(writer.writeBasicConfig(&config, String(u"x9"))) << "the program reported failure";
  EXPECT_FALSE(QPL::ConfigWriter::writeSettings(String(u"x9"), QPL::StrStrMap()));
  Shell("rm " + qfn::ShellQuote(State() + "c_exit"));

  QPL::StrStrMap settings;
  settings.put(String(u"HOSTNAME"), String(u"h1"));
  EXPECT_TRUE(QPL::ConfigWriter::writeSettings(String(u"b1"), settings));
  EXPECT_EQ(Read(State() + "c_b1.record"), "HOSTNAME=h1 \r\n");

  QPL::AgentConfig without_default;
  without_default.createInstance(String(u"i"));
  EXPECT_FALSE(writer.writeBasicConfig(&without_default, String(u"x9")));
  QPL::AgentConfig empty_basic;
  empty_basic.createInstance(String())->addSection(String(u"basic"));
  EXPECT_TRUE(writer.writeBasicConfig(&empty_basic, String(u"x9"))) << "nothing to hand over";
  EXPECT_EQ(FilesLeft(), 0);
}

TEST(QplConfigFiles, WhatTheProgramReports) {
  Shell("rm -rf " + qfn::ShellQuote(State()) + " && mkdir -p " + qfn::ShellQuote(State()));
  Write(State() + "z_mz.txt", "[Prompts]\r\nHOSTNAME=h1\r\n#x=1\r\nPORTNUMBER=77\r\nOTHER=3\r\n KEY = v \r\nLAST=lost");
  QPL::StrStrMap settings;
  ASSERT_TRUE(QPL::ConfigParser::getMalvoSettings(String(u"mz"), settings));
  EXPECT_EQ(settings.getSize(), 2u);
  String value;
  EXPECT_TRUE(settings.get(String(u"HOSTNAME"), value) && Narrow(value) == "h1");
  EXPECT_TRUE(settings.get(String(u"PORTNUMBER"), value) && Narrow(value) == "77");
  EXPECT_FALSE(QPL::ConfigParser::getMalvoSettings(String(u"nt"), settings)) << "the program fails for nt";
  EXPECT_EQ(FilesLeft(), 0);

  struct Case {
    const char* output;
    bool ok;
    const char* a;  // the section's A afterwards, null: absent
    const char* trace;
  } cases[] = {
      {"C=1\r\n", false, nullptr, "Missing config required property: A"},
      {"A=2\r\nC=1\r\n", true, "2", nullptr},
      {"A = 2\r\nC=1\r\n", false, nullptr, "Missing config required property: A"},
  };
  for (const Case& c : cases) {
    Write(State() + "z_x9.txt", c.output);
    qtest::TraceCapture capture("ERROR");
    QPL::ConfigSection section(String(u"basic"));
    EXPECT_EQ(QPL::ConfigParser::getBasicConfig(String(u"x9"), &section), c.ok) << c.output;
    String a;
    EXPECT_EQ(section.getEntryValue(String(u"A"), a), c.a != nullptr) << c.output;
    if (c.a) {
      EXPECT_EQ(Narrow(a), c.a);
    }
    if (c.trace) {
      EXPECT_TRUE(capture.Has(c.trace)) << c.output;
      EXPECT_TRUE(capture.Has("Error merging key-values with data model."));
    }
  }
}

TEST(QplConfigFiles, ConfigurationWithoutFile) {
  QPL::AgentConfig config;
  EXPECT_TRUE(QPL::ConfigParser::parseConfig(String(u"b1"), String(), &config)) << "a basic-only product";
  EXPECT_EQ(config.getInstanceNames().getSize(), 0u);
  qtest::TraceCapture capture("ERROR");
  EXPECT_FALSE(QPL::ConfigParser::parseConfig(String(u"x9"), String(u"nofile"), &config));
  EXPECT_TRUE(capture.Has("could not find config file"));
}

TEST(QplConfigFiles, TracesShowNoValuesOfTheProgram) {
  Write(State() + "z_mz.txt", "HOSTNAME=h1\r\nPASSWORD=s3cret\r\n");
  qtest::TraceCapture capture("ALL");
  QPL::StrStrMap settings;
  ASSERT_TRUE(QPL::ConfigParser::getMalvoSettings(String(u"mz"), settings));
  EXPECT_TRUE(capture.Has("STDOUT"));
  EXPECT_FALSE(capture.Has("s3cret"));
}

}  // namespace
