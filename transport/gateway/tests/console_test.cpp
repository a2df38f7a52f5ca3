// The console command "gateway": it exists without a gateway document,
// "status" lists open gateways only, and "load" checks a document from the
// product's configuration directory and nowhere else.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gateway.h"
#include "qfn/crf1.h"
#include "qtr/qtr.h"

namespace {

const std::string kNs = std::string("xmlns=\"") + kGatewayNamespace + "\"";

std::vector<std::string> console(CRF1_Session* session, const std::string& line) {
  std::vector<std::string> lines;
  EXPECT_EQ(CRF1_Execute(session, line.c_str()), 0) << line;
  char text[512];
  while (CRF1_Fetch(session, text, sizeof text) == 0) lines.emplace_back(text);
  return lines;
}

void write_file(const std::string& path, const std::string& text) {
  FILE* file = fopen(path.c_str(), "w");
  fputs(text.c_str(), file);
  fclose(file);
}

TEST(GatewayConsole, StatusAndLoadFromTheConfigurationDirectoryOnly) {
  const char* root = getenv("QUENDAL_TEST_ROOT");
  ASSERT_NE(root, nullptr);
  std::string home = std::string(root) + "/console_home";
  mkdir(root, 0755);
  mkdir(home.c_str(), 0755);
  mkdir((home + "/config").c_str(), 0755);
  std::string document = "<gateway " + kNs + " name=\"g\"><zone name=\"z\"><interface name=\"i\" role=\"listen\">"
                         "<bind>127.0.0.1:7100</bind><interface name=\"d\" role=\"proxy\"><bind service=\"s\">"
                         "127.0.0.1:7101</bind></interface></interface></zone></gateway>\n";
  write_file(home + "/config/good.xml", document);
  write_file(home + "/outside.xml", document);
  setenv("QUENDAL_HOME", home.c_str(), 1);
  unsetenv("QTR_GATEWAY");

  QTR1_querynetwork_t network{};
  QTR1_QueryNetwork(sizeof network, &network);
  CRF1_Session* session = nullptr;
  ASSERT_EQ(CRF1_New(&session), 0);
  bool registered = false;
  for (int i = 0; i < 100 && !registered; ++i) {
    registered = CRF1_Execute(session, "gateway status") == 0;
    char text[512];
    while (CRF1_Fetch(session, text, sizeof text) == 0) {
    }
    if (!registered) usleep(50000);
  }
  ASSERT_TRUE(registered) << "the command exists without a gateway document";
  EXPECT_TRUE(console(session, "gateway status").empty());

  struct Case {
    const char* argument;
    const char* status;
  } cases[] = {
      {"good.xml", "configuration load status: 00000000"},
      {"../outside.xml", "configuration load status: 1DE00060"},
      {nullptr, "configuration load status: 1DE00060"},  // the absolute path, set below
      {"missing.xml", "configuration load status: 1DE00060"},
  };
  std::string outside = home + "/outside.xml";
  cases[2].argument = outside.c_str();
  for (const Case& c : cases) {
    std::vector<std::string> lines = console(session, std::string("gateway load ") + c.argument);
    ASSERT_FALSE(lines.empty()) << c.argument;
    EXPECT_EQ(lines.back(), c.status) << c.argument;
  }
  EXPECT_TRUE(console(session, "gateway status").empty()) << "a loaded document is only checked, not opened";
  CRF1_Delete(session);
}

}  // namespace
