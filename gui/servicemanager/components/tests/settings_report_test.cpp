// The settings report over a test install: an agent's full report and a descriptor-less
// component's short one against golden files (the date, the test root and the process
// environment's lines replaced), the registry value forms, sections left out, the site
// list fallback, the edit files inside and outside the install home; and a report of an
// agent holding a password and cipher tags, searched with every file the run wrote.
#include "svccomponents/settings_report.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "component_fixture.h"
#include "qfn/bss1.h"
#include "qfn/safety.h"
#include "qreg/registry.h"
#include "svccomponents/service_config_object.h"
#include "svccomponents/service_operations.h"

namespace {

namespace fs = std::filesystem;
using svccomponents_testing::ComponentTest;
using svccomponents_testing::TestComponent;

// Planted in the registry, the ENV file, an edit file and the process environment; the last test
// then looks for these exact strings.
constexpr char kPassword[] = "Pl63aA1adQzikl8on";
constexpr char kLdapPassword[] = "Ld4pB1ndS3cr3t";
constexpr char kTag[] = "{AES256:keyfile:a}c2RkgpS9gWSvv5faixGe";
constexpr char kTagInEnv[] = "{DES:fixed:e}QUJDREVGR0g=";

class ReportTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    home_ = root_ / "home";
    fs::create_directories(home_);
    // The install home decides which edit files may go into the report. It is home and not the
    // whole test root, so files directly under root_ count as outside.
    setenv("QUENDAL_HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QUENDAL_HOME");
    ComponentTest::TearDown();
  }
  static void SetValue(const std::string& subkey, const char* name, uint32_t type,
                       const std::string& text) {
    QREG_HKEY key = nullptr;
    ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, subkey.c_str(), &key), 0);
    // The size takes in the closing NUL, which belongs to the data of the registry's string types.
    // The same call also stores the binary value.
    ASSERT_EQ(QREG_SetValue(key, name, type, text.c_str(), static_cast<uint32_t>(text.size() + 1)),
              0);
    QREG_CloseKey(key);
  }
  static void SetNumber(const std::string& subkey, const char* name, uint32_t number) {
    QREG_HKEY key = nullptr;
    ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, subkey.c_str(), &key), 0);
    ASSERT_EQ(QREG_SetValue(key, name, QREG_DWORD, &number, sizeof number), 0);
    QREG_CloseKey(key);
  }
  // An agent in home/agents with its service, registry keys, ENV file and edit files.
  std::unique_ptr<TestComponent> Agent(bool environmentValues) {
    std::string program = (home_ / "agents/kx9agent").string();
    Write("home/agents/kx9agent", "");
    EXPECT_EQ(
        qsvc::Create("KX9_Primary", "Monitoring Agent for Tests", program, qsvc::kStartAutomatic),
        0u);
    // The path follows from the descriptor written below: ZelProd KX9, ZelVers Ver620 and ZelTask
    // Primary. The two have to be changed together, or the report no longer finds these keys.
    const std::string base = "SOFTWARE\\Quendal\\KX9\\Ver620\\Primary\\";
    SetNumber(base + "Configuration", "Port", 1918);
    // As a signed number this is -2, as an unsigned one 4294967294; the golden file fixes how the
    // report shows it.
    SetNumber(base + "Configuration", "Negative", 0xFFFFFFFEu);
    SetValue(base + "Configuration", "Host", QREG_SZ, "hosta");
    SetValue(base + "Configuration", "LogDir", QREG_EXPAND_SZ, "%QTEST_REPORT_DIR%\\logs");
    SetValue(base + "Configuration", "Long", QREG_EXPAND_SZ, std::string(300, 'L'));
    SetValue(base + "Configuration", "Blob", QREG_BINARY, "bytes");
    if (environmentValues) {
      SetValue(base + "Environment", "ODBCPASSWORD", QREG_SZ, kPassword);
      SetValue(base + "Environment", "VEXO_HOSTNAME", QREG_SZ, "hosta");
      SetValue(base + "Environment", "QTEST_STORED", QREG_SZ, kTag);
    } else {
      // The key exists but is empty, which is the case that must leave out the whole section.
      QREG_HKEY key = nullptr;
      EXPECT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, (base + "Environment").c_str(), &key), 0);
      QREG_CloseKey(key);
    }
    SetValue("SOFTWARE\\Quendal\\QFN_ENVPATH", "KX9AGENT", QREG_SZ, "C:\\home\\agents");
    Write("home/agents/KX9ENV",
          "* the agent's settings\n\nQRP_PORTS=1918\n*QTEST_COMMENTED=1\n"
          "QBS_LDAP_BIND_PASSWORD=" +
              std::string(kLdapPassword) + "\nQTEST_CIPHER=" + kTagInEnv + "\n  \n");
    Write("home/agents/kx9.cfg",
          "first=1\n\nQTEST_SECRET=" + std::string(kPassword) + "\n" + kTag + "\nlast line\n");
    Write("outside.cfg", "never read\n");
    Write("home/agents/kx9wirzd.lvl", "KX9 build 0620.0101\nlevel 2\n");
    // The edit file list takes in blanks around a name, a comment and an empty line, a file
    // outside the home and one that does not exist. It ends at [Other], so not.cfg does not belong
    // to it.
    auto object = std::make_unique<TestComponent>(Write(
        "home/agents/kx9rzd.ini",
        "[Identity]\nZelTask=Primary\nZelProd=KX9\nZelVers=Ver620\n"
        "ZelDesc=Monitoring Agent for Tests\n[Services]\nAdd=Main\n[Main]\nName=KX9_Primary\n"
        "StartUpParms=-trace on\nservice=kx9agent.exe\n[EditFiles]\n  kx9.cfg  \n; a note\n\n" +
            (root_ / "outside.cfg").string() + "\nmissing.cfg\n[Other]\nnot.cfg\n"));
    object->SetEnvFile((home_ / "agents/KX9ENV").string());
    return object;
  }
  // The report as a golden file holds it: LF line ends, the date, the test root and the
  // process environment's lines replaced.
  std::string Normalized(const std::string& report) {
    // Looks for a line feed without a carriage return before it; this has to happen before the
    // next step changes the line ends to LF.
    EXPECT_EQ(std::regex_search(report, std::regex("[^\r]\n")), false) << "every line ends CR LF";
    std::string text = std::regex_replace(report, std::regex("\r\n"), "\n");
    // The date is checked for its form here, before it is replaced, because the golden file holds
    // only a placeholder for it.
    std::smatch date;
    EXPECT_TRUE(
        std::regex_search(text, date,
                          std::regex(" as of [A-Z][a-z]+day, [A-Z][a-z]+ [0-3][0-9], 2[0-9]{3}, "
                                     "[0-2][0-9]:[0-5][0-9]\n")));
    text = std::regex_replace(text, std::regex(" as of [^\n]*\n"), " as of <date>\n");
    // Starts again from the front after each replacement; it comes to an end because "<root>" does
    // not hold the path itself.
    for (size_t at = text.find(root_.string()); at != std::string::npos;
         at = text.find(root_.string()))
      text.replace(at, root_.string().size(), "<root>");
    size_t environment = text.find("[Environment Variables]\n");
    if (environment != std::string::npos) {
      size_t begin = environment + std::strlen("[Environment Variables]\n");
      // The block ends at the empty line before the next heading. Replacing up to and including
      // the first of the two line feeds keeps that empty line; with no heading after it, the rest
      // of the text goes.
      size_t end = text.find("\n\n[", begin);
      text.replace(begin, end == std::string::npos ? std::string::npos : end + 1 - begin,
                   "<environment>\n");
    }
    return text;
  }
  static std::string Golden(const std::string& name) {
    return Read(fs::path(SVCCOMPONENTS_GOLDEN) / name);
  }
  fs::path home_;
};

