// The component list over test install trees: the server directory with both flags, the
// database agents' instance files, invisible descriptors interactively and in batch mode,
// names in upper case, the rescan of directory-service and common directories, empty and
// throwing constructors; the services of a machine through the service stand-in.
#include <string>
#include <vector>

#include "component_fixture.h"
#include "svccomponents/service_config_array.h"

namespace {

using svccomponents::CServiceConfigArray;
using svccomponents_testing::ComponentTest;
using svccomponents_testing::KindOf;
using svccomponents_testing::TestConstructors;

// "kind:file name" of every element, in list order.
std::vector<std::string> Listed(const CServiceConfigArray& list) {
  std::vector<std::string> names;
  for (size_t i = 0; i < list.size(); ++i) {
    std::string path = list[i].GetINIFile();
    names.push_back(KindOf(list[i]) + ":" + path.substr(path.find_last_of('/') + 1));
  }
  return names;
}

using Names = std::vector<std::string>;

TEST_F(ComponentTest, TheServerDirectoryByItsTwoFlags) {
  for (const char* name : {"qhbmalvo.ini", "abcmalvo.ini", "QVRMALVO.INI", "xyzmalvo.ini.bak"})
    Write(std::string("malvo/") + name, "[Identity]\nZelProd=ABC\n");
  const std::string dir = (root_ / "malvo").string();
  struct Case {
    bool scan, all;
    Names listed;
  };
  const Case cases[] = {
      {true, true, {"agent:abcmalvo.ini", "malvo:malvo"}},
      {true, false, {"malvo:malvo"}},
      {false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scan) + std::to_string(c.all));
    CServiceConfigArray list(TestConstructors());
    EXPECT_TRUE(list.BuildArray(dir, c.scan, c.all));
    EXPECT_EQ(Listed(list), c.listed);
  }
}

