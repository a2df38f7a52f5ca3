// The event destination commands' utilities on any input: its first line is a destination
// id, the others are command-line words and SITINFO texts. The words go through the option
// scan, the property split and look-up and the host entry rules; each text goes through the
// TDST rewrite, which must drop the id from the list and keep every other part as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "qclsink/sink_util.h"
#include "qclsink/sitinfo.h"

namespace sink = qcl::sink;

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The non-empty ';'-separated parts of a SITINFO text that do not hold "TDST".
std::vector<std::string> OtherParts(std::string_view sitinfo) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= sitinfo.size()) {
    size_t end = sitinfo.find(';', at);
    if (end == std::string_view::npos) end = sitinfo.size();
    const std::string_view part = sitinfo.substr(at, end - at);
    if (!part.empty() && part.find("TDST") == std::string_view::npos) parts.emplace_back(part);
    at = end + 1;
  }
  return parts;
}

void CheckHost(const std::string& entry) {
  const sink::HostAndPort parsed = sink::ParseHostAndPort(entry);
  Require(parsed.port.find(':') == std::string::npos && !parsed.port.empty());
  const bool valid = sink::ValidHost(entry);
  if (!valid) Require(entry.find(':') != std::string::npos);
}

void CheckRewrite(const std::string& sitinfo, const std::string& id) {
  const auto rewritten = sink::WithoutDestination(sitinfo, id);
  const std::vector<std::string> before = sink::DestinationIds(sitinfo);
  bool named = false;
  for (const std::string& other : before) named = named || other == id;
  Require(rewritten.has_value() == named);
  if (!rewritten) return;
  for (const std::string& other : sink::DestinationIds(*rewritten)) Require(other != id);
  Require(OtherParts(*rewritten) == OtherParts(sitinfo));
  Require(rewritten->empty() || rewritten->back() == ';');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> lines =
      Lines(std::string_view(reinterpret_cast<const char*>(data), size));
  const long id = sink::ReadId(lines[0]);
  Require(id >= 0 && id <= sink::kHighestId + 1);
  std::vector<std::string> words(lines.begin() + 1, lines.end());

  std::vector<char*> argv = {const_cast<char*>("opsctl"), const_cast<char*>("newsink")};
  for (std::string& word : words) argv.push_back(word.data());
  const int argc = static_cast<int>(argv.size());
  for (const std::string& value :
       sink::CollectOptionValues(argc, argv.data(), {"-p", "--property"}))
    Require(value.empty() || value[0] != '-');
  std::string idText;
  sink::LastOptionValue(argc, argv.data(), {"-i", "--id"}, &idText);

  std::vector<sink::Property> properties;
  std::string offending;
  if (sink::ParseProperties(words, &properties, &offending) == sink::Split::kDone) {
    Require(properties.size() == words.size());
    for (const sink::Property& property : properties) {
      Require(!property.name.empty() && property.name.find('=') == std::string::npos);
      Require(property.value.find('=') == std::string::npos);
      CheckHost(property.value);
    }
    for (const char* name : {"NAME", "HOST1", "HOST8", "DEFAULT"}) {
      size_t at = properties.size();
      if (sink::FindProperty(name, nullptr, properties, false, &at) != sink::Found::kAbsent)
        Require(at < properties.size());
    }
  }

  for (const std::string& line : lines) {
    CheckHost(line);
    CheckRewrite(line, std::to_string(id));
    const sink::Entries entries = sink::SplitStored(line);
    Require(entries.size() <= sink::kMostHosts);
    if (line.find(',') == std::string::npos && !line.empty())
      Require(sink::JoinPresent(entries, ',') == line);
  }
  return 0;
}
