// Shared pieces of the format tests: settings answered from a table, format files written
// under the running case's directory, and a compact text of what a parse built.
#pragma once

#include <fstream>
#include <map>
#include <string>

#include "qlogfmt/format_settings.h"
#include "qlogfmt/ujx_config.h"
#include "qtest/case_directory.h"
#include "table_settings.h"
#include "ujx_format_node.h"

namespace logfmt_test {

// Writes text as the file name in the case's "formats" directory and returns its path.
inline std::string WriteFormatFile(const std::string& name, const std::string& text) {
  std::string path = qtest::NamedDirectory("formats", false) + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// One line per block: class, "<" and the index of its superclass block when it has one,
// ":", the expression parts each in brackets, then the slots the block sees in order, as
// name=type:value ("-" before the name of an invisible one, printf variables after "/").
inline std::string Describe(const gnxhost::UJXConfig& config) {
  std::string text;
  for (int32_t i = 0; i < config.getNumFormats(); ++i) {
    const gnxhost::UJXFormatNode* block = config.getFormatAt(i);
    text += block->getEvantraClass();
    for (int32_t j = 0; block->getSuperclass() && j < config.getNumFormats(); ++j)
      if (config.getFormatAt(j) == block->getSuperclass()) text += "<" + std::to_string(j);
    text += ":";
    for (int32_t p = 0; p < block->getNumExpressionParts(); ++p)
      text += std::string("[") + block->getExpressionPart(p) + "]";
    for (const gnxhost::UJXSlot* slot : block->getSlots()) {
      text += std::string(" ") + (slot->isVisible() ? "" : "-") + slot->getName() + "=" +
              std::to_string(slot->getType()) + ":" +
              (slot->getValue() ? slot->getValue() : "NULL");
      for (const std::string& var : slot->getPrintfVars()) text += "/" + var;
    }
    text += "\n";
  }
  return text;
}

}  // namespace logfmt_test
