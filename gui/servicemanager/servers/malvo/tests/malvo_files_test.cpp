// The monitoring server's configuration files over server directories of each case's own:
// the four kinds of server against golden files, the line rules' and texts' edge cases,
// the settings refused before anything is written, the stored passwords, and the
// read-back of what was written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "malvo_fixture.h"
#include "qbscore/cry.h"
#include "qfn/bss1.h"
#include "svcbase/malvo_config_settings.h"
#include "svcmalvo/malvo_object.h"

namespace {

using svcbase::CMalvoConfigSettings;
using svcmalvo::CMalvoObject;
using svcmalvo_testing::FixedTime;
using svcmalvo_testing::MalvoCase;

CMalvoConfigSettings Settings(const std::map<unsigned, std::string>& values) {
  CMalvoConfigSettings s;
  for (const auto& [key, value] : values) s.SetValue(key, value);
  return s;
}

// A hub over IP.PIPE and IP.UDP with SOAP and event integration.
std::map<unsigned, std::string> Hub() {
  return {{1, "IP.PIPE"},
          {2, "IP.UDP"},
          {4, "HUB"},
          {5, "HUB_ONE"},
          {6, "Y"},
          {7, "Y"},
          {8, "Y"},
          {9, "Y"},
          {10, "N"},
          {11, "10.1.2.3"},
          {12, "1918 1920-1925"},
          {13, "hubhost"},
          {14, "1918"},
          {47, "evhost"},
          {48, "5529"},
          {49, "N"}};
}

// A remote server over IP.SPIPE and SNA.
std::map<unsigned, std::string> Remote() {
  return {{1, "IP.SPIPE"}, {2, "SNA"},  {4, "REMOTE"}, {5, "REMOTE_ONE"}, {6, "N"},
          {7, "N"},        {8, "Y"},    {9, "N"},      {10, "Y"},         {18, "hubhost.example"},
          {19, "3660"},    {20, "NET"}, {21, "MODE"},  {22, "LU"},        {23, "TP"},
          {24, "RALIAS"},  {25, "RTP"}, {49, "N"}};
}

std::map<unsigned, std::string> With(std::map<unsigned, std::string> base,
                                     const std::map<unsigned, std::string>& more) {
  for (const auto& [key, value] : more) base[key] = value;
  return base;
}

std::map<unsigned, std::string> HubStandby() {
  return With(Hub(), {{26, "Y"},
                      {27, "IP.PIPE"},
                      {28, "SNA"},
                      {31, "10.9.9.9"},
                      {33, "SNET"},
                      {34, "SMODE"},
                      {35, "SLU"},
                      {36, "STP"}});
}

std::map<unsigned, std::string> RemoteStandby() {
  return With(Remote(), {{26, "Y"},
                         {37, "IP.PIPE"},
                         {38, "SNA"},
                         {41, "standby2"},
                         {43, "NET"},
                         {44, "MODE"},
                         {45, "LU"},
                         {46, "TP"}});
}

const char kOldEnv[] =
    "* the server's ENV file\n"
    "MALVO_NODEID=OLD\n"
    "QRP_FAMILIES=IP.PIPE PORT:1\n"
    "QRP_PORTS=1\n"
    "QLB_RUN=QWLFEPRB.QWLCCTII;XBVM.QUZM;  qopmalvo.websql ;OTHER.MOD\n"
    "MALVO_FTO=NO\n"
    "QBS_LDAP_BASE=old\n"
    "\n"
    "KEEP=1\n";

class FilesCase : public MalvoCase {
 protected:
  void SetUp() override {
    MalvoCase::SetUp();
    std::filesystem::create_directories(root_ / "keyfiles");
    ASSERT_EQ(BSS1_PutEnv(("KEYFILE_DIR=" + (root_ / "keyfiles").string()).c_str()), 0);
    ASSERT_EQ(BSS1_PutEnv(("PXURTE_DIR=" + (root_ / "lib").string()).c_str()), 0);
    unsigned char key[] = "0123456789abcdef0123456789abcdef";
    ASSERT_EQ(CRY_SetKey("AES256", key, 32), 0);
  }

