// A case of the portal server's configuration on a test install of its own: the agents'
// case with the cipher service's key file, the portal server's directory with its
// descriptor and ENV file, and a double of its reconfiguration script.
//
// The script double records its words, one a line, in record/args below the portal
// directory, and then does what record/mode says: "markers" makes both marker files of the
// old address (its first two words), "none" makes none, "hang" starts a sleeping child
// (its pid in record/child) and waits for it.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../../../agents/tests/warehouse_fixture.h"
#include "svcagents/agent_object.h"

namespace svcportal_testing {

namespace fs = std::filesystem;

class PortalCase : public svcagents_testing::WarehouseCase {
 protected:
  void SetUp() override {
    WarehouseCase::SetUp();
    portalDirectory_ = root_ / "CINDRAX";
    fs::create_directories(portalDirectory_ / "record");
    const fs::path script = portalDirectory_ / "reconfigure.bat";
    std::ofstream(script) << "#!/bin/sh\n"
                             "record=\"$(pwd)/record\"\n"
                             ": > \"$record/args\"\n"
                             "for word in \"$@\"; do printf '%s\\n' \"$word\" >> \"$record/args\"; "
                             "done\n"
                             "read mode < \"$record/mode\"\n"
                             "if [ \"$mode\" = markers ]; then\n"
                             "  mkdir -p sqllib \"Malvo/$1_$2\"\n"
                             "  : > sqllib/migrate-export-done\n"
                             "  : > \"Malvo/$1_$2/saveexport.sql\"\n"
                             "fi\n"
                             "if [ \"$mode\" = hang ]; then\n"
                             "  sleep 60 & echo $! > \"$record/child\"; wait\n"
                             "fi\n"
                             "exit 7\n";
    fs::permissions(script, fs::perms::owner_all);
    SetScriptMode("none");
  }

  void SetScriptMode(const std::string& mode) const {
    std::ofstream(portalDirectory_ / "record/mode") << mode << "\n";
  }
  // The script's words, or none when it did not run.
  std::vector<std::string> ScriptWords() const {
    std::vector<std::string> words;
    std::ifstream in(portalDirectory_ / "record/args");
    for (std::string line; std::getline(in, line);) words.push_back(line);
    return words;
  }

  fs::path EnvPath() const { return portalDirectory_ / "QPSENV"; }
  void WriteEnv(const std::string& text) const {
    std::ofstream(EnvPath(), std::ios::binary | std::ios::trunc) << text;
  }

  // The portal server's component of the version text, its ENV file beside its descriptor.
  std::unique_ptr<svcagents::CAgentObject> Portal(const std::string& version) const {
    const fs::path descriptor = portalDirectory_ / "qpsrzd.ini";
    std::ofstream(descriptor) << "[Identity]\nZelProd=QPS\nZelTask=Primary\nZelDesc=Portal "
                                 "Server\nZelVers=V620\nQvrVers="
                              << version << "\n";
    if (!fs::exists(EnvPath())) WriteEnv("QFN_RAS1=ERROR\r\n");
    return std::make_unique<svcagents::CAgentObject>(descriptor.string());
  }

  fs::path portalDirectory_;
};

}  // namespace svcportal_testing
