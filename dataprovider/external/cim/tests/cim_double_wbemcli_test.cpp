// A second CIM client, wbemcli, against the CIM server double: the double's CIM-XML is
// what a real client reads, and it takes a real client's requests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qtest/child_process.h"

namespace {

// Standard output and error of one wbemcli run.
std::string Wbemcli(const std::vector<std::string>& arguments) {
  // The message comes back as if it were output, so the first search in the test fails and prints
  // it.
  if (access("/usr/bin/wbemcli", X_OK) != 0)
    return "wbemcli is missing (Debian package sblim-wbemcli)";
  // Arguments pass through "$@" unparsed, so the quotes in instance names survive; the last
  // wbemcli is only $0. Standard error is merged so that messages on either stream can be
  // searched.
  std::vector<std::string> command = {"sh", "-c", "exec wbemcli \"$@\" 2>&1", "wbemcli"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  qtest::ChildProcess child(command);
  std::string all, line;
  // Reading stops at the first empty result, or after 50 lines.
  for (int i = 0; i < 50 && !(line = child.ReadLine(10)).empty(); ++i) all += line + "\n";
  child.Finish(10);
  return all;
}

TEST(CimServerDouble, WbemcliEnumeratesCreatesAndDeletes) {
  qtest::ChildProcess server({"python3", "-u", CIM_SERVER, "basic", "u:p"});
  std::string port = server.ReadLine();
  ASSERT_FALSE(port.empty()) << "python3 with the CIM server double could not start";
  std::string base = "http://u:p@127.0.0.1:" + port + "/root/cimv2:";

  std::string listed = Wbemcli({"ei", base + "CIM_Process"});
  EXPECT_NE(
      listed.find(
          "CIM_Process.Handle=\"42\",CSName=\"H1\" Handle=\"42\",Name=\"sshd & co\",Priority=10"),
      std::string::npos)
      << listed;
  EXPECT_NE(Wbemcli({"ei", base + "CIM_Nothing"}).find("(6) CIM_ERR_NOT_FOUND"), std::string::npos);

  std::string filter = base + "CIM_IndicationFilter.Name=\"X\"";
  EXPECT_NE(Wbemcli({"ci", filter, "Name=\"X\",Query=\"SELECT\""})
                .find("CIM_IndicationFilter.Name=\"X\""),
            std::string::npos);
  // The same request again: the double has to remember the filter, and after the first delete
  // below to have forgotten it.
  EXPECT_NE(
      Wbemcli({"ci", filter, "Name=\"X\",Query=\"SELECT\""}).find("(11) CIM_ERR_ALREADY_EXISTS"),
      std::string::npos);
  EXPECT_EQ(Wbemcli({"di", filter}).find("CIM_ERR"), std::string::npos);
  EXPECT_NE(Wbemcli({"di", filter}).find("(6) CIM_ERR_NOT_FOUND"), std::string::npos);

  // The client sends a GetClass before each create, so eight lines belong to six runs. CIM errors
  // travel inside the body, hence 200 on the failed requests too.
  for (const char* expected :
       {"200 EnumerateInstances CIM_Process -", "200 EnumerateInstances CIM_Nothing -",
        "200 GetClass CIM_IndicationFilter -", "200 CreateInstance CIM_IndicationFilter X",
        "200 GetClass CIM_IndicationFilter -", "200 CreateInstance CIM_IndicationFilter X",
        "200 DeleteInstance CIM_IndicationFilter X", "200 DeleteInstance CIM_IndicationFilter X"})
    EXPECT_EQ(server.ReadLine(5), expected);
  server.Finish(6, SIGTERM);
}

}  // namespace