TEST_F(ReportTest, AgentReportAsTheGoldenFile) {
  // Set before the report is written, because LogDir is stored as %QTEST_REPORT_DIR%\logs. The
  // value lies under the test root, whose changing path Normalized replaces.
  BSS1_PutEnv(("QTEST_REPORT_DIR=" + (root_ / "data").string()).c_str());
  auto agent = Agent(true);
  ASSERT_TRUE(agent->HasService());
  // A bare file name lands in the descriptor's directory, home/agents, and not in the working
  // directory; the second report below passes a full path.
  ASSERT_TRUE(agent->WriteFullReport("report.txt", (home_ / "agents/kx9wirzd.lvl").string()));
  std::string path = (home_ / "agents/report.txt").string();
  std::string text = Normalized(Read(path));
  EXPECT_EQ(text, Golden("agent_report.txt"));
  EXPECT_NE(LogText().find("edit file " + (root_ / "outside.cfg").string() + " lies outside"),
            std::string::npos);

  // The environment key without values: no section 5 at all.
  qsvc::Delete("KX9_Primary");
  // The service and this key go first because Agent creates both anew: Create is expected to
  // return 0, and values left in the key would bring the section back.
  ASSERT_TRUE(svccomponents::CServiceConfigObject::DeleteKey(
      svccomponents::LocalMachine(), "SOFTWARE\\Quendal\\KX9\\Ver620\\Primary\\Environment"));
  auto empty = Agent(false);
  ASSERT_TRUE(empty->WriteFullReport(path, ""));
  text = Read(path);
  EXPECT_EQ(text.find("[Environment Information"), std::string::npos);
  EXPECT_NE(text.find("[Configuration Information"), std::string::npos);
  EXPECT_NE(text.find("\r\n[Service Build Level Information]\r\n"), std::string::npos)
      << "an unreadable build-level file keeps its heading";
}

