// Fuzz entry of the history export's attribute-file loader: the input is an attribute
// file (*.atr) of the ATTRLIB directory, loaded afresh; then the look-ups run on the
// names the file may hold and on fixed ones, each answer within its documented width.
//
// Input: a mode byte (bit 0 excludes hidden attributes), then the file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "qfuzz/silent_trace.h"
#include "qys/attributes.h"

namespace {

constexpr char kGuard = '\x5A';

const std::string& Directory() {
  static const std::string dir = [] {
    const char* tmp = getenv("TMPDIR");
    std::string made = std::string(tmp ? tmp : "/tmp") + "/history_attributes_fuzz." +
                       std::to_string(getpid()) + "/";
    mkdir(made.c_str(), 0700);
    setenv("ATTRLIB", made.c_str(), 1);
    return made;
  }();
  return dir;
}

// A buffer of room bytes for the callee with guard bytes after it.
struct Out {
  explicit Out(size_t room) : room(room), bytes(room + 8, kGuard) {}
  char* data() { return bytes.data(); }
  // The guard stayed, and with terminated set the text ends within the room.
  void Check(bool terminated) const {
    for (size_t i = room; i < bytes.size(); ++i)
      if (bytes[i] != kGuard) abort();  // written past the caller's buffer
    if (terminated && strnlen(bytes.data(), room) >= room) abort();
  }
  size_t room;
  std::vector<char> bytes;
};

// The words of the file's "name", "tabl" and "colu" lines, and some made of them.
std::vector<std::string> Names(const std::string& text) {
  std::vector<std::string> names = {"", "KXHCPU", "KXHCPU.PCTPROC", "Group.Attribute", " .x"};
  std::istringstream lines(text);
  std::string line, table;
  for (int i = 0; i < 256 && std::getline(lines, line); ++i) {
    if (line.size() < 6) continue;
    std::string value = line.substr(5, 200);
    std::string keyword = line.substr(0, 4);
    if (keyword == "name") names.push_back(value);
    if (keyword == "tabl") table = value;
    if (keyword == "colu") names.push_back(table + "." + value);
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size < 1 || size > (1 << 16)) return 0;
  const std::string& dir = Directory();
  setenv("QYS_EXPORT_HIDDEN", (data[0] & 1) ? "N" : "Y", 1);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  FILE* file = fopen((dir + "fuzz.atr").c_str(), "wb");
  if (file == nullptr) abort();
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
  if (ATTR1_Initialize() != 0) abort();  // the file is there: the load succeeds
  for (const std::string& name : Names(text)) {
    // A text handed out ends within its width; the affinity fills its 44 bytes.
    Out table(11), column(11);
    bool found = ATTR1_GetTableColumn(name.c_str(), table.data(), column.data()) == 1;
    table.Check(found);
    column.Check(found);
    Out application(11), table2(11);
    found = ATTR1_GetApplTable(name.c_str(), application.data(), table2.data()) == 1;
    application.Check(found);
    table2.Check(found);
    Out attribute(65);
    int16_t scale = 0, precision = 0;
    found = ATTR1_GetAttributeName(name.c_str(), attribute.data(), &scale, &precision) == 1;
    attribute.Check(found);
    Out group(65), affinity(44);
    found = ATTR1_GetAttributeTableName(name.c_str(), group.data(), affinity.data()) == 1;
    group.Check(found);
    affinity.Check(false);
  }
  return 0;
}
