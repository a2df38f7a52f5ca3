// Install directories of the monitoring server, the portal server and the desktop client
// with their seed files and level files, and the rows dialog 126 makes of them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "svcbase/log.h"
#include "svcsupport/support_selection.h"

namespace svcsupport_testing {

// 2024-03-10 12:00 UTC, the portal fix pack's write time: 10 March in Berlin.
constexpr time_t kFixPackTime = 1710072000;
constexpr char kFixPackTitle[] = "Portrim application support fixes as of Mar 10, 2024";

// The case's own directory, emptied, with the service log in it.
inline std::filesystem::path FreshCaseRoot() {
  std::filesystem::path root = qtest::TestCaseRoot();
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  EXPECT_TRUE(svcbase::TheServiceLog().Open((root / "svcpanel.log").string()));
  return root;
}

struct SupportTree {
  svcsupport::SupportFileLists files;
  svcsupport::SupportDirectories directories;
};

inline void WriteLines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  for (const std::string& line : lines) out << line << "\r\n";
}

// The seed files exist in each sqllib directory; the lists name them as a search found
// them. Portal-server "qzj" is at level 219.
inline SupportTree MakeSupportTree(const std::filesystem::path& root) {
  SupportTree tree;
  const std::filesystem::path ms = root / "malvo", ps = root / "cindrax", ws = root / "rzb";
  tree.directories = {ms.string() + "/", ps.string() + "/", ws.string()};
  WriteLines(ms / "QZJWIMALVO.LVL",
             {"Title=Monitoring Agent Malvo for DB Apps",
              "Driver zj V221 Size 100 Built 2009/01/15 10:00:00 Platform LINUX"});
  WriteLines(ms / "qxhwimalvo.lvl",
             {"Title=Agent   Malvo for Web Hub", "Driver xh V230 Built 2009/02/01 10:00:00",
              "Driver xh V229 Built 2009/01/01 10:00:00"});
  WriteLines(ps / "qzjwidrm.lvl", {"Title=Application support for DB Apps Portal",
                                   "Driver zj V219 Built 2009/01/15 10:00:00"});
  WriteLines(ps / "qxhWIHLK.LVL", {"Title=Application support for Web Hub Server",
                                   "Driver xh V231 Built 2009/03/01 10:00:00"});
  WriteLines(ws / "qxhwirzb.lvl", {"Title=Agent RZB for Web Hub"});
  tree.files[svcsupport::kMonitoringServerFiles] = {"qzj.sql", "qxh.sql", "QXHdocs.sql",
                                                    "qxh_qps.sql"};
  tree.files[svcsupport::kPortalServerFiles] = {"qzj.sql",     "qxh.sql",        "qxhupd.sql",
                                                "qxh_qps.sql", "qfpfix_qps.sql", "qps_qps.sql"};
  tree.files[svcsupport::kWorkstationFiles] = {"qxh.sql"};
  const std::filesystem::path homes[] = {ms, ps, ws};
  for (int list = 0; list < 3; ++list)
    for (const std::string& file : tree.files[list]) WriteLines(homes[list] / "sqllib" / file, {});
  const std::string fix = (ps / "sqllib" / "qfpfix_qps.sql").string();
  timespec times[2] = {{kFixPackTime, 0}, {kFixPackTime, 0}};
  EXPECT_EQ(utimensat(AT_FDCWD, fix.c_str(), times, 0), 0);
  return tree;
}

struct ExpectedRow {
  const char* title;
  const char* file;
  const char* version;
  int list;  // whose sqllib directory
  const char* hidden;
};

// Data kind 3 with the level check on: the monitoring definitions of the monitoring
// server, the portal server and the client, then the portal definitions of the portal
// server, the monitoring server and the client. The client's "qxh.sql" has the title and
// file of the monitoring server's, so it gets no row; portal-server "qzj" is refused.
inline std::vector<ExpectedRow> ExpectedRows() {
  return {
      {"DB Apps", "qzj.sql", "V221", 0, "malvocmsqzj"},
      {"Web Hub", "qxh.sql", "V230", 0, "malvocmsqxh"},
      {"Web Hub", "qxhdocs.sql", "V230", 0, "malvocmsQXH"},
      {"Web Hub Server", "qxh.sql", "V231", 1, "cindralmalvoqxh"},
      {"Migration data for Web Hub Server", "qxhupd.sql", "V231", 1, "cindralmalvoqxh"},
      {"NUB data for Web Hub Server", "qxh_qps.sql", "V231", 1, "cindralcindralqxh"},
      {kFixPackTitle, "qfpfix_qps.sql", "", 1, "cindralcindralqfp"},
      {"Sarvik Availability Portal Framework", "qps_qps.sql", "", 1, "cindralcindralqps"},
      {"NUB data for Malvo for Web Hub", "qxh_qps.sql", "V230", 0, "malvocindralqxh"},
  };
}

inline std::string SeedDirectory(const SupportTree& tree, int list) {
  std::string directory = tree.directories[static_cast<size_t>(list)];
  if (directory.back() != '/') directory += '/';
  return directory + "sqllib/";
}

}  // namespace svcsupport_testing
