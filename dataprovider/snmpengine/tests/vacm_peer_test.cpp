// net-snmp's snmpvacm and snmpset change our access-control tables through the engine
// test host: rows created, changed and destroyed, the RowStatus and StorageType rules as
// a manager meets them, and the change list after each request.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost/snmp_dynconf.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_vacm.h"
#include "host/engine_host.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"

using namespace gnxhost;

namespace {

const char kConfig[] =
    "vacmtables\n"
    "defaultviews 1\n"
    "group 2 private writers\n"
    "group 2 fixed keep 4\n"
    "group 2 stone keep 5\n"
    "access writers 2 1 internet internet\n"
    "user md5user MD5 md5password DES md5privpass\n"
    "group 3 md5user priv\n"
    "access priv 3 3 internet internet\n";

const std::string kVacm = ".1.3.6.1.6.3.16.1";

std::string Text(const std::string& s) {
  std::string out = std::to_string(s.size());
  for (unsigned char c : s) out += "." + std::to_string(c);
  return out;
}
std::string GroupCol(int c, int model, const std::string& name) {
  return kVacm + ".2.1." + std::to_string(c) + "." + std::to_string(model) + "." + Text(name);
}

class VacmPeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = qtest::FreshDirectory("snmpvacm");
    std::ofstream(directory_ + "/host.conf") << kConfig;
    std::filesystem::create_directories(directory_ + "/cert_indexes");
    host_ = std::make_unique<snmp_test::EngineHost>();
    start_error_ = host_->Start(directory_ + "/host.conf");
  }
  static void TearDownTestSuite() { host_.reset(); }

  void SetUp() override {
    for (const char* tool : {"/usr/bin/snmpset", "/usr/bin/snmpget", "/usr/bin/snmpvacm"})
      ASSERT_EQ(access(tool, X_OK), 0) << tool << " is missing (Debian package snmp)";
    ASSERT_EQ(start_error_, "");
  }

  static std::string Run(const std::string& program, const std::string& options,
                         const std::string& args) {
    std::string command = "env SNMPCONFPATH=" + directory_ + " SNMP_PERSISTENT_DIR=" + directory_ +
                          " HOME=" + directory_ + " MIBS= MIBDIRS=/nonexistent " + program +
                          " -On -Oq -r 0 -t 3 " + options +
                          " 127.0.0.1:" + std::to_string(host_->port()) + " " + args;
    auto out = qtest::RunProgram({"/bin/sh", "-c", "(" + command + "; echo exit=$?) 2>&1"}, "", 30);
    return out ? *out : "<did not finish>";
  }
  static std::string V3(const std::string& program, const std::string& args) {
    return Run(program, "-v 3 -l authPriv -u md5user -a MD5 -A md5password -x DES -X md5privpass",
               args);
  }
  static std::string Set(const std::string& args) {
    return Run("snmpset", "-v 2c -c private", args);
  }
  static std::string Get(const std::string& oid) { return Run("snmpget", "-v 2c -c private", oid); }

  // The committed rows of one type in the change list, each as its first name.
  static std::vector<std::string> Committed(uint32_t type) {
    SnmpEngineLock lock(snmp_engine_mutex());
    std::vector<std::string> out;
    auto text = [](const snmpOctets& o) {
      return std::string(reinterpret_cast<const char*>(o.octets), o.length);
    };
    for (const snmpDynConfEntryView& e : snmp_dynconf_entries()) {
      if (e.type != type || !e.committed) continue;
      if (type == SNMP_DYNCONF_VACM_GROUP) {
        auto* g = static_cast<const snmpVacmGroup*>(e.committed);
        out.push_back(text(g->security_name) + "=" + text(g->group_name));
      } else if (type == SNMP_DYNCONF_VACM_VIEW) {
        out.push_back(text(static_cast<const snmpVacmView*>(e.committed)->view_name));
      } else {
        auto* a = static_cast<const snmpVacmAccess*>(e.committed);
        out.push_back(text(a->group_name) + ":" + text(a->read_view));
      }
    }
    return out;
  }

  static std::string directory_;
  static std::string start_error_;
  static std::unique_ptr<snmp_test::EngineHost> host_;
};

