// Fuzz entry of the monitoring server's configuration files: the input, split at its first
// two NUL bytes, is the transport text of the Environment key, the ENV file (with its
// standby text) and the site list. The read-back runs over them, then the files are written
// from the map it gave, the ENV file rewritten by the line rules, in a scratch directory
// with a registry database of the run's own.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qreg/registry.h"
#include "svcbase/malvo_config_settings.h"
#include "svccomponents/component_registry.h"
#include "svcmalvo/malvo_object.h"

namespace {

struct Scratch {
  Scratch() {
    directory = std::filesystem::temp_directory_path() /
                ("svcpanel_server_config." + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    setenv("QUENDAL_REGISTRY_DB", (directory / "registry.db").c_str(), 1);
    std::ofstream(directory / "qhbmalvo.ini")
        << "[Identity]\nZelProd=QHB\nZelTask=Primary\nZelVers=Ver630\n[Local Settings]\n"
           "QRP_FAMILIES=@Protocol@\n";
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  std::filesystem::path directory;
};

std::string Part(const std::string& text, size_t* at) {
  size_t end = text.find('\0', *at);
  std::string part = text.substr(*at, end == std::string::npos ? std::string::npos : end - *at);
  *at = end == std::string::npos ? text.size() : end + 1;
  return part;
}

void SetTransport(const std::string& transport) {
  const std::string key = svccomponents::EnvironmentKeyPath("QHB", "Ver630", "Primary");
  QREG_HKEY opened = nullptr;
  if (QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, key.c_str(), &opened) != 0) abort();
  QREG_SetValue(opened, "QRP_FAMILIES", QREG_SZ, transport.c_str(),
                static_cast<uint32_t>(transport.size() + 1));
  QREG_SetValue(opened, "QLB_HUB", QREG_SZ, "*REMOTE", 8);
  QREG_CloseKey(opened);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  const std::string transport = Part(text, &at);
  const std::string env = Part(text, &at);
  const std::string sites = text.substr(at);
  SetTransport(transport);
  std::ofstream(scratch.directory / "qfnenv", std::ios::binary | std::ios::trunc) << env;
  std::ofstream(scratch.directory / "glb_site.txt", std::ios::binary | std::ios::trunc) << sites;

  svcmalvo::CMalvoObject server(scratch.directory.string());
  server.SetServicePresent(true);
  svcbase::CMalvoConfigSettings settings;
  if (!server.GetConfigurationSettings(&settings)) return 0;
  const std::string slot = settings.GetValue(svcbase::kMalvoProtocol1);
  if (slot != "IP.UDP" && slot != "SNA" && slot != "IP.PIPE" && slot != "IP.SPIPE") abort();
  // Both server types through the line rules, the standby texts included.
  for (const char* type : {"HUB", "REMOTE"}) {
    settings.SetValue(svcbase::kMalvoType, type);
    settings.SetValue(svcbase::kMalvoLdapBindPassword, "");
    settings.SetValue(svcbase::kMalvoKeyringPassword, "");
    server.ConfigureFiles(scratch.directory.string(), "qvrmalvo.ini", settings);
  }
  return 0;
}
