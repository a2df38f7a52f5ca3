// The host self-reference check's report over adapter lists the test gives: the findings by
// kind, the report's lines in order, one line for a host typed twice, exact address
// matching (leading zeros do not match), and silent mode only logging.
#include "svccomponents/host_self_reference.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "svcbase/log.h"

namespace {

using svccomponents::CNetworkAdapterList;
using svccomponents::HostCheckKind;
using svccomponents::HostCheckRequest;

CNetworkAdapterList Adapters() {
  CNetworkAdapterList list;
  list.Add({"eth0", "10.9.0.1"});
  list.Add({"lo", "127.0.0.1"});
  return list;
}

// A null host marks its protocol as unused and leaves the host field alone. An empty or blank
// string is different: the protocol counts as used, with a host that has nothing in it. The cases
// below rely on that distinction.
HostCheckRequest Request(HostCheckKind kind, const char* udp, const char* pipe, const char* spipe) {
  HostCheckRequest request;
  request.kind = kind;
  request.udpUsed = udp != nullptr;
  request.pipeUsed = pipe != nullptr;
  request.spipeUsed = spipe != nullptr;
  if (udp) request.udpHost = udp;
  if (pipe) request.pipeHost = pipe;
  if (spipe) request.spipeHost = spipe;
  return request;
}

// Ends each line with a line feed, the last one too. An empty report gives an empty string, which
// is how the cases check that nothing was found.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(HostSelfReferenceTest, FindingsByKind) {
  struct Case {
    const char* name;
    HostCheckRequest request;
    const char* problems;  // the report's host lines, or "" for no report
  } cases[] = {
      {"hub on its own address", Request(HostCheckKind::kHub, "10.9.0.1", nullptr, nullptr), ""},
      {"hub on another address", Request(HostCheckKind::kHub, "10.9.1.1", nullptr, nullptr),
       "10.9.1.1 was not recognized as \"self reference\".\n"},
      {"leading zeros do not match", Request(HostCheckKind::kHub, "010.9.0.1", nullptr, nullptr),
       "010.9.0.1 was not recognized as \"self reference\".\n"},
      {"remote naming this machine",
       Request(HostCheckKind::kRemote, " 127.0.0.1 ", nullptr, nullptr),
       "127.0.0.1 was recognized as \"self reference\".\n"},
      {"same host twice is one line",
       Request(HostCheckKind::kHubStandby, "10.9.0.1", "10.9.0.1", "10.9.9.9"),
       "10.9.0.1 was recognized as \"self reference\".\n"},
      {"unused protocols are not looked at",
       Request(HostCheckKind::kRemoteStandby, nullptr, "10.9.9.9", nullptr), ""},
      {"empty hosts are dropped", Request(HostCheckKind::kHub, "  ", "", nullptr), ""},
  };
  for (const Case& c : cases) {
    std::string report = Joined(svccomponents::HostCheckReport(c.request, Adapters()));
    if (*c.problems == '\0') {
      EXPECT_EQ(report, "") << c.name;
    } else {
      EXPECT_NE(report.find("\n\n" + std::string(c.problems) + "\n"), std::string::npos)
          << c.name << "\n"
          << report;
    }
  }
}

// Compares the whole text, so a change of wording, order or blank lines shows up here, while the
// cases above look only at the host lines. Both adapters are listed, not just the one that
// matched.
TEST(HostSelfReferenceTest, TheReportsLinesInOrder) {
  std::string report = Joined(svccomponents::HostCheckReport(
      Request(HostCheckKind::kRemoteStandby, "10.9.0.1", nullptr, nullptr), Adapters()));
  EXPECT_EQ(report,
            "There is recognized incorrect value for Remote Stand By HALVEX configuration.\n"
            "\n"
            "10.9.0.1 was recognized as \"self reference\".\n"
            "\n"
            "For Remote Stand By HALVEX it is not recommended to use as hostname or IP address "
            "values which points to this computer.\n"
            "These values should point to remote machine.\n"
            "\n"
            "You can continue with this values but some problems with HALVEX may occur.\n"
            "\n"
            "Following local addresses found on this machine:\n"
            "10.9.0.1 eth0\n"
            "127.0.0.1 lo\n"
            "\n"
            "Check documentation for more details.\n"
            "\n"
            "Click 'OK' if you want to continue.\n"
            "Click 'CANCEL' if you want to correct these values.\n");
}

class HostCheckCase : public testing::Test {
 protected:
  // The directory is emptied before the log is opened in it, so text left by an earlier run cannot
  // satisfy the searches in LogText.
  void SetUp() override {
    root_ = qtest::TestCaseRoot();
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    ASSERT_TRUE(svcbase::TheServiceLog().Open((root_ / "svcpanel.log").string()));
  }
  // Reads the file afresh at each call while the service log still has it open, so a check's lines
  // must have reached the file by the time the check returns.
  std::string LogText() const {
    std::ifstream in(root_ / "svcpanel.log", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::filesystem::path root_;
};

// This machine's loopback address is always among its adapters.
TEST_F(HostCheckCase, TheAnswerOfTheBoxAndSilentMode) {
  // The third row answers false yet expects true: in silent mode the box is not called, so its
  // answer has no part in the result.
  struct Case {
    bool silent;
    bool answer;
    bool result;
    bool asked;
    const char* logged;
  } cases[] = {
      {false, true, true, true, "User accepted.\n"},
      {false, false, false, true, "User canceled.\n"},
      {true, false, true, false, "Silent mode, installation is going on.\n"},
  };
  // The log is opened once, in SetUp, and serves all three rows, so each row looks for a closing
  // line that the other rows do not expect.
  for (const Case& c : cases) {
    HostCheckRequest request = Request(HostCheckKind::kRemote, "127.0.0.1", nullptr, nullptr);
    request.silentMode = c.silent;
    bool asked = false;
    std::string caption;
    // No adapter list is passed here, unlike in the report tests, so the host has to be one that
    // is local on whichever machine runs this.
    bool result = svccomponents::CheckHostSelfReference(
        request, [&](const std::string& shownCaption, const std::string& text) {
          asked = true;
          caption = shownCaption;
          EXPECT_NE(text.find("127.0.0.1 was recognized"), std::string::npos);
          return c.answer;
        });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(asked, c.asked);
    if (asked) {
      EXPECT_EQ(caption, "Warning");
    }
    EXPECT_NE(LogText().find(c.logged), std::string::npos) << c.logged;
    EXPECT_NE(LogText().find("127.0.0.1 was recognized as \"self reference\".\n"),
              std::string::npos);
  }
  // A hub naming its own machine has nothing to report. The callback would answer true if it were
  // called, which gives the same result as no box at all, so only the flag tells the two apart.
  bool asked = false;
  EXPECT_TRUE(svccomponents::CheckHostSelfReference(
      Request(HostCheckKind::kHub, "127.0.0.1", nullptr, nullptr),
      [&](const std::string&, const std::string&) { return asked = true; }));
  EXPECT_FALSE(asked);
}

}  // namespace