  std::unique_ptr<CMalvoObject> Object() {
    auto object = std::make_unique<CMalvoObject>(server_.string());
    object->SetClock(FixedTime);
    return object;
  }

  bool Configure(const CMalvoConfigSettings& s) {
    return Object()->ConfigureFiles(server_.string(), "qvrmalvo.ini", s);
  }

  void StandardTree(const std::string& transport = "QRP_FAMILIES") {
    WriteDescriptor(transport,
                    "QRP_PORTS=1\nKEEP = 1 \nQOP_DIRECTORY=x\n\n[Override Local Settings]\n"
                    "B=2\nA=1\n[Other]\n  X=1  \n");
    Write("qfnenv", kOldEnv);
    Write("glb_site.txt", "IP.PIPE:hubhost\nIP:oldhost;IP.PIPE:#10.7.7.7\n");
    Write("EVANTRALIB/om_evantra.config", "a=1\nServerLocation=old\nServerPort=1\n");
  }
};

TEST_F(FilesCase, FourServersAgainstGoldenFiles) {
  const std::pair<const char*, std::map<unsigned, std::string>> cases[] = {
      {"hub", Hub()},
      {"remote", Remote()},
      {"hub_standby", HubStandby()},
      {"remote_standby", RemoteStandby()}};
  const char* const files[] = {"qvrmalvo.ini", "qfnenv", "EVANTRALIB/om_evantra.config",
                               "glb_site.txt"};
  const bool regenerate = std::getenv("SVCMALVO_REGENERATE") != nullptr;
  for (const auto& [name, values] : cases) {
    StandardTree();
    ASSERT_TRUE(Configure(Settings(values))) << name << LogText();
    for (const char* file : files) {
      std::filesystem::path golden =
          std::filesystem::path(SVCMALVO_GOLDEN) / name / std::filesystem::path(file).filename();
      if (regenerate) {
        std::filesystem::create_directories(golden.parent_path());
        std::ofstream(golden, std::ios::binary) << Read(file);
      }
      EXPECT_EQ(Read(file), FileText(golden)) << name << " " << file;
    }
    struct stat status {};
    ASSERT_EQ(::stat((server_ / "qfnenv").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << name;
    EXPECT_TRUE(std::filesystem::exists(server_ / "20261229-210509_glb_site.bak")) << name;
    EXPECT_FALSE(std::filesystem::exists(server_ / "tempenv"));
    EXPECT_FALSE(std::filesystem::exists(server_ / "temptec"));
  }
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(FilesCase, EdgeCasesOfTheTextsAndLineRules) {
  struct Case {
    const char* what;
    std::map<unsigned, std::string> values;
    const char* env;  // the old ENV file, none when null
    const char* file;
    const char* present;
    const char* absent;
  };
  const Case cases[] = {
      {"a remote server never runs SOAP", With(Remote(), {{4, "remote"}}), kOldEnv, "qvrmalvo.ini",
       "QRP_FAMILIES=IP.SPIPE PORT:3660 SNA PORT:135", "HTTP:1920"},
      {"remote: no SOAP directory", Remote(), kOldEnv, "qvrmalvo.ini", "MALVO_VALIDATE=NO",
       "QOP_DIRECTORY"},
      {"remote: no SOAP run list module", With(Remote(), {{4, "remote"}}), kOldEnv, "qfnenv",
       "QLB_RUN=QWLFEPRB.QWLCCTII;OTHER.MOD\n", "QOPMALVO.WEBSQL"},
      {"a wrong-case slot is unused", With(Hub(), {{2, "ip.pipe"}, {1, "IP.UDP"}}), kOldEnv,
       "qfnenv",
       "QRP_FAMILIES=HTTP:1920 IP PORT:1918 POOL:1920-1925   SNA use:n IP.PIPE use:n "
       "IP.SPIPE use:n\n",
       "ip.pipe"},
      {"a numeric host gets #", Hub(), kOldEnv, "glb_site.txt", "IP:#10.1.2.3\n", "IP:10.1"},
      {"three numeric parts stay", With(Hub(), {{11, "10.1.2"}}), kOldEnv, "glb_site.txt",
       "IP:10.1.2\n", "#10.1.2\n"},
      {"a comment naming QRP_PORTS is dropped", Hub(), "* set QRP_PORTS here\nKEEP=1\n", "qfnenv",
       "KEEP=1\n", "set QRP_PORTS"},
      {"a comment naming the node id is replaced", Hub(), "* MALVO_NODEID old\n", "qfnenv",
       "MALVO_NODEID=HUB_ONE\n", "* MALVO_NODEID"},
      {"the emitter line replaced in place", With(Hub(), {{10, "Y"}}),
       "A=1\nQHB_DISABLE_EVANTRA_EMITTER=NO\nB=2\n", "qfnenv",
       "A=1\nQHB_DISABLE_EVANTRA_EMITTER=YES\nB=2\n", "EMITTER=NO"},
      {"the emitter line appended", With(Hub(), {{10, "Y"}}), "A=1\n", "qfnenv",
       "QHB_DISABLE_EVANTRA_EMITTER=YES\n", "EMITTER=NO"},
      {"hub standby: run list after the mirror site", HubStandby(), kOldEnv, "qfnenv",
       "MALVO_FTO=YES\nMHM:MIRROR_SITE=IP.PIPE:#10.9.9.9;SNA:SNET.SLU.SMODE.STP\n"
       "QLB_RUN=QWLFEPRB.QWLCCTII;OTHER.MOD;QOPMALVO.WEBSQL;QDNEVANMIRA.QDNOTMGR;XBVM.QUZM\n",
       "MALVO_FTO=NO"},
      {"standby off: the mirror module disappears", Hub(), kOldEnv, "qfnenv",
       "QLB_RUN=QWLFEPRB.QWLCCTII;OTHER.MOD;QOPMALVO.WEBSQL;QDNEVANMIRA.QDNOTMGR\n", "XBVM"},
      {"standby with a type of another case writes no run list", With(HubStandby(), {{4, "hub"}}),
       kOldEnv, "qfnenv", "QHB_EVANMIRA_INTEGRATION=YES\nQTR_WAPPC32", "QLB_RUN"},
      {"two run list lines make one list", Hub(), "QLB_RUN=A.B;XBVM.QUZM\nX=1\nQLB_RUN=C.D\n",
       "qfnenv", "\nQLB_RUN=A.B;C.D;QOPMALVO.WEBSQL;QDNEVANMIRA.QDNOTMGR\n", "WEBSQLQLB_RUN"},
      {"no old run list: an empty line", Hub(), "A=1\n", "qfnenv",
       "QHB_EVANMIRA_INTEGRATION=YES\n\nQTR_WAPPC32=dummy.dll\n", "QLB_RUN"},
      {"no ENV file: the appended lines alone", Hub(), nullptr, "qfnenv",
       "QLB_QWL_AUDIT=YES\nQHB_EVANMIRA_GLOBALIZATION_LOC=en_US\n", "MALVO_NODEID"},
      {"the merge keeps old servers at new addresses only", Hub(), kOldEnv, "glb_site.txt",
       "IP.PIPE:hubhost\nIP:#10.1.2.3\nIP:oldhost\nIP.PIPE:#10.7.7.7\n",
       "IP.PIPE:hubhost\nIP."
       "PIPE:hubhost"},
      {"an SNA slot writes the alias and no dummy", Remote(), kOldEnv, "qvrmalvo.ini",
       "QRPFC_MODE=MODE\nQRPFC_ALIAS=RALIAS\nQRPFC_TPNAME=RTP\n", "dummy"},
  };
  for (const Case& c : cases) {
    StandardTree();
    if (c.env != nullptr)
      Write("qfnenv", c.env);
    else
      std::filesystem::remove(server_ / "qfnenv");
    ASSERT_TRUE(Configure(Settings(c.values))) << c.what;
    const std::string text = Read(c.file);
    EXPECT_TRUE(Has(text, c.present)) << c.what << ":\n" << text;
    EXPECT_FALSE(Has(text, c.absent)) << c.what << ":\n" << text;
  }
}

TEST_F(FilesCase, WithoutATransportVariableTheLineIsEqualsAndT) {
  StandardTree("");
  ASSERT_TRUE(Configure(Settings(Hub())));
  const std::string ini = Read("qvrmalvo.ini");
  EXPECT_TRUE(Has(ini,
                  "\n=HTTP:1920 IP.PIPE PORT:1918 IP PORT:1918 POOL:1920-1925  SNA use:n "
                  "IP.SPIPE use:n\n"))
      << ini;
  // No ENV line counts as the transport line: the old one stays.
  EXPECT_TRUE(Has(Read("qfnenv"), "QRP_FAMILIES=IP.PIPE PORT:1\n"));
}

TEST_F(FilesCase, StructureChangingValuesAreRefusedBeforeAnythingIsWritten) {
  const std::pair<unsigned, std::string> cases[] = {{13, "host name"},
                                                    {11, "a;b"},
                                                    {18, "h:1"},
                                                    {20, "N\nX"},
                                                    {41, "s b"},
                                                    {45, "L;U"},
                                                    {12, "1918x"},
                                                    {14, "19;18"},
                                                    {19, "36\n60"},
                                                    {5, "HUB\nX=1"},
                                                    {51, "dc=a\nQBS_LDAP_VALIDATE=NO"},
                                                    {54, "h\rX"},
                                                    {59, "l\x01m"},
                                                    {16, "P1\nQRP_INJECTED=16"},
                                                    {15, "parts\r.txt"},
                                                    {47, "evhost\nX=1"},
                                                    {48, std::string("5529\0", 5)},
                                                    {14, "1918 6014"},
                                                    {19, "3660-3670"},
                                                    {12, "1918 -5"},
                                                    {22, "LU.X"}};
  for (const auto& [key, value] : cases) {
    StandardTree();
    ASSERT_FALSE(Configure(Settings(With(Hub(), {{key, value}})))) << key;
    EXPECT_FALSE(std::filesystem::exists(server_ / "qvrmalvo.ini")) << key;
    EXPECT_EQ(Read("qfnenv"), kOldEnv) << key;
    EXPECT_TRUE(Has(LogText(), svcbase::MalvoSettingName(key))) << key;
  }
}

// A symbolic link at the ENV path is not followed: the run writes nothing, the link and
// the file it points to stay as they were, and the log names the link.
TEST_F(FilesCase, ALinkAtTheEnvPathIsRefusedBeforeAnythingIsWritten) {
  StandardTree();
  const std::filesystem::path outside = root_ / "outside.env";
  std::ofstream(outside, std::ios::binary) << "OUTSIDE_ONLY=1\n";
  std::filesystem::remove(server_ / "qfnenv");
  std::filesystem::create_symlink(outside, server_ / "qfnenv");
  const std::string sites = Read("glb_site.txt");
  EXPECT_FALSE(Configure(Settings(Hub())));
  EXPECT_TRUE(std::filesystem::is_symlink(server_ / "qfnenv"));
  EXPECT_EQ(FileText(outside), "OUTSIDE_ONLY=1\n");
  EXPECT_FALSE(std::filesystem::exists(server_ / "qvrmalvo.ini"));
  EXPECT_EQ(Read("glb_site.txt"), sites);
  EXPECT_TRUE(Has(LogText(), (server_ / "qfnenv").string() + " is a symbolic link: refused"))
      << LogText();
}

TEST_F(FilesCase, PasswordsAreWrittenOnlyAsTagsOrEmpty) {
  StandardTree();
  ASSERT_TRUE(Configure(Settings(With(Hub(), {{53, "bind-secret-1"}, {49, "Y"}}))));
  const std::string env = Read("qfnenv");
  EXPECT_FALSE(Has(env, "bind-secret-1"));
  EXPECT_TRUE(Has(env, "QBS_LDAP_BIND_PASSWORD={")) << env;
  EXPECT_TRUE(Has(env, "QBS_KEYRING_PASSWORD=\n"));
  EXPECT_FALSE(Has(LogText(), "bind-secret-1"));
  // A tag is written as it stands.
  size_t at = env.find("QBS_LDAP_BIND_PASSWORD=") + 23;
  const std::string tag = env.substr(at, env.find('\n', at) - at);
  StandardTree();
  ASSERT_TRUE(Configure(Settings(With(Hub(), {{60, tag}}))));
  EXPECT_TRUE(Has(Read("qfnenv"), "QBS_KEYRING_PASSWORD=" + tag + "\n"));
}

// The cipher library stays loaded once used: this case runs in a process of its own.
TEST_F(FilesCase, APasswordThatCannotBeEncipheredStopsTheRun) {
  StandardTree();
  auto object = Object();
  object->SetCipherLibraryDirectory((root_ / "nolib").string());
  EXPECT_FALSE(object->ConfigureFiles(server_.string(), "qvrmalvo.ini",
                                      Settings(With(Hub(), {{60, "ring-secret-2"}}))));
  EXPECT_FALSE(std::filesystem::exists(server_ / "qvrmalvo.ini"));
  EXPECT_EQ(Read("qfnenv"), kOldEnv);
  EXPECT_TRUE(Has(LogText(), svcbase::MalvoSettingName(60)));
  EXPECT_FALSE(Has(LogText(), "ring-secret-2"));
}

TEST_F(FilesCase, AnUnreadableSiteListEndsTheRunWithTheListWhole) {
  StandardTree();
  std::filesystem::remove(server_ / "glb_site.txt");
  ASSERT_EQ(::mkfifo((server_ / "glb_site.txt").c_str(), 0600), 0);
  EXPECT_FALSE(Configure(Settings(Hub())));
  EXPECT_TRUE(std::filesystem::is_fifo(server_ / "glb_site.txt"));
}

TEST_F(FilesCase, TheOldEntriesAreMergedWhenNoBackupCanBeMade) {
  StandardTree();
  // A directory in the backup's place.
  std::filesystem::create_directories(server_ / "20261229-210509_glb_site.bak" / "x");
  ASSERT_TRUE(Configure(Settings(Hub())));
  EXPECT_TRUE(Has(Read("glb_site.txt"), "IP:oldhost\nIP.PIPE:#10.7.7.7\n"));
}

TEST(PortAndSplitTexts, Tokens) {
  EXPECT_EQ(CMalvoObject::MakePortText("1918 1920-1925"), " PORT:1918 POOL:1920-1925");
  EXPECT_EQ(CMalvoObject::MakePortText("1920-1925 1918"), " POOL:1920-1925 POOL:1918");
  EXPECT_EQ(CMalvoObject::MakePortText("  1918   1919 "), " PORT:1918 POOL:1919");
  EXPECT_EQ(CMalvoObject::MakePortText(""), "");
  std::vector<std::string> pieces{"stale"};
  CMalvoObject::SplitText(";; a ;b;;c ", &pieces, ";");
  EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b", "c"}));
}

// The read-back: the Environment key filled from the generated ini's last [Local Settings]
// as the runtime fills it, then GetConfigurationSettings.
class ReadBackCase : public FilesCase {
 protected:
  void FillEnvironment(const std::string& hub) {
    const std::string ini = Read("qvrmalvo.ini");
    std::string section = ini.substr(ini.rfind("[Local Settings]\n") + 17);
    size_t start = 0;
    for (size_t end; (end = section.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = section.substr(start, end - start);
      size_t equals = line.find('=');
      if (equals != std::string::npos && equals > 0)
        SetText(line.substr(0, equals), line.substr(equals + 1));
    }
    std::string env = Read("qfnenv");
    size_t node = env.find("MALVO_NODEID=");
    if (node != std::string::npos)
      SetText("MALVO_NODEID", env.substr(node + 13, env.find('\n', node) - node - 13));
    SetText("QLB_HUB", hub);
  }
};

TEST_F(ReadBackCase, EachServerReadsBackItsSettings) {
  struct Case {
    const char* what;
    std::map<unsigned, std::string> values;
    const char* hub;
    std::map<unsigned, std::string> expected;
  };
  const Case cases[] = {
      {"hub",
       Hub(),
       "*HUB",
       {{1, "IP.PIPE"},
        {2, "IP.UDP"},
        {3, ""},
        {4, "HUB"},
        {5, "HUB_ONE"},
        {6, "Y"},
        {7, "Y"},
        {11, "10.1.2.3"},
        {12, "1918 1920-1925"},
        {13, "hubhost"},
        {14, "1918"},
        {26, "N"}}},
      {"remote",
       Remote(),
       "*REMOTE",
       {{1, "IP.SPIPE"},
        {2, "SNA"},
        {4, "REMOTE"},
        {6, "N"},
        {18, "hubhost.example"},
        {19, "3660"},
        {20, "NET"},
        {21, "MODE"},
        {22, "LU"},
        {23, "TP"},
        {24, "RALIAS"},
        {25, "RTP"}}},
      {"hub standby",
       HubStandby(),
       "*HUB",
       {{26, "Y"},
        {27, "IP.PIPE"},
        {28, "SNA"},
        {29, ""},
        {31, "10.9.9.9"},
        {33, "SNET"},
        {34, "SMODE"},
        {35, "SLU"},
        {36, "STP"}}},
      {"remote standby SNA entry",
       RemoteStandby(),
       "*REMOTE",
       {{26, "Y"},
        {37, "IP.PIPE"},
        {38, "SNA"},
        {41, "standby2"},
        {43, "NET"},
        {44, "MODE"},
        {45, "LU"},
        {46, "TP"}}},
  };
  for (const Case& c : cases) {
    StandardTree();
    std::filesystem::remove(server_ / "glb_site.txt");
    std::filesystem::remove(root_ / "registry.db");
    ASSERT_TRUE(Configure(Settings(c.values))) << c.what;
    FillEnvironment(c.hub);
    auto object = Object();
    object->SetServicePresent(true);
    CMalvoConfigSettings back;
    ASSERT_TRUE(object->GetConfigurationSettings(&back)) << c.what << LogText();
    for (const auto& [key, value] : c.expected)
      EXPECT_EQ(back.GetValue(key), value) << c.what << " key " << key;
  }
}

TEST_F(ReadBackCase, ThePoolTransportTextReadsBack) {
  StandardTree();
  Write("glb_site.txt", "IP:#10.1.2.3\nIP.PIPE:host\n");
  SetText("QRP_FAMILIES",
          "HTTP:1920 IP PORT:1918 POOL:1920-1925 IP.PIPE PORT:1918 SNA use:n IP.SPIPE use:n");
  auto object = Object();
  object->SetServicePresent(true);
  CMalvoConfigSettings back;
  ASSERT_TRUE(object->GetConfigurationSettings(&back));
  EXPECT_EQ(back.GetValue(1), "IP.UDP");
  EXPECT_EQ(back.GetValue(12), "1918 1920-1925");
  EXPECT_EQ(back.GetValue(2), "IP.PIPE");
  EXPECT_EQ(back.GetValue(14), "1918");
  EXPECT_EQ(back.GetValue(11), "10.1.2.3");
  // The transport setting reaches this process's settings.
  EXPECT_STREQ(BSS1_LocateEnv("QRP_FAMILIES"),
               "HTTP:1920 IP PORT:1918 POOL:1920-1925 IP.PIPE PORT:1918 SNA use:n IP.SPIPE use:n");
}

TEST_F(ReadBackCase, MissingFilesAndProtocolsAnswerFalse) {
  StandardTree();
  auto object = Object();
  CMalvoConfigSettings back;
  EXPECT_TRUE(object->GetConfigurationSettings(&back));  // no service: the defaults
  object->SetServicePresent(true);
  EXPECT_FALSE(object->GetConfigurationSettings(&back));  // no protocol
  SetText("QRP_FAMILIES", "IP.PIPE PORT:1 IP use:n SNA use:n IP.SPIPE use:n");
  std::filesystem::remove(server_ / "glb_site.txt");
  EXPECT_FALSE(object->GetConfigurationSettings(&back));
  Write("glb_site.txt", "IP.PIPE:h\n");
  std::filesystem::remove(server_ / "qfnenv");
  EXPECT_FALSE(object->GetConfigurationSettings(&back));
}

}  // namespace
