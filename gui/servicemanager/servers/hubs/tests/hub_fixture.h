// Helpers of the hub file tests: the tree as indented lines, whole files read and written.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "svchubs/hub_editor.h"

namespace svchubs_test {

// One line an item: two blanks a level, the kind code, the text.
inline void DumpItem(const svchubs::HubItem* item, int depth, std::vector<std::string>* out) {
  out->push_back(std::string(2 * depth, ' ') + std::to_string(item->kind) + " " + item->text);
  for (const auto& child : item->children) DumpItem(child.get(), depth + 1, out);
}

inline std::vector<std::string> Dump(svchubs::HubTree& tree) {
  std::vector<std::string> out;
  if (tree.root() != nullptr) DumpItem(tree.root(), 0, &out);
  return out;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// An editor with its root, its directory below base ("<base>/html"), the replace question
// answered by answer and counted.
struct Editor {
  explicit Editor(const std::string& base, bool answer = false) {
    editor.SetMalvoDirectory(base);
    editor.tree().InsertRoot(editor.texts().root);
    editor.SetQuestion([this, answer](const std::string& text) {
      questions.push_back(text);
      return answer;
    });
    editor.SetWarning([this](const std::string& text) { warnings.push_back(text); });
  }
  svchubs::HubEditor editor;
  std::vector<std::string> questions;
  std::vector<std::string> warnings;
};

}  // namespace svchubs_test
