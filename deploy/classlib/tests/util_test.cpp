// QPL::Util without children: directories, path tests, files, resource bundles, the depot
// home and the reserved column. QUENDAL_HOME (CMakeLists.txt) names a directory this test
// lays out itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "qpl/resource_bundle.h"
#include "qpl/util.h"

namespace QPL {
// The depot layout Linux does not use, reached for its tests.
class UtilTestPeer {
 public:
  static int FromMalvo(String& home, bool packages, bool create) {
    return Util::getDepotHomeFromMalvo(home, packages, create);
  }
};
}  // namespace QPL

namespace {

using QPL::String;
using QPL::Util;

std::string Narrow(const String& s) { return static_cast<const char*>(s.c_str()); }
std::string Home() { return std::getenv("QUENDAL_HOME"); }
std::string Root() { return Home() + "/.."; }
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

class Layout : public testing::Environment {
 public:
  void SetUp() override { Shell("rm -rf '" + Root() + "/work' '" + Home() + "'"); }
};
testing::Environment* const layout = testing::AddGlobalTestEnvironment(new Layout);

TEST(QplUtil, DirectoriesAreFoundOnceTheyExist) {
  String home;
  EXPECT_FALSE(Util::getQuendalHomeDir(home)) << "the home does not exist yet";
  EXPECT_EQ(home.length(), 0u);
  Shell("mkdir -p '" + Home() + "'");
  ASSERT_TRUE(Util::getQuendalHomeDir(home)) << "a failed lookup is tried again";
  EXPECT_EQ(Narrow(home), Home() + "/");
  String config;
  EXPECT_FALSE(Util::getQuendalConfigDir(config));
  Shell("mkdir -p '" + Home() + "/MUDARN6'");
  ASSERT_TRUE(Util::getQuendalConfigDir(config));
  EXPECT_EQ(Narrow(config), Home() + "/MUDARN6/");
  String depot;
  ASSERT_TRUE(Util::getAgentDepotDir(depot)) << "without the depot setting: the home";
  EXPECT_EQ(Narrow(depot), Home() + "/");
  EXPECT_GT(Util::getHostName().length(), 0u);
}

TEST(QplUtil, PathKindsAndDirectoryCreation) {
  std::string work = Root() + "/work";
  Shell("mkdir -p '" + work + "' && touch '" + work + "/file'");
  struct Case {
    std::string path;
    int kind;
    std::string left;
  } cases[] = {
      {"\"" + work + "\\\"", 0, work},
      {work + "///", 0, work},
      {work + "/file", 1, work + "/file"},
      {work + "/missing\"", 2, work + "/missing"},
      {"", 2, ""},
  };
  for (Case& c : cases) {
    std::string buffer = c.path;
    EXPECT_EQ(Util::fso_test(buffer.data()), c.kind) << c.path;
    EXPECT_EQ(std::string(buffer.c_str()), c.left) << c.path;
  }
  std::string deep = work + "/a/b/c";
  EXPECT_EQ(Util::createDir(deep.data()), 0);
  EXPECT_TRUE(Util::pathExists(String(deep.c_str())));
  EXPECT_EQ(Util::createDir(deep.data()), EEXIST);
  std::string plain = "nothing";
  EXPECT_EQ(Util::createDir(plain.data()), 1);
}

TEST(QplUtil, FilesWholeAndCopied) {
  std::string work = Root() + "/work";
  Shell("mkdir -p '" + work + "/into'");
  std::string text(3000, 'x');
  text += "\u65E5\u672C";  // a character across the 1024-byte blocks must survive
  text.insert(1023, "\u00e9");
  ASSERT_TRUE(QPL::writeFile(String((work + "/t").c_str()), String(text.c_str())));
  EXPECT_EQ(Narrow(QPL::readFile(String((work + "/t").c_str()))), text);
  EXPECT_EQ(QPL::readFile(String((work + "/missing").c_str())).length(), 0u);
  EXPECT_FALSE(QPL::writeFile(String(work.c_str()), String("into a directory")));
  ASSERT_TRUE(QPL::writeFile(String((work + "/empty").c_str()), String()));

  char* buffer = reinterpret_cast<char*>(1);
  EXPECT_EQ(Util::readFile((work + "/empty").c_str(), &buffer), 0);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(Util::readFile((work + "/missing").c_str(), &buffer), ENOENT);
  EXPECT_EQ(Util::readFile(nullptr, &buffer), EINVAL);

  EXPECT_EQ(Util::copyFile(String((work + "/t").c_str()), String((work + "/into").c_str())), 0);
  EXPECT_EQ(Narrow(QPL::readFile(String((work + "/into/t").c_str()))), text);
  EXPECT_EQ(Util::copyFile(String((work + "/t").c_str()), String((work + "/into").c_str()), String("named")), 0);
  EXPECT_EQ(Util::copyFile(String("noseparator"), String(work.c_str())), 5);
  EXPECT_EQ(Util::copyFile(String((work + "/t").c_str()), String((work + "/none").c_str())), ENOENT);
  EXPECT_TRUE(Util::deleteFile(String((work + "/into/named").c_str())));
  EXPECT_FALSE(QPL::deleteFile(String((work + "/into/named").c_str())));

  String output("line one\r\nline two");
  Util::stripNewlineCharsFromOutput(output);
  EXPECT_EQ(Narrow(output), "line one");
  String single("single");
  Util::stripNewlineCharsFromOutput(single);
  EXPECT_EQ(Narrow(single), "single");
}

TEST(QplUtil, ResourceBundles) {
  std::string file = Root() + "/work/bundle";
  Shell("mkdir -p '" + Root() + "/work'");
  Write(file, "DEPOTHOME = /srv/depot \r\n* a comment=x\nno equals\n\n a=b=c\n *x=not a comment\na=again\n=empty key\nlast=no newline");
  QPL::ResourceBundle bundle(String(file.c_str()), '*');
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {{"DEPOTHOME", "/srv/depot"}, {"a", "again"}, {"*x", "not a comment"}, {"", "empty key"},
               {"last", "no newline"},      {"* a comment", nullptr}};
  for (const Case& c : cases) {
    const String* value = bundle.getValue(String(c.key));
    if (!c.value) {
      EXPECT_EQ(value, nullptr) << c.key;
      continue;
    }
    ASSERT_NE(value, nullptr) << c.key;
    EXPECT_EQ(Narrow(*value), c.value) << c.key;
  }
  EXPECT_EQ(bundle.getKeys().getSize(), 5u);
  QPL::ResourceBundle copy(bundle);
  EXPECT_EQ(copy.getValue(String("a")), bundle.getValue(String("a")));
  try {
    QPL::ResourceBundle missing(String("/no/such/file"), '*');
    ADD_FAILURE() << "no exception";
  } catch (const QPL::ResourceBundleException& e) {
    EXPECT_EQ(Narrow(e.getErrorMessage()), "Unable to read file: /no/such/file");
  }
  Write(file, "");
  EXPECT_EQ(QPL::ResourceBundle(String(file.c_str()), '*').getKeys().getSize(), 0u);
}

TEST(QplUtil, DepotHomeInBothLayouts) {
  std::string home = Home() + "/";
  Shell("mkdir -p '" + home + "config/.ConfigData' '" + home + "MALVO' '" + Root() + "/work/depotE/packages'");
  // Below tables/<server>, the server named by the install's qhbenv file.
  Write(home + "config/.ConfigData/qhbenv", "x|default|CELLNAME\nHUB_ONE|CELLNAME|1\n");
  String depot(home.c_str());
  EXPECT_EQ(Util::getDepotHome(depot, false, false), 1) << "missing and not created";
  EXPECT_EQ(Narrow(depot), home + "tables/HUB_ONE/depot");
  depot = String(home.c_str());
  EXPECT_EQ(Util::getDepotHome(depot, true, true), 0);
  EXPECT_EQ(Narrow(depot), home + "tables/HUB_ONE/depot/PACKAGES/");
  Shell("mkdir -p '" + home + "tables/HUB_ONE'");
  Write(home + "tables/HUB_ONE/QFNENV", "DEPOTHOME=" + Root() + "/work/depotE\n");
  depot = String(home.c_str());
  EXPECT_EQ(Util::getDepotHome(depot, false, false), 0);
  EXPECT_EQ(Narrow(depot), Root() + "/work/depotE");
  Write(home + "config/.ConfigData/qhbenv", "NOBAR CELLNAME\n");
  depot = String(home.c_str());
  EXPECT_EQ(Util::getDepotHome(depot, false, false), 2);

  // Below MALVO.
  Write(home + "MALVO/QFNENV", "* comment\nDEPOTHOME=" + Root() + "/work/depotE\n");
  depot = String(home.c_str());
  EXPECT_EQ(QPL::UtilTestPeer::FromMalvo(depot, true, false), 0);
  EXPECT_EQ(Narrow(depot), Root() + "/work/depotE/packages/");
  Shell("rm '" + home + "MALVO/QFNENV'");
  depot = String(home.c_str());
  EXPECT_EQ(QPL::UtilTestPeer::FromMalvo(depot, false, false), 1);
  EXPECT_EQ(Narrow(depot), home + "MALVO/depot/");
  Shell("rmdir '" + home + "MALVO'");
  depot = String(home.c_str());
  EXPECT_EQ(QPL::UtilTestPeer::FromMalvo(depot, false, true), 1) << "no MALVO: 1 even when asked to create";
}

TEST(QplUtil, ReservedColumn) {
  struct Case {
    const char* column;
    bool ok;
    const char *level, *arch, *ax, *ax_arch, *common;
  } cases[] = {
      {"A=6.2:WINNT;C=1.2.3:WINNT;G=4.5:x", true, "6.2", "WINNT", "123", "WINNT", "45"},
      {"A=6.2:WINNT;C=1.2:li6263", false, "-", "-", "-", "-", "-"},
      {"Z=1:2;C=1.2:aix;G=9.9:y", true, "-", "-", "12", "aix", "99"},
      {"A=6.2;C=1.2:aix;G=9.9:y", false, "-", "-", "-", "-", "-"},
      {"C=7.1:x;A=1:2:3;G=1:2", false, "-", "-", "71", "x", "-"},
  };
  for (const Case& c : cases) {
    String level("-"), arch("-"), ax("-"), ax_arch("-"), common("-");
    EXPECT_EQ(Util::parseReserved(String(c.column), level, arch, ax, ax_arch, common), c.ok) << c.column;
    EXPECT_EQ(Narrow(level), c.level) << c.column;
    EXPECT_EQ(Narrow(arch), c.arch) << c.column;
    EXPECT_EQ(Narrow(ax), c.ax) << c.column;
    EXPECT_EQ(Narrow(ax_arch), c.ax_arch) << c.column;
    EXPECT_EQ(Narrow(common), c.common) << c.column;
  }
}

}  // namespace