std::string VacmPeer::directory_;
std::string VacmPeer::start_error_;
std::unique_ptr<snmp_test::EngineHost> VacmPeer::host_;

using Names = std::vector<std::string>;

TEST_F(VacmPeer, SnmpvacmCreatesAndDeletesEachKindOfRow) {
  std::string out = V3("snmpvacm", "createSec2Group 3 alice opsgroup");
  EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
  EXPECT_EQ(Committed(SNMP_DYNCONF_VACM_GROUP), Names{"alice=opsgroup"});
  EXPECT_NE(Get(GroupCol(3, 3, "alice")).find("\"opsgroup\""), std::string::npos);

  out = V3("snmpvacm", "createView opsview .1.3.6.1.2.1.1 ff");
  EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
  EXPECT_EQ(Committed(SNMP_DYNCONF_VACM_VIEW), Names{"opsview"});

  out = V3("snmpvacm", "createAccess opsgroup 3 3 1 opsview opsview opsview");
  EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
  EXPECT_EQ(Committed(SNMP_DYNCONF_VACM_ACCESS), Names{"opsgroup:opsview"});

  for (const char* del : {"deleteAccess opsgroup 3 3", "deleteView opsview .1.3.6.1.2.1.1",
                          "deleteSec2Group 3 alice"}) {
    out = V3("snmpvacm", del);
    EXPECT_NE(out.find("exit=0"), std::string::npos) << del << ": " << out;
  }
  EXPECT_TRUE(Committed(SNMP_DYNCONF_VACM_GROUP).empty());
  EXPECT_TRUE(Committed(SNMP_DYNCONF_VACM_VIEW).empty());
  EXPECT_TRUE(Committed(SNMP_DYNCONF_VACM_ACCESS).empty());
  EXPECT_NE(Get(GroupCol(3, 3, "alice")).find("No Such Instance"), std::string::npos);
}

TEST_F(VacmPeer, RowStatusSequencesBySnmpset) {
  // createAndWait, then notReady until the group name is there, then active.
  EXPECT_NE(Set(GroupCol(5, 3, "bob") + " i 5").find("exit=0"), std::string::npos);
  EXPECT_NE(Get(GroupCol(5, 3, "bob")).find(" 3\n"), std::string::npos);
  EXPECT_NE(Set(GroupCol(3, 3, "bob") + " s ops " + GroupCol(5, 3, "bob") + " i 1").find("exit=0"),
            std::string::npos);
  EXPECT_NE(Get(GroupCol(5, 3, "bob")).find(" 1\n"), std::string::npos);

  struct Case {
    const char* name;
    std::string args;
    const char* error;
  };
  const Case cases[] = {
      {"createAndGo without the group name", GroupCol(5, 3, "carl") + " i 4", "inconsistentValue"},
      {"a third new row in one request",
       GroupCol(5, 3, "d1") + " i 5 " + GroupCol(5, 3, "d2") + " i 5 " + GroupCol(5, 3, "d3") +
           " i 5",
       "resourceUnavailable"},
      {"destroy of a permanent row", GroupCol(5, 2, "fixed") + " i 6", "notWritable"},
      {"a write to a readOnly row", GroupCol(3, 2, "stone") + " s other", "notWritable"},
      {"a permanent row keeps its storage type", GroupCol(4, 2, "fixed") + " i 3",
       "inconsistentValue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = Set(c.args);
    EXPECT_NE(out.find(c.error), std::string::npos) << out;
  }
  for (const char* name : {"carl", "d1", "d2", "d3"})
    EXPECT_NE(Get(GroupCol(5, 3, name)).find("No Such Instance"), std::string::npos) << name;
  EXPECT_NE(Get(GroupCol(5, 2, "fixed")).find(" 1\n"), std::string::npos);
}

TEST_F(VacmPeer, AgingRemovesUnfinishedRows) {
  EXPECT_NE(Set(GroupCol(5, 3, "late") + " i 5").find("exit=0"), std::string::npos);
  for (int sweep = 0; sweep < 2; ++sweep) {
    SnmpEngineLock lock(snmp_engine_mutex());
    snmp_vacm_age();
  }
  EXPECT_NE(Get(GroupCol(5, 3, "late")).find("No Such Instance"), std::string::npos);
}

}  // namespace
