// The system type's lookup on a temporary depot laid out as the depot home lookup reads it
// on Linux (tables/<server>/depot/PACKAGES below QUENDAL_HOME), and explainplatform's call
// on a set issued flag.
#include "qplcli/resource_type.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qfn/safety.h"
#include "qtest/trace_capture.h"

extern "C" int explainplatform(int argc, char** argv, char** request, const char* response,
                               int status, int* issued, char* processed, char* send);

namespace {

using QPL::String;

std::string Narrow(const String& s) { return static_cast<const char*>(s.c_str()); }

std::string Home() { return std::getenv("QUENDAL_HOME"); }
std::string Packages() { return Home() + "/tables/HUB/depot/PACKAGES/"; }

void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
void Write(const std::string& path, const std::string& text) {
  Shell("mkdir -p " + qfn::ShellQuote(path.substr(0, path.rfind('/'))));
  std::ofstream(path, std::ios::binary) << text;
}

std::string FixtureDescriptor() {
  std::ifstream in(std::string(std::getenv("QUENDAL_SOURCE_DIR")) +
                   "/tests/fixtures/deploy/x9_dd_062000000.xml");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A descriptor of the given sections' bodies.
std::string Descriptor(const std::string& sections) {
  return "<agentConfig><id>t</id>" + sections + "</agentConfig>";
}

class ResourceTypeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tree = std::getenv("QCL_MESSAGES");
    ASSERT_NE(tree, nullptr) << "QCL_MESSAGES names the build's catalogue tree";
    setenv("QCLFILEPATH", tree, 1);
    Shell("rm -rf " + qfn::ShellQuote(Home()) + " && mkdir -p " + qfn::ShellQuote(Packages()));
    Write(Home() + "/config/.ConfigData/qhbenv", "HUB|CELLNAME|1\n");
  }
};

std::vector<std::string> Names(const QPL::ResourceType& type) {
  std::vector<std::string> names;
  for (int i = 0; i < type.getParameterCount(); ++i)
    names.push_back(Narrow(type.getParameter(i)->getName()));
  return names;
}

const std::vector<std::string> kWindowsStartup = {
    "_WIN32_STARTUP_.LocalSystem", "_WIN32_STARTUP_.InteractWithDesktop",
    "_WIN32_STARTUP_.Username", "_WIN32_STARTUP_.Password"};
const std::vector<std::string> kUnixStartup = {"_UNIX_STARTUP_.Username"};

