// Seeding with the real console tool: a seed file in a server's "SQLLIB" folder run by the
// monitoring server object's tool run through the real qlbtool against the data-server
// double entered in the brokers as the hub's server; the tool's log is judged partial
// (code 1): its totals line and the failing status of the statement the double refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../../dataserver/tools/tests/driver_peers.h"
#include "qreg/registry.h"
#include "svcbase/log.h"
#include "svccomponents/component_registry.h"
#include "svcmalvo/malvo_object.h"
#include "svcseed/seed_log.h"

namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(RealToolSeeding, TheToolsLogAgainstTheDataServerDoubleIsJudgedPartial) {
  for (const char* program : {QLBTOOL_PROGRAM, QLB_DATASERVER_DOUBLE, QLB_BROKER_PEER})
    ASSERT_TRUE(fs::exists(program)) << program << " is missing";
  qlbtool_test::DriverPeers peers("le");
  ASSERT_TRUE(peers.ready()) << peers.why();
  const fs::path root = qtest::FreshDirectory("real-tool-seeding");
  const fs::path server = root / "server";
  fs::create_directories(server / "SQLLIB");
  fs::create_directories(root / "tool");
  fs::copy_file(QLBTOOL_PROGRAM, root / "tool" / "qlbtool");
  std::ofstream(server / "qhbmalvo.ini")
      << "[Identity]\nZelProd=QHB\nZelTask=Primary\nZelVers=Ver630\n[Local Settings]\n";
  std::ofstream(server / "SQLLIB" / "qrt.sql")
      << "SELECT name, n FROM t ORDER BY n;\nSELECT missing FROM nowhere;\n";
  setenv("QUENDAL_REGISTRY_DB", (root / "registry.db").c_str(), 1);
  ASSERT_TRUE(svcbase::TheServiceLog().Open((root / "svcpanel.log").string()));
  // The brokers' address reaches the tool from the service manager's environment.
  for (const std::string& entry : peers.environment())
    setenv(entry.substr(0, entry.find('=')).c_str(), entry.substr(entry.find('=') + 1).c_str(), 1);

  svcmalvo::CMalvoObject object(server.string());
  const svcseed::SeedResult result =
      object.RunQlbtool("qrt.sql", server.string() + "/", (root / "tool").string());
  const std::string log = FileText(server / "logs" / "seedqrt.log");
  EXPECT_EQ(result.code, 1) << log;
  EXPECT_NE(result.rc, 0) << log;
  EXPECT_NE(log.find("Total Errors  Encountered: 1"), std::string::npos) << log;
  EXPECT_NE(log.find("alpha"), std::string::npos) << log;
}

}  // namespace
