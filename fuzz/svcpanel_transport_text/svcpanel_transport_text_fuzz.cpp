// Fuzz entry of an agent's connection texts: the input, split at its first three NUL bytes,
// is a transport text, a server list, the rest of an ENV file and an old site list. The
// read-back runs over the ENV file, then the merge writes the server list over the old site
// list, in a scratch directory with a registry database of the run's own.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "svcagents/agent_config_settings.h"
#include "svcagents/agent_object.h"

namespace {

struct Scratch {
  Scratch() {
    directory = std::filesystem::temp_directory_path() /
                ("svcpanel_transport_text." + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    setenv("QUENDAL_REGISTRY_DB", (directory / "registry.db").c_str(), 1);
    std::ofstream(directory / "abcrzd.ini")
        << "[Identity]\nZelProd=abc\nZelTask=Primary\nZelVers=Ver630\n[Local Settings]\n"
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

std::string Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  const std::string transport = Part(text, &at);
  const std::string servers = Part(text, &at);
  const std::string env = Part(text, &at);
  const std::string sites = text.substr(at);
  std::ofstream(scratch.directory / "abcENV", std::ios::binary | std::ios::trunc)
      << "QRP_FAMILIES=" << transport << "\nJQ_MALVOLIST=" << servers << "\n"
      << env;

  svcagents::CAgentObject agent((scratch.directory / "abcrzd.ini").string());
  svcagents::CAgentConfigSettings settings;
  if (agent.GetConfigurationSettings(&settings)) {
    const std::string slot = settings.GetValue(svcagents::kProtocol1);
    if (slot != "IP.UDP" && slot != "SNA" && slot != "IP.PIPE" && slot != "IP.SPIPE") abort();
  }

  std::filesystem::remove_all(scratch.directory / "glb_site.txt");
  std::ofstream(scratch.directory / "glb_site.txt", std::ios::binary) << sites;
  if (agent.WriteGlbSite(servers)) {
    // The new entries come first, one a line; the file ends with a line end.
    std::string expected = servers;
    for (char& c : expected)
      if (c == ';') c = '\n';
    const std::string written = Bytes(scratch.directory / "glb_site.txt");
    if (written.compare(0, expected.size(), expected) != 0 || written.back() != '\n') abort();
  }
  for (const auto& entry : std::filesystem::directory_iterator(scratch.directory))
    if (entry.path().extension() == ".bak") std::filesystem::remove(entry.path());
  return 0;
}