TEST_F(ResourceTypeTest, TheLatestVersionIsTheGreatestNameAsSignedBytes) {
  struct Case {
    std::vector<std::string> directories, files;
    const char* latest;  // "" : none
  } cases[] = {
      {{"05", "1", "10"}, {}, "10"},
      {{"9", "10"}, {}, "9"},
      {{"1", "10"}, {"9", "99"}, "10"},  // plain files never count
      {{"a\xe9", "a~"}, {}, "a~"},       // a byte above 127 is negative
      {{}, {"9"}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    std::string product = Packages() + "aix/qv" + std::to_string(n++) + "/";
    Shell("mkdir -p " + qfn::ShellQuote(product));
    for (const std::string& d : c.directories) Shell("mkdir -p " + qfn::ShellQuote(product + d));
    for (const std::string& f : c.files) Write(product + f, "x");
    String version;
    EXPECT_EQ(QPL::findLatestVersion(String(product.c_str()), version), *c.latest != 0);
    EXPECT_EQ(Narrow(version), c.latest);
    if (*c.latest == 0) {
      EXPECT_THROW(
          QPL::ResourceType(String(("v" + std::to_string(n - 1)).c_str()), String("aix"), String()),
          QPL::VersionNotFoundException);
    } else {
      QPL::ResourceType type(String(("v" + std::to_string(n - 1)).c_str()), String("AIX"),
                             String());
      EXPECT_EQ(Narrow(type.getVersion()), c.latest);
      EXPECT_EQ(Names(type), kUnixStartup) << "no descriptor: the startup parameter alone";
    }
  }
  String version("old");
  EXPECT_FALSE(QPL::findLatestVersion(String((Packages() + "missing").c_str()), version));
  EXPECT_EQ(Narrow(version), "");
}

TEST_F(ResourceTypeTest, DirectoriesOfEachLevel) {
  const std::string fixture = FixtureDescriptor();
  ASSERT_FALSE(fixture.empty());
  Write(Packages() + "WINNT/QWD/1/wd_dd_1.xml", fixture);
  Write(Packages() + "aix/qmz/2/mz_dd_2.xml", fixture);
  Write(Packages() + "aix/qwd/3/wd_dd_3.xml", fixture);
  Write(Packages() + "winnt/qwd/1/wd_dd_1.xml", fixture);  // never looked at
  struct Case {
    const char *product, *platform, *version;
    size_t parameters;  // descriptor's basic.b, basic.pw, INSTANCE, Port.mode, then startup
  } found[] = {
      {"wd", "winnt", "", 4 + 4}, {"WD", "WinNT", "1", 4 + 4}, {"mz", "aix", "", 4 + 1},
      {"qwd", "aix", "3", 4 + 1}, {"QWD", "aix", "", 4 + 1},
  };
  for (const Case& c : found) {
    SCOPED_TRACE(std::string(c.product) + " " + c.platform);
    QPL::ResourceType type{String(c.product), String(c.platform), String(c.version)};
    EXPECT_EQ(static_cast<size_t>(type.getParameterCount()), c.parameters);
    EXPECT_EQ(Names(type)[0], "basic.b");
  }
  EXPECT_THROW(QPL::ResourceType(String("mz"), String("linux"), String()),
               QPL::HostTypeNotFoundException);
  EXPECT_THROW(QPL::ResourceType(String("ux"), String("aix"), String()),
               QPL::ProductNotFoundException);
  EXPECT_THROW(QPL::ResourceType(String("mz"), String("aix"), String("3")),
               QPL::VersionNotFoundException);
  EXPECT_THROW(QPL::ResourceType(String("qmz"), String("winnt"), String()),
               QPL::ProductNotFoundException);
}

TEST_F(ResourceTypeTest, LevelNamesThatWouldLeaveTheirDirectoryAreNeverJoined) {
  // Each of these paths exists once joined; none may be used.
  Write(Packages() + "aix/qx9/1/x9_dd_1.xml", FixtureDescriptor());
  Write(Home() + "/tables/HUB/depot/outside/qx9/1/x9_dd_1.xml", FixtureDescriptor());
  struct Case {
    const char *product, *platform, *version;
    int kind;  // 0 platform, 1 product, 2 version
  } cases[] = {
      {"x9", "../outside", "", 0},  {"x9", "..\\outside", "", 0}, {"x9", "aix/../aix", "", 0},
      {"../aix/qx9", "aix", "", 1}, {"x\\9", "aix", "", 1},       {"x9", "aix", "../qx9/1", 2},
      {"x9", "aix", "1/.", 2},      {"x9", "aix", "..", 2},       {"x9", "aix", "1\t", 2},
      {"x9", "a\x01ix", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.product) + " " + c.platform + " " + c.version);
    try {
      QPL::ResourceType type{String(c.product), String(c.platform), String(c.version)};
      ADD_FAILURE() << "joined";
    } catch (const QPL::HostTypeNotFoundException&) {
      EXPECT_EQ(c.kind, 0);
    } catch (const QPL::ProductNotFoundException&) {
      EXPECT_EQ(c.kind, 1);
    } catch (const QPL::VersionNotFoundException&) {
      EXPECT_EQ(c.kind, 2);
    }
  }
}