TEST_F(ReportTest, ComponentWithoutDescriptorWritesTheShortReport) {
  ASSERT_EQ(qsvc::Create("zn_plain", "Plain Service", "/usr/bin/plain -x", qsvc::kStartDemand), 0u);
  auto service = svccomponents::ObtainService("", "zn_plain");
  ASSERT_NE(service, nullptr);
  // Takes over the service and has no descriptor, which is what makes WriteFullReport choose the
  // short form.
  TestComponent object(std::move(service), "agent service");
  std::string path = (root_ / "short.txt").string();
  ASSERT_TRUE(object.WriteFullReport(path, "ignored.lvl"));
  EXPECT_EQ(Normalized(Read(path)), Golden("short_report.txt"));

  EXPECT_FALSE(object.WriteFullReport((root_ / "no/such/dir/r.txt").string(), ""))
      << "a report that cannot be created";
  EXPECT_FALSE(fs::exists(root_ / "no"));
  svccomponents::SettingsReport other;
  svccomponents::CServiceConfigObject::WriteRegistryInfo(
      svccomponents::LocalMachine(), "SYSTEM\\CurrentControlSet\\Services\\zn_plain", "[h]\n",
      &other, "otherhost");
  EXPECT_EQ(other.text(), "") << "another machine's registry is never reached";

  TestComponent none(Write("none.ini", "[Identity]\nZelDesc=Nothing\n"));
  svccomponents::SettingsReport report;
  none.WriteServiceInfo(&report);
  EXPECT_EQ(report.text(),
            "\n[Service Information]\nServiceName: \nDisplayName: \nImagePath:   \n"
            "StartupType: \n")
      << "no service: empty values, no registry section, no Startup Parms line";
}

// A monitoring server's site list section.
class MalvoComponent : public TestComponent {
 public:
  using TestComponent::TestComponent;
  bool IsMalvoServer() const override { return true; }
  void SetSiteList(const std::string& path) { m_GlobalSitePath = path; }
};

