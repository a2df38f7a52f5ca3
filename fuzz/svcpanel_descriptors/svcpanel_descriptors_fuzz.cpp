// Fuzz entry of the component descriptors: the input as a descriptor file read by a
// component object and by the list's visibility check, and as wide text taken apart by
// both tokenizer calls. Service names the descriptor gives are looked up in a registry
// database of the run's own. The input is also an agent's descriptor, whose transport
// placeholder is rewritten in the run's own directory, and the agent's ENV file for the
// hot-standby count.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "svcagents/agent_object.h"
#include "svcbase/config_app.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/service_config_array.h"
#include "svccomponents/wstring_tokenizer.h"

namespace {

class Component : public svccomponents::CServiceConfigObject {
 public:
  explicit Component(const std::string& path) { m_IniFilePath = path; }
  std::string GetLevelFileStem() const override { return "FUZZ"; }
};

struct Scratch {
  Scratch() {
    directory = std::filesystem::temp_directory_path() /
                ("svcpanel_descriptors." + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    setenv("QUENDAL_REGISTRY_DB", (directory / "registry.db").c_str(), 1);
    descriptor = (directory / "fuzzrzd.ini").string();
    agent = (directory / "agents" / "abcrzd.ini").string();
    std::filesystem::create_directories(directory / "agents");
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  std::filesystem::path directory;
  std::string descriptor;
  std::string agent;
};

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The agent object over the input as its descriptor: a rewrite keeps the file readable and
// happens once; then the input as its ENV file beside a descriptor with a transport line.
void AgentObject(const std::string& text, const Scratch& scratch) {
  std::ofstream(scratch.agent, std::ios::binary | std::ios::trunc) << text;
  {
    svcagents::CAgentObject agent(scratch.agent);
    if (agent.GetGlobalSitePath().compare(agent.GetGlobalSitePath().size() - 4, 4, ".txt") != 0)
      abort();
  }
  std::string once = FileBytes(scratch.agent);
  if (once != text) {
    { svcagents::CAgentObject again(scratch.agent); }
    if (FileBytes(scratch.agent) != once) abort();  // the placeholder is written once
  }
  std::ofstream(scratch.agent, std::ios::binary | std::ios::trunc)
      << "[Identity]\nZelProd=abc\nZelTask=Primary\n[Local Settings]\nQRP_FAMILIES=@Protocol@\n";
  std::ofstream(std::filesystem::path(scratch.agent).parent_path() / "abcENV",
                std::ios::binary | std::ios::trunc)
      << text;
  svcagents::CAgentObject agent(scratch.agent);
  agent.CheckHotStandby();
  if (agent.HotStandby() && text.find("JQ_MALVOLIST=") == std::string::npos) abort();
}

void Tokens(const std::u16string& text, const std::u16string& delimiters, bool quoted) {
  svccomponents::WStringTokenizer tokenizer(text, delimiters);
  size_t left = text.size() + 1;
  while (!tokenizer.Remainder().empty()) {
    std::u16string token = quoted ? tokenizer.NextQuotedToken() : tokenizer.NextToken();
    if (!quoted && token.find_first_of(delimiters) != std::u16string::npos) abort();
    if (!token.empty() && (token.front() == u' ' || token.back() == u' ')) abort();
    if (tokenizer.Remainder().size() >= left) abort();  // every call takes something
    left = tokenizer.Remainder().size();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::ofstream(scratch.descriptor, std::ios::binary | std::ios::trunc) << text;

  Component component(scratch.descriptor);
  bool read = component.Initialize();
  std::vector<std::string> lines;
  if (read != svccomponents::ReadDescriptorLines(scratch.descriptor, &lines)) abort();
  for (const std::string& line : lines)
    if (line.size() > svccomponents::kDescriptorLineCap) abort();
  if (!read && component.HasService()) abort();
  // A program name always ends with the suffix the service line gets.
  if (!component.GetServiceProgram().empty() && component.GetServiceBaseProgram().size() < 4)
    abort();
  bool listed = svccomponents::CServiceConfigArray::IsListed(scratch.descriptor);
  if (listed && !read) abort();
  if (listed && svccomponents::HasLine(lines, "[Invisible]")) abort();

  std::u16string wide(text.begin(), text.end());
  Tokens(wide, u" ", size % 2 == 0);
  Tokens(wide, u",;!=", size % 2 != 0);
  svccomponents::StripQuotes(wide);
  AgentObject(text, scratch);
  return 0;
}