TEST_F(ResourceTypeTest, ParametersOfTheDescriptor) {
  Write(Packages() + "aix/qp1/1/p1_dd_1.xml",
        Descriptor(
            "<section name='s1'><keyProperty name='k' type='text' allowDefaultInstance='true'>"
            "<description msgKey='KK'>key</description>"
            "<values><value name='a'><label/></value><value name='b'><label/></value></values>"
            "</keyProperty>"
            "<property name='any' type='text' "
            "required='false'><description>plain</description></property>"
            "<property name='u' type='text' required='true'><description msgKey='KU'>default "
            "u</description>"
            "<platforms><arch name='UNIX'/></platforms></property>"
            "<property name='w' type='text'><platforms><arch name='winnt'/></platforms></property>"
            "<property name='x' type='text'><platforms><arch name='Aix'/></platforms></property>"
            "<constant name='c' value='1'/></section>"
            "<section name='s2'><keyProperty name='k2' type='text'/></section>"));
  Write(Packages() + "aix/qp1/1/p1_dd.properties", "# texts\nKK = key text\nKU=unix text\n");
  Shell("mkdir -p " + qfn::ShellQuote(Packages() + "WINNT"));
  Shell("cp -r " + qfn::ShellQuote(Packages() + "aix/qp1") + " " +
        qfn::ShellQuote(Packages() + "WINNT/QP1"));
  QPL::ResourceType aix{String("p1"), String("aix"), String("")};
  std::vector<std::string> expected = {"INSTANCE", "s1.any", "s1.u", "s1.x", "INSTANCE"};
  expected.insert(expected.end(), kUnixStartup.begin(), kUnixStartup.end());
  EXPECT_EQ(Names(aix), expected);
  struct Row {
    const char* description;
    bool required;
    std::vector<std::string> values;
  } rows[] = {{"key text", false, {"a", "b"}},
              {"plain", false, {}},
              {"unix text", true, {}},
              {"", false, {}},
              {"", true, {}}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const QPL::ResourceParameter& p = *aix.getParameter(i);
    EXPECT_EQ(Narrow(p.getDescription()), rows[i].description);
    EXPECT_EQ(p.isRequired(), rows[i].required);
    std::vector<std::string> values;
    QPL::Array<String> got = p.getRestrictedValues();
    for (unsigned int v = 0; v < got.getSize(); ++v) values.push_back(Narrow(got[v]));
    EXPECT_EQ(values, rows[i].values);
  }
  EXPECT_EQ(aix.getParameter(aix.getParameterCount()), nullptr);
  EXPECT_EQ(aix.getParameter(-1), nullptr);

  QPL::ResourceType windows{String("p1"), String("winnt"), String("")};
  expected = {"INSTANCE", "s1.any", "s1.w", "INSTANCE"};
  expected.insert(expected.end(), kWindowsStartup.begin(), kWindowsStartup.end());
  EXPECT_EQ(Names(windows), expected);
  const QPL::ResourceParameter& local = *windows.getParameter(4);
  EXPECT_FALSE(local.isRequired());
  EXPECT_EQ(local.getRestrictedValues().getSize(), 2u);
  EXPECT_NE(Narrow(local.getDescription()), "") << "009U of the usage catalogue";

  // A copy is deep: it outlives its source.
  auto* source = new QPL::ResourceType(aix);
  QPL::ResourceType copy(*source);
  delete source;
  EXPECT_EQ(Names(copy), Names(aix));
  EXPECT_EQ(Narrow(copy.getParameter(0)->getDescription()), "key text");
}