TEST_F(ReportTest, SiteListFallsBackToTheDescriptorsDirectory) {
  std::string descriptor = Write("home/malvo/malvo.ini",
                                 "[Identity]\nZelTask=Primary\nZelProd=MS\nZelVers=V1\n[QVRENV]\n");
  Write("home/malvo/glb_site.txt", "hosta\n\nhostb\n");
  Write("home/malvo/own_sites.txt", "hostc\n");
  // Names a file that is never written, so each case begins with a QRP_GLBSITES that leads
  // nowhere.
  Write("home/malvo/ENV", "QRP_GLBSITES=" + (home_ / "malvo/nothing.txt").string() + "\n");
  struct Case {
    const char* what;
    std::string own;
    std::string path;
    std::string lines;
  };
  // An own list that exists wins. Otherwise, with the file named in ENV missing as well,
  // glb_site.txt beside the descriptor is used, whether the own path is empty or points to a
  // missing file.
  const Case cases[] = {
      {"named file missing, no own list", "", (home_ / "malvo/glb_site.txt").string(),
       "hosta\n\nhostb\n"},
      {"named file missing, own list missing", (home_ / "malvo/none.txt").string(),
       (home_ / "malvo/glb_site.txt").string(), "hosta\n\nhostb\n"},
      {"the own list", (home_ / "malvo/own_sites.txt").string(),
       (home_ / "malvo/own_sites.txt").string(), "hostc\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MalvoComponent malvo(descriptor, "malvo");
    malvo.SetEnvFile((home_ / "malvo/ENV").string());
    malvo.SetSiteList(c.own);
    svccomponents::SettingsReport report;
    svccomponents::CServiceConfigObject::WriteGlbSiteInfo(malvo.ReportedGlbSitePath(), &report);
    // The heading shows the path actually used, and the file's lines follow unchanged, the empty
    // one between hosta and hostb included.
    EXPECT_EQ(report.text(),
              "\n[Global Site Text Information]\nQRP_GLBSITES: " + c.path + "\n" + c.lines);
  }
  svccomponents::SettingsReport report;
  svccomponents::CServiceConfigObject::WriteGlbSiteInfo("gone.txt", &report);
  EXPECT_EQ(report.text(), "\n[Global Site Text Information]\nQRP_GLBSITES: gone.txt\n")
      << "the heading stays when the file cannot be opened";
}

TEST_F(ReportTest, SecretsNeverReachTheReportOrAnyFileTheRunWrote) {
  BSS1_PutEnv((std::string("QTEST_RUN_PASSWORD=") + kPassword).c_str());
  BSS1_PutEnv((std::string("QTEST_RUN_STORED=") + kTag).c_str());
  auto agent = Agent(true);
  // The inputs hold the secrets on purpose and are listed after Agent has written them but before
  // any report; what appears later is the run's own output.
  std::vector<std::string> inputs;
  for (const auto& entry : fs::recursive_directory_iterator(root_))
    if (entry.is_regular_file()) inputs.push_back(entry.path().string());
  ASSERT_TRUE(agent->WriteFullReport("secret_report.txt", ""));
  agent->ReadCompareSystemVar();
  agent->WriteSettingsReport((root_ / "short.txt").string());

  const fs::path report = home_ / "agents/secret_report.txt";
  ASSERT_TRUE(fs::exists(report));
  // Compared for equality: readable and writable by the owner, with no bit for group or others.
  EXPECT_EQ(fs::status(report).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const std::string text = Read(report);
  // Names stay readable and only the value is masked. Registry values are written with ": ", lines
  // from the files and the environment with "=". QTEST_CIPHER and QTEST_STORED carry cipher tags
  // rather than plain passwords and must be masked as well.
  for (const char* name : {"ODBCPASSWORD: ", "QBS_LDAP_BIND_PASSWORD=", "QTEST_CIPHER=",
                           "QTEST_STORED: ", "QTEST_RUN_PASSWORD=", "QTEST_SECRET="})
    EXPECT_NE(text.find(name + qfn::MaskSecret("x")), std::string::npos) << name;
  size_t searched = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    if (!entry.is_regular_file() ||
        std::find(inputs.begin(), inputs.end(), entry.path().string()) != inputs.end())
      continue;
    // Counted so that a loop that skipped everything cannot pass; the two files asked for are the
    // full and the short report.
    ++searched;
    const std::string bytes = Read(entry.path());
    // The last string is the part of kTag after its braces, so a report that dropped only the
    // tag's prefix would also be caught.
    for (const char* secret : {kPassword, kLdapPassword, kTag, kTagInEnv, "c2RkgpS9gWSvv5faixGe"})
      EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path() << " holds " << secret;
  }
  EXPECT_GE(searched, 2u) << "the reports at least";
  const std::string log = LogText();
  for (const char* secret : {kPassword, kLdapPassword, kTag, kTagInEnv})
    EXPECT_EQ(log.find(secret), std::string::npos) << "the log holds " << secret;
}

}  // namespace
