// Fuzz entry of the portal server's configuration dialog over typed and stored texts. The
// first byte picks what the rest is:
//   0: a port text of the protocol the second byte picks (silent mode in its bit 0x10),
//      checked by OK's port step: an accepted text is stored as one that is accepted
//      again, and the IP.UDP edit gets it back with single blanks;
//   1: four texts split at line feeds, the old and the new host and port of a moved
//      address: only hosts and ports that can be no more than one word of a command line
//      and one name of a path may reach the reconfiguration script;
//   2: "QPS_LDAP" variables, names and values split at 0xFF bytes, written into an ENV
//      file and read back: a name or value holding CR, LF or NUL leaves the file as it was,
//      any other map comes back whole, the bind password enciphered; a password that cannot
//      be enciphered gives no lines at all.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "svcagents/agent_config_settings.h"
#include "svcagents/agent_env_variables.h"
#include "svccomponents/port_list.h"
#include "svcportal/ldap_variables.h"
#include "svcportal/portava_config_model.h"

namespace {

class NoUi : public svcportal::PortavaConfigUi {
 public:
  bool RunLdapDialog(svcagents::EnvVariableMap&) override { return true; }
  bool RunSingleSignOnDialog(svcagents::EnvVariableMap&, bool) override { return true; }
  void ShowWarning(const std::string&, const std::string&) override {}
  void ShowError(const std::string&) override {}
  void ShowInformation(const std::string&) override {}
  bool AskQuestion(const std::string&) override { return false; }
  void SetBusy(bool) override {}
  void RunWarehouseDialog(svcagents::CAgentObject&) override {}
};

void PortText(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const char* protocols[] = {"IP.UDP", "IP.PIPE", "IP.SPIPE"};
  const svcagents::AgentSettingKey ports[] = {svcagents::kTcpipPort, svcagents::kIpPipePort,
                                              svcagents::kIpsPipePort};
  const svcagents::AgentSettingKey hosts[] = {svcagents::kTcpipHost, svcagents::kIpPipeHost,
                                              svcagents::kIpsPipeHost};
  const svccomponents::PortKind kinds[] = {svccomponents::PortKind::kIpUdp,
                                           svccomponents::PortKind::kIpPipe,
                                           svccomponents::PortKind::kIpSpipe};
  const int which = data[0] % 3;
  const bool silent = (data[0] & 0x10) != 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  svcagents::CAgentConfigSettings settings, previous;
  settings.SetValue(svcagents::kProtocol1, protocols[which]);
  settings.SetValue(hosts[which], "HUB");
  svcportal::PortavaConfigSetup setup;
  setup.silentMode = silent;
  svcportal::CPortavaConfigModel model(setup, settings, previous);
  switch (which) {
    case 0:
      model.fields.udpPort = text;
      break;
    case 1:
      model.fields.pipePort = text;
      break;
    default:
      model.fields.spipePort = text;
      break;
  }
  NoUi ui;
  if (!model.Ok(ui, true)) return;
  const std::string stored = settings.GetValue(ports[which]);
  svccomponents::PortListCheck again = svccomponents::CheckPortList(
      kinds[which], stored, silent, svccomponents::PoolWarningCaption::kInvalidPortPool);
  if (!again.accepted) std::abort();
  if (which == 0 && (again.normalised != stored || model.fields.udpPort != stored)) std::abort();
}

void ScriptWords(const uint8_t* data, size_t size) {
  std::vector<std::string> texts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n' && texts.size() < 4)
      texts.emplace_back();
    else
      texts.back() += static_cast<char>(data[i]);
  }
  texts.resize(4);
  const svcportal::AddressChange change{{texts[0], texts[1]}, {texts[2], texts[3]}};
  if (!svcportal::IsScriptableChange(change)) return;
  for (const std::string& text : texts) {
    if (text.empty() || text.front() == '-' || text.find("..") != std::string::npos) std::abort();
    for (char c : text) {
      const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == ':' || c == '-';
      if (!allowed) std::abort();
    }
  }
}

// A directory of the process's own for the ENV file, removed when the process ends.
struct ScratchDirectory {
  ScratchDirectory() {
    const char* temp = std::getenv("TMPDIR");
    std::string pattern = std::string(temp != nullptr ? temp : "/tmp") + "/portal_settings.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~ScratchDirectory() { std::filesystem::remove_all(path); }
  std::string path;
};

// A component that is only its ENV file.
class EnvComponent : public svccomponents::CServiceConfigObject {
 public:
  explicit EnvComponent(std::string envFile) { m_EnvFilePath = std::move(envFile); }
  std::string GetLevelFileStem() const override { return "FUZZ"; }
};

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool OneLine(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

void EnvVariables(const uint8_t* data, size_t size) {
  // Lines stay under the text files' line cap.
  if (size > 60000) return;
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF)
      fields.emplace_back();
    else
      fields.back() += static_cast<char>(data[i]);
  }
  svcagents::EnvVariableMap map;
  bool oneLine = true;
  const std::string secret = "fuzz-Plain-Secret";
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    // Names as the ENV file gives them: the prefix first, no "=" in them.
    // The bind password is the one the last rule below puts in.
    std::string name = svcportal::kLdapPrefix + fields[i];
    if (name.find('=') != std::string::npos || name == svcportal::kLdapBindPassword) continue;
    map[name] = fields[i + 1];
    oneLine = oneLine && OneLine(name) && OneLine(fields[i + 1]);
  }
  // The size picks the bind password: none, one the stand-in cipher takes, or one it refuses.
  if (size % 4 == 1) map[svcportal::kLdapBindPassword] = secret;
  if (size % 4 == 3) map[svcportal::kLdapBindPassword] = secret + "!";

  static const ScratchDirectory directory;
  const std::string envFile = directory.path + "/QPSENV";
  const std::string before = "A=1\r\nQPS_LDAP_OLD=gone\r\nB=2\r\n";
  std::ofstream(envFile, std::ios::binary | std::ios::trunc) << before;
  EnvComponent component(envFile);

  // The cipher stands in by a marked form; a password holding "!" cannot be enciphered.
  auto encipher = [](std::string& text) {
    if (text.find('!') != std::string::npos) return false;
    text = "{FUZZ}" + std::to_string(text.size());
    return true;
  };
  std::vector<std::string> lines;
  if (!svcportal::LdapEnvLines(map, encipher, std::string(), &lines)) {
    if (!lines.empty() || size % 4 != 3) std::abort();
    return;
  }
  const std::string bindLine = std::string(svcportal::kLdapBindPassword) + "=" + secret;
  for (const std::string& line : lines)
    if (line == bindLine) std::abort();
  const bool written = svcagents::WriteEnvVariables(component, svcportal::kLdapPrefix, lines);
  if (written != oneLine) std::abort();
  if (!written) {
    if (FileText(envFile) != before) std::abort();
    return;
  }
  svcagents::EnvVariableMap back;
  svcagents::ReadEnvVariables(component, svcportal::kLdapPrefix, &back);
  auto expected = map;
  if (expected.count(svcportal::kLdapBindPassword) != 0 &&
      !expected[svcportal::kLdapBindPassword].empty())
    expected[svcportal::kLdapBindPassword] =
        "{FUZZ}" + std::to_string(expected[svcportal::kLdapBindPassword].size());
  if (back != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0:
      PortText(data + 1, size - 1);
      break;
    case 1:
      ScriptWords(data + 1, size - 1);
      break;
    default:
      EnvVariables(data + 1, size - 1);
      break;
  }
  return 0;
}
