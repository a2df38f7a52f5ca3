// The console command "qtr1": its subcommands' output.
#include <cstdlib>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "qfn/crf1.h"

namespace {

using namespace coretest;

// Runs console lines through a CRF1 session over the in-memory network and compares the printed
// lines. A test calls Start first, which fixes the environment, registers the transports, binds
// the set-up and opens the session; Run then executes one line and collects its output for Has to
// search. TearDown closes the session.
class TrcoreConsole : public ::testing::Test {
 protected:
  void Start(const char* setting) {
    // The environment belongs to the whole process, so values from the shell or an earlier test
    // are replaced or removed before the set-up is bound.
    unsetenv("QRP_FAMILIES");
    if (setting) {
      setenv("QTR_TRANSPORT", setting, 1);
    } else {
      unsetenv("QTR_TRANSPORT");
    }
    memnet::SetInterfaceCount(1);
    RegisterMemNetwork();
    QTR1_querynetwork_t network;
    ASSERT_EQ(QTR1_QueryNetwork(sizeof network, &network), QTR1_STC_OK);  // binds the set-up
    ASSERT_EQ(CRF1_New(&session_), 0);
  }
  // The session is still null when an assertion in Start returned early, hence the check.
  void TearDown() override {
    if (session_) CRF1_Delete(session_);
  }
  // Executes first, then fetches until a nonzero result, so no output of this command is left for
  // the next Run.
  std::vector<std::string> Run(const char* line, int* status = nullptr) {
    int result = CRF1_Execute(session_, line);
    if (status) *status = result;
    std::vector<std::string> lines;
    char buffer[CRF1_LINE_MAX];
    while (CRF1_Fetch(session_, buffer, sizeof buffer) == 0) lines.emplace_back(buffer);
    return lines;
  }
  // Matches whole lines, padding included; a mere substring does not count.
  static bool Has(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
      if (line == text) return true;
    return false;
  }
  CRF1_Session* session_ = nullptr;
};

TEST_F(TrcoreConsole, StatusShowsImplementationNetworkInterfacesAndParameters) {
  // Keywords follow the transport named before them: port goes to mem.dgram, use to the
  // unregistered nosuch.x, and after "-" idle applies to all.
  Start("mem.dgram port:1918 nosuch.x use:n - idle:30");
  int status = -1;
  std::vector<std::string> lines = Run("qtr1 status", &status);
  EXPECT_EQ(status, 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Implementation Info:");
  // Labels are right-aligned to 32 columns: "Update Info" has 11 characters, so 21 spaces precede
  // it.
  EXPECT_TRUE(Has(lines, std::string(32 - 11, ' ') + "Update Info: portrimsp1 2006/01/01 portrim gateway"));
  EXPECT_TRUE(Has(lines, std::string(32 - 14, ' ') + "Major Revision: 4000"));
  EXPECT_TRUE(Has(lines, "Network Info:"));
  EXPECT_TRUE(Has(lines, std::string(32 - 8, ' ') + "Families: 1"));
  EXPECT_TRUE(Has(lines, std::string(32 - 10, ' ') + "Transports: 2"));
  // One interface for each of the two transports.
  EXPECT_TRUE(Has(lines, std::string(32 - 10, ' ') + "Interfaces: 2"));
  EXPECT_TRUE(Has(lines, std::string(32 - 12, ' ') + "Address Size: 16"));
  EXPECT_TRUE(Has(lines, "Interface Info:"));
  // One interface per transport, at node 1.
  EXPECT_TRUE(Has(lines, std::string(32 - 14, ' ') + "Interface 0287: mem.dgram:(1)") ||
              Has(lines, std::string(32 - 14, ' ') + "Interface 0297: mem.conn:(1)"));
  EXPECT_TRUE(Has(lines, "Transport Parameters:"));
  EXPECT_TRUE(Has(lines, std::string(32 - 4, ' ') + "port: '1918', bound to mem.dgram"));
  EXPECT_TRUE(Has(lines, std::string(32 - 3, ' ') +
                             "use: 'n' (ignored due to prior error), bound to *ALL"));
  EXPECT_TRUE(Has(lines, std::string(32 - 4, ' ') + "idle: '30', bound to *ALL"));
}

TEST_F(TrcoreConsole, StatusWithoutKeywordsHasNoParameterSection) {
  Start(nullptr);
  std::vector<std::string> lines = Run("qtr1 status");
  EXPECT_TRUE(Has(lines, "Interface Info:"));
  EXPECT_FALSE(Has(lines, "Transport Parameters:"));
}

TEST_F(TrcoreConsole, ResolveReportsEachWordAndGoesOn) {
  Start(nullptr);
  int status = -1;
  std::vector<std::string> lines = Run("qtr1 resolve nosuch.x:1 mem.conn:#5[80]", &status);
  EXPECT_EQ(status, 0);
  ASSERT_FALSE(lines.empty());
  // The failed first word leaves the command's status at 0, and the second is still resolved.
  EXPECT_EQ(lines[0], "'nosuch.x:1': QTR1_StringToAddress(0x1DE00010)");
  EXPECT_TRUE(Has(lines, "'mem.conn:#5[80]'"));
  EXPECT_TRUE(Has(lines, "    String: 'mem.conn:(5)':80"));
  EXPECT_TRUE(Has(lines, "      Name: 'mem.conn:5':80"));
  EXPECT_TRUE(Has(lines, "  Interior: 'mem.conn:(5)':80"));
  EXPECT_TRUE(Has(lines, "  Exterior: 'mem.conn:(5)':80"));
}

}  // namespace
