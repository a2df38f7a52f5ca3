// Fuzz entry of the hub definition file: the input's lines through the reader; the tree it
// leaves is saved and the saved file read again, which must give the same file and tree.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "svchubs/hub_editor.h"

namespace {

void Dump(const svchubs::HubItem* item, std::string* out) {
  *out += std::to_string(item->kind) + " " + item->text + "\n";
  for (const auto& child : item->children) Dump(child.get(), out);
}

bool HasControl(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// Whether an item's text holds a control character: its hub is then left out of a save.
// The texts are looked at as they are, not through the dump's lines, whose splitting would
// take a carriage return at a text's end for a line end.
bool AnyControl(const svchubs::HubItem* item) {
  if (HasControl(item->text)) return true;
  for (const auto& child : item->children)
    if (AnyControl(child.get())) return true;
  return false;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

struct Loaded {
  std::string tree;      // one line an item
  std::string saved;     // the file the tree saves
  bool control = false;  // a text holds a control character: its hub is left out of a save
};

Loaded Load(const std::string& text) {
  svchubs::HubEditor editor;
  editor.tree().InsertRoot(editor.texts().root);
  editor.SetQuestion([](const std::string&) { return false; });
  const int result = editor.LoadHubLines(Lines(text));
  if (result != 0 && result != -4 && result != -6) __builtin_trap();
  Loaded loaded;
  Dump(editor.tree().root(), &loaded.tree);
  loaded.control = AnyControl(editor.tree().root());
  loaded.saved = editor.HubFileBytes();
  return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  const Loaded first = Load(std::string(reinterpret_cast<const char*>(data), size));
  if (first.control) return 0;
  // A saved tree loads again to the same file; from then on the tree is the same too (the
  // first tree may hold a group left empty when all its users were update users).
  const Loaded again = Load(first.saved);
  if (again.saved != first.saved) __builtin_trap();
  if (Load(again.saved).tree != again.tree) __builtin_trap();
  return 0;
}