TEST_F(ComponentTest, DatabaseAgentInstancesNeedTheirInstanceFile) {
  struct Case {
    const char* what;
    const char* instanceFile;  // null: none
    Names listed;
  };
  const Case cases[] = {
      {"a path with \\",
       "[Instances]\nAdd=C:\\inst\\QBVrzd_db1.ini\n",
       {"agent:QBVrzd.ini", "agent:QBVrzd_db1.ini"}},
      {"a name alone, blanks and another case",
       "Add=  qbvRZD_DB1.INI  \n",
       {"agent:QBVrzd.ini", "agent:QBVrzd_db1.ini"}},
      {"another instance", "Add=QBVrzd_db2.ini\n", {"agent:QBVrzd.ini"}},
      {"no instance file", nullptr, {"agent:QBVrzd.ini"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root_ / "rzd");
    Write("rzd/QBVrzd.ini", "[Identity]\nZelProd=QBV\n");
    Write("rzd/QBVrzd_db1.ini", "[Identity]\nZelProd=QBV\nZelTask=db1\n");
    Write("rzd/qvrrzd.ini", "[Identity]\n");
    if (c.instanceFile != nullptr) Write("rzd/qbvinc.ini", c.instanceFile);
    CServiceConfigArray list(TestConstructors());
    EXPECT_TRUE(list.BuildArray((root_ / "rzd").string(), false, false));
    EXPECT_EQ(Listed(list), c.listed);
  }
}

TEST_F(ComponentTest, InvisibleUpperCaseAndApplicationDescriptors) {
  Write("rzd/KX9RZD.INI", "[Identity]\nZelProd=KX9\n");
  Write("rzd/abcrzd_sales.ini", "[Identity]\nZelProd=ABC\n  [invisible]  \n");
  Write("rzd/QJNAPP.INI", "[Identity]\n");
  Write("rzd/kqapp.ini", "[Identity]\n");
  const std::string dir = (root_ / "rzd").string();
  CServiceConfigArray interactive(TestConstructors());
  EXPECT_TRUE(interactive.BuildArray(dir, false, false));
  EXPECT_EQ(Listed(interactive),
            (Names{"agent:KX9RZD.INI", "java:kqapp.ini", "browser:QJNAPP.INI"}));

  svcbase::SetBatchMode(true);
  CServiceConfigArray batch(TestConstructors());
  EXPECT_TRUE(batch.BuildArray(dir, false, false));
  EXPECT_EQ(Listed(batch), (Names{"agent:abcrzd_sales.ini", "agent:KX9RZD.INI", "java:kqapp.ini",
                                  "browser:QJNAPP.INI"}));
  svcbase::SetBatchMode(false);

  EXPECT_EQ(interactive.FindByProductCode("kx9"), &interactive[0]);
  EXPECT_EQ(interactive.FindByProductCode("ZZZ"), nullptr);
  svccomponents::CServiceConfigObject* first = &interactive[0];
  svccomponents::ComponentPointer taken = interactive.RemoveObject(first);
  EXPECT_EQ(taken.get(), first);
  EXPECT_EQ(Listed(interactive), (Names{"java:kqapp.ini", "browser:QJNAPP.INI"}));
  EXPECT_EQ(interactive.RemoveObject(first), nullptr) << "no longer in the list";
}

TEST_F(ComponentTest, DirectoryServiceAndCommonDirectoriesListAnAgentOnce) {
  for (const char* dir : {"Install/ldap", "Install/COMMON", "Install/other"})
    Write(std::string(dir) + "/abcmalvo.ini", "[Identity]\nZelProd=ABC\n");
  struct Case {
    const char* dir;
    bool scan;
    Names listed;
  };
  const Case cases[] = {
      {"Install/ldap", true, {"agent:abcmalvo.ini"}},
      {"Install/ldap", false, {"agent:abcmalvo.ini"}},
      {"Install/COMMON", true, {"agent:abcmalvo.ini"}},
      {"Install/other", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    CServiceConfigArray list(TestConstructors());
    EXPECT_TRUE(list.BuildArray((root_ / c.dir).string(), c.scan, true));
    EXPECT_EQ(Listed(list), c.listed);
  }
}

TEST_F(ComponentTest, EmptySlotsSkipAndAThrowingConstructorEndsTheScan) {
  Write("rzd/abcrzd.ini", "[Identity]\n");
  Write("rzd/bcdrzd.ini", "[Identity]\n");
  Write("rzd/cderzd.ini", "[Identity]\n");
  Write("rzd/kqapp.ini", "[Identity]\n");
  const std::string dir = (root_ / "rzd").string();

  svccomponents::ComponentConstructors noJava = TestConstructors();
  noJava.javaApp = nullptr;
  CServiceConfigArray skipped(noJava);
  EXPECT_TRUE(skipped.BuildArray(dir, false, false));
  EXPECT_EQ(skipped.size(), 3u);
  EXPECT_NE(LogText().find("No constructor for Java application: " + dir + "/kqapp.ini skipped"),
            std::string::npos);

  svccomponents::ComponentConstructors throwing = TestConstructors();
  auto agent = throwing.agentFile;
  throwing.agentFile = [agent](const std::string& path) {
    if (path.find("bcdrzd") != std::string::npos) throw 0;
    return agent(path);
  };
  CServiceConfigArray list(throwing);
  EXPECT_FALSE(list.BuildArray(dir, false, false));
  EXPECT_EQ(Listed(list), Names{"agent:abcrzd.ini"}) << "what was appended stays";
}

TEST_F(ComponentTest, AnotherMachinesSuiteServices) {
  struct Case {
    const char* key;
    const char* display;
    bool suite;
  };
  const Case cases[] = {
      {"QWDRZD_Primary", "anything", true},
      {"Qab", "anything", false},
      {"QabRZD", "x", true},
      {"QabRZ", "x", false},
      {"xrysvc", "x", true},
      {"Movanta-Agent", "x", true},
      {"svc", "Monitoring Agent for Files", true},
      {"svc", "Quendal help", true},
      {"svc", "Monitoring Agent", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(svccomponents::IsSuiteService(c.key, c.display), c.suite)
        << c.key << " " << c.display;

  AddService("QWDRZD_Primary");
  AddService("zz_other", "Some other service");
  ASSERT_EQ(qsvc::Create("Movanta_Server", "Server", "/opt/bin/MALVO.EXE -x", qsvc::kStartDemand),
            0u);
  CServiceConfigArray list(TestConstructors());
  EXPECT_TRUE(list.AddToArray(""));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(KindOf(list[0]), "malvo service");
  EXPECT_EQ(list[0].GetDescription(), "Server");
  EXPECT_EQ(KindOf(list[1]), "agent service");
  EXPECT_EQ(list[1].GetServiceName(), "QWDRZD_Primary");
  EXPECT_NE(LogText().find("not the suite's: zz_other Some other service"), std::string::npos);

  CServiceConfigArray other(TestConstructors());
  EXPECT_FALSE(other.AddToArray("elsewhere.example"));
  EXPECT_TRUE(other.empty());
}

}  // namespace
