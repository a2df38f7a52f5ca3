// Any qpsrzd.ini text through the store: its lines, the slot list and the slot rule, and
// each slot's value taken as a clear connection text merged with the properties the text
// gives (lines "+key=value"; a line "@name" names the data source, else "sales"). The
// lines hold no line break and no empty line and read back the same once written; the
// next free slot is one the list names, 1, or none; a merge that changed nothing left the
// text as it was, and a second merge of distinct keys changes nothing more.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "qplcli/webhub_store.h"

namespace {

namespace webhub = qplcli::webhub;

void Check(bool condition) {
  if (!condition) std::abort();
}

// A file of this process, rewritten by every input, removed with its directory at exit.
class ScratchFile {
 public:
  ScratchFile() {
    const char* tmp = std::getenv("TMPDIR");
    std::string directory =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/webhub-fuzz-XXXXXX";
    Check(mkdtemp(directory.data()) != nullptr);
    directory_ = directory;
    path_ = directory_ + "/qpsrzd.ini";
  }
  ~ScratchFile() {
    unlink(path_.c_str());
    rmdir(directory_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

const std::string& ScratchPath() {
  static const ScratchFile file;
  return file.path();
}

void CheckLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    Check(!line.empty() && line.find_first_of("\r\n") == std::string::npos);
  Check(webhub::SplitLines(webhub::JoinLines(lines)) == lines);
  if (lines.empty() || webhub::JoinLines(lines).size() > webhub::kFileLimit) return;
  Check(webhub::WriteConfigFile(ScratchPath(), lines) == 0);
  const auto text = webhub::ReadConfigFile(ScratchPath());
  bool longLine = false;
  for (const std::string& line : lines) longLine = longLine || line.size() > webhub::kLineLimit;
  Check(text.has_value() != longLine);
  if (text) Check(webhub::SplitLines(*text) == lines);
}

void CheckMerge(const std::string& entry, const std::string& name,
                const std::vector<webhub::Property>& properties, bool distinctKeys) {
  std::string text = entry;
  const webhub::MergeOutcome merged = webhub::Merge(&text, name, properties, false, false);
  Check(merged.matched == webhub::MatchesDataSource(entry, name));
  if (!merged.changed) {
    Check(text == entry);
    return;
  }
  for (const std::string& pair : webhub::Pairs(text)) Check(!pair.empty());
  if (!distinctKeys || !webhub::MatchesDataSource(text, name)) return;
  std::string again = text;
  Check(!webhub::Merge(&again, name, properties, false, false).changed && again == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = webhub::SplitLines(input);
  CheckLines(lines);

  std::string name = "sales";
  std::vector<webhub::Property> properties;
  std::set<std::string> keys;
  for (const std::string& line : lines) {
    if (line[0] == '@' && webhub::FitsConnectionText(line.substr(1)) && line.size() > 1)
      name = line.substr(1);
    if (line[0] != '+' || !webhub::FitsConnectionText(line.substr(1))) continue;
    if (const auto property = webhub::ReadProperty(line.substr(1))) {
      properties.push_back(*property);
      keys.insert(property->key);
    }
  }
  const bool distinctKeys = keys.size() == properties.size();
  Check(webhub::MatchesDataSource(webhub::NewConnectionText(name, properties), name));

  std::string list;
  if (!webhub::FindKeyLine(lines, webhub::kSlotListKey, &list)) return 0;
  const std::vector<std::string> words = webhub::SlotListWords(list);
  long next = 1;
  for (const std::string& slot : words) {
    if (!webhub::IsSlotName(slot)) continue;
    std::string value;
    if (!webhub::FindKeyLine(lines, slot, &value)) continue;
    next = webhub::NextFreeSlot(slot, next, words);
    CheckMerge(value, name, properties, distinctKeys);
  }
  if (next > 1) {
    bool listed = false;
    for (const std::string& word : words) listed = listed || word == webhub::SlotName(next);
    Check(listed);
  }
  return 0;
}
