// End to end: the files the monitoring server's ConfigureFiles writes, read by the programs
// that use them: the transport text (the generated ini's transport line, which the runtime
// puts in the server's transport variable) by the transport's setting reader
// (qtr_probe_setting), and "glb_site.txt" by the brokers' site reader (lb_probe_sites).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "malvo_fixture.h"
#include "qtest/child_process.h"
#include "svcbase/malvo_config_settings.h"
#include "svcmalvo/malvo_object.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A map of numbered settings goes through ConfigureFiles, and what it wrote is judged by two
// separate programs instead of by comparing file text. The transport text is cut out of the
// generated ini and handed to each program in its environment, together with the path of the site
// list. Their printed lines are then split, filtered and compared in order with the expected ones.
// The paths of both programs come from environment variables, and the test fails when one is unset
// or names no existing file.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Matches only at the start of a line, and returns the rest of each match in the original order.
Lines WithPrefix(const Lines& lines, const std::string& prefix) {
  Lines out;
  for (const std::string& line : lines)
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  return out;
}

class ServerFilesPeer : public svcmalvo_testing::MalvoCase {
 protected:
  void SetUp() override {
    // The base comes first, since it creates the directories and opens the log the cases rely on.
    MalvoCase::SetUp();
    unsetenv("QTR_TRANSPORT");
  }
  // No value means the program did not start, did not end its output or exited with an error; a
  // successful run that prints nothing gives empty text instead.
  std::optional<std::string> Probe(const std::string& program, const Lines& arguments,
                                   const std::string& transport) {
    Lines argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    qtest::ChildProcess probe(
        argv,
        {"QRP_FAMILIES=" + transport, "QRP_GLBSITES=" + (server_ / "glb_site.txt").string(),
         "QRP_FILELLB=/nonexistent/qrp.llb", "QTRB_INTERFACELIST=!127.0.0.1",
         "QTRB_INTERFACELIST_IPV6=!::1"},
        server_.string());
    if (!probe.started()) return std::nullopt;
    std::string out;
    // An empty answer ends the loop but does not prove the output is over, so OutputEnded and the
    // exit code are checked before the text is trusted.
    for (std::string line = probe.ReadLine(60); !line.empty(); line = probe.ReadLine(60))
      out += line + "\n";
    if (!probe.OutputEnded() || probe.Finish(30) != 0) return std::nullopt;
    return out;
  }
};

// Env turns an unset variable into empty text, which the first check catches. The function returns
// void because fatal assertions require it.
void RequireProgram(const std::string& path, const char* what) {
  ASSERT_FALSE(path.empty()) << what << " is not named";
  ASSERT_TRUE(fs::exists(path)) << what << " is missing: " << path;
}

TEST_F(ServerFilesPeer, TheTransportAndTheBrokersReadTheFamiliesPortsAndHostsWritten) {
  const std::string setting = Env("QTR_PROBE_SETTING");
  const std::string sites = Env("LB_PROBE_SITES");
  RequireProgram(setting, "the transport's setting reader (qtr_probe_setting)");
  RequireProgram(sites, "the brokers' site reader (lb_probe_sites)");
  struct Case {
    const char* what;
    // Settings by number. In the first case 12 holds "1918 6014-6020", which must come back as
    // port 1918 and pool 6014-6020 for ip.udp.
    std::map<unsigned, std::string> values;
    Lines keywords;  // "keyword transport value" as the transport delivers them
    Lines siteList;  // the global sites read from the file, in order
  } cases[] = {
      {"a hub over IP.PIPE and IP.UDP with pools",
       {{1, "IP.PIPE"},
        {2, "IP.UDP"},
        {4, "HUB"},
        {5, "HUB_ONE"},
        {11, "localhost"},
        {12, "1918 6014-6020"},
        {13, "10.0.0.5"},
        {14, "1920"}},
       {"port ip.pipe 1920", "port ip.udp 1918", "pool ip.udp 6014-6020"},
       {"ip.pipe ip.pipe:#10.0.0.5[1920]", "ip ip:#127.0.0.1[1918]"}},
      {"a hub with a hot standby server",
       {{1, "IP.PIPE"},
        {4, "HUB"},
        {5, "HUB_ONE"},
        {13, "10.0.0.5"},
        {14, "1918"},
        {26, "Y"},
        {27, "IP.PIPE"},
        {31, "10.0.0.6"}},
       {"port ip.pipe 1918", "use ip.udp n"},
       {"ip.pipe ip.pipe:#10.0.0.5[1918]", "ip.pipe ip.pipe:#10.0.0.6[1918]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cases use one server directory, so the first one's site list must not be there when the
    // second is configured.
    fs::remove(server_ / "glb_site.txt");
    WriteDescriptor();
    svcbase::CMalvoConfigSettings settings;
    for (const auto& [key, value] : c.values) settings.SetValue(key, value);
    svcmalvo::CMalvoObject object(server_.string());
    ASSERT_TRUE(object.ConfigureFiles(server_.string(), "qvrmalvo.ini", settings)) << LogText();
    std::string transport;
    for (const std::string& line : SplitLines(Read("qvrmalvo.ini")))
      if (line.rfind("QRP_FAMILIES=", 0) == 0) transport = line.substr(13);
    // Stops here if the ini had no transport line, as the programs would otherwise be run on an
    // empty setting.
    ASSERT_FALSE(transport.empty());

    std::optional<std::string> read = Probe(setting, {"port", "pool", "use"}, transport);
    ASSERT_TRUE(read.has_value()) << "the setting reader failed on \"" << transport << "\"";
    Lines keywords;
    for (const std::string& line : SplitLines(*read))
      if (line.rfind("transport ", 0) != 0) keywords.push_back(line);
    EXPECT_EQ(keywords, c.keywords) << transport << "\n" << *read;

    read = Probe(sites, {}, transport);
    ASSERT_TRUE(read.has_value()) << "the site reader failed";
    const Lines lines = SplitLines(*read);
    Lines global = WithPrefix(lines, "GLB ");
    const Lines local = WithPrefix(lines, "LLB ");
    // Guards the subtraction below, which is unsigned and would wrap if there were more local
    // entries than global ones.
    ASSERT_GE(global.size(), local.size()) << *read;
    // Drops as many entries from the end of the global list as there are local ones, leaving those
    // of the file: with three global and one local, the first two stay.
    global.resize(global.size() - local.size());
    EXPECT_EQ(global, c.siteList) << Read("glb_site.txt") << "\n" << *read;
  }
}

}  // namespace