TEST_F(ResourceTypeTest, DescriptorsAndTextsThatCannotBeUsed) {
  const std::string fixture = FixtureDescriptor();
  const std::string big =
      fixture + std::string(QPL::ResourceType::kFileLimit + 1 - fixture.size(), ' ');
  struct Case {
    const char* what;
    std::string descriptor;  // "" : none, "fifo" : a FIFO
    std::string texts;       // "-" : none, "dir" : a directory, "fifo", "big"
    bool read;
  } cases[] = {
      {"none", "", "-", false},
      {"readable", fixture, "-", true},
      {"with texts", fixture, "K=v\n", true},
      {"not well-formed", "<agentConfig>", "-", false},
      {"not conforming", "<agentConfig/>", "-", false},
      {"a FIFO", "fifo", "-", false},
      {"over the limit", big, "-", false},
      {"at the limit", big.substr(0, QPL::ResourceType::kFileLimit), "-", true},
      {"texts a directory", fixture, "dir", false},
      {"texts a FIFO", fixture, "fifo", false},
      {"texts over the limit", fixture, "big", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* product : {"x9", "av"}) {
      const std::string code = product;
      std::string dir = Packages() + "aix/q" + code + "/" + std::to_string(n) + "/";
      Shell("mkdir -p " + qfn::ShellQuote(dir));
      std::string file = dir + code + "_dd_1.xml", texts = dir + code + "_dd.properties";
      if (c.descriptor == "fifo")
        Shell("mkfifo " + qfn::ShellQuote(file));
      else if (!c.descriptor.empty())
        Write(file, c.descriptor);
      if (c.texts == "dir")
        Shell("mkdir " + qfn::ShellQuote(texts));
      else if (c.texts == "fifo")
        Shell("mkfifo " + qfn::ShellQuote(texts));
      else if (c.texts == "big")
        Shell("truncate -s " + std::to_string(QPL::ResourceType::kFileLimit + 1) + " " +
              qfn::ShellQuote(texts));
      else if (c.texts != "-")
        Write(texts, c.texts);
      qtest::TraceCapture capture("ALL");
      String version(std::to_string(n).c_str());
      if (code == "av" && !c.read) {
        EXPECT_THROW(QPL::ResourceType(String("qav"), String("aix"), version),
                     QPL::ResourceTypeException);
        try {
          QPL::ResourceType type(String("av"), String("aix"), version);
        } catch (const QPL::VersionNotFoundException&) {
          ADD_FAILURE() << "a not-found failure";
        } catch (const QPL::ResourceTypeException&) {
        }
        continue;
      }
      QPL::ResourceType type(String(product), String("aix"), version);
      std::vector<std::string> names = Names(type);
      if (code == "av") {
        EXPECT_EQ(names.size(), 4u) << "the metafile agent never gets startup parameters";
      } else if (c.read) {
        EXPECT_EQ(names.size(), 5u);
      } else {
        EXPECT_EQ(names, kUnixStartup);
        EXPECT_TRUE(capture.Has("No xml metafile found"));
      }
      if (c.texts == "-" && c.read) EXPECT_TRUE(capture.Has("No properties file found: " + texts));
    }
    ++n;
  }
}

TEST_F(ResourceTypeTest, TheAllowedValuesCellIsShownWhole) {
  std::string values, cell;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "value" + std::to_string(i);
    values += "<value name='" + name + "'><label/></value>";
    cell += (i ? ", \"" : "\"") + name + "\"";
  }
  ASSERT_GT(cell.size(), 1023u);
  Write(Packages() + "aix/qp2/1/p2_dd_1.xml",
        Descriptor("<section name='s'><property name='many' type='text'><values>" + values +
                   "</values></property></section>"));
  char buffer[256] = "";
  char* request = buffer;
  char processed = 'N', send = 'N';
  int issued = 0;
  char w0[] = "opsctl", w1[] = "explainplatform", w2[] = "-t", w3[] = "p2", w4[] = "-p",
       w5[] = "aix", w6[] = "end";
  char* argv[] = {w0, w1, w2, w3, w4, w5, w6};
  testing::internal::CaptureStdout();
  const int result = explainplatform(7, argv, &request, nullptr, 0, &issued, &processed, &send);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(processed, 'Y');
  EXPECT_EQ(send, 'Y');
  EXPECT_NE(out.find(": " + cell + "\n"), std::string::npos) << out.substr(0, 300);
}

TEST(ExplainplatformStep, ASetIssuedFlagEndsTheCallAtOnce) {
  char buffer[64] = "left over";
  char* request = buffer;
  char processed = 'N', send = 'N';
  int issued = 1;
  char w0[] = "opsctl", w1[] = "explainplatform", w2[] = "-p", w3[] = "winnt", w4[] = "-t";
  char* argv[] = {w0, w1, w2, w3, w4};
  EXPECT_EQ(explainplatform(5, argv, &request, nullptr, 0, &issued, &processed, &send), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(processed, 'N');
  EXPECT_EQ(send, 'N');
  issued = 0;
  EXPECT_EQ(explainplatform(5, argv, &request, nullptr, 0, &issued, &processed, &send), 1);
  EXPECT_STREQ(buffer, "001E@S") << "the last word is never an option";
  EXPECT_EQ(processed, 'Y');
  EXPECT_EQ(send, 'N');
}

}  // namespace
