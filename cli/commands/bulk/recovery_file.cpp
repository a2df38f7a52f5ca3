// The recovery file's text: the saved rows of one object, written and read back.
#include "qclbulk/recovery_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "qclcore/xml_document.h"
#include "qfn/xml_text.h"

namespace qcl::bulk {

namespace {

constexpr const char* kMainRow = "object";
constexpr const char* kActivityRow = "activity";
constexpr const char* kSuffix = ".recovery";

// Column names become element names and go into statements: letters, digits and "_".
bool PlainName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Every character below 32 as a reference, so that no line end or blank-only value changes.
void AppendText(std::string& out, const std::string& text) {
  qfn::AppendXmlEscaped(out, text, qfn::kXmlQuote | qfn::kXmlControls);
}

void AppendRow(std::string& out, const char* kind, const HubRow& row) {
  out += "<ROW kind=\"";
  out += kind;
  out += "\">";
  for (size_t i = 0; i < row.columns.size(); ++i) {
    out += "<" + row.columns[i] + ">";
    AppendText(out, i < row.values.size() ? row.values[i] : std::string());
    out += "</" + row.columns[i] + ">";
  }
  out += "</ROW>\n";
}

std::string Tag(QOP_DOMNode* node) {
  return node->getTagname() != nullptr ? node->getTagname() : "";
}

std::string Value(QOP_DOMNode* node) {
  return node->getValue() != nullptr ? std::string(node->getValue(), node->getValueLength())
                                     : std::string();
}

std::string Attribute(QOP_DOMNode* node, const char* name) {
  char* value = nullptr;
  return node->getAttribute(name, &value) == 0 && value != nullptr ? value : "";
}

}  // namespace

std::string RecoveryFileName(const char* command, const std::string& object) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string name = std::string(command) + ".";
  for (const char c : object) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '_' || c == '-') {
      name += c;
    } else {
      name += '%';
      name += kHex[byte >> 4];
      name += kHex[byte & 0xF];
    }
  }
  return name + kSuffix;
}

bool IsRecoveryFileName(const char* command, const std::string& fileName) {
  const std::string prefix = std::string(command) + ".";
  if (fileName == std::string(command) + kSuffix) return true;
  const size_t suffix = std::strlen(kSuffix);
  return fileName.size() > prefix.size() + suffix &&
         fileName.compare(0, prefix.size(), prefix) == 0 &&
         fileName.compare(fileName.size() - suffix, suffix, kSuffix) == 0;
}

std::string RecoveryText(const char* command, const SavedObject& saved) {
  std::string out = "<RECOVERY command=\"";
  AppendText(out, command);
  out += "\" name=\"";
  AppendText(out, saved.name);
  out += "\" hub=\"";
  AppendText(out, saved.hub);
  out += "\" user=\"";
  AppendText(out, saved.user);
  out += "\">\n";
  if (saved.row) AppendRow(out, kMainRow, *saved.row);
  for (const HubRow& activity : saved.activities) AppendRow(out, kActivityRow, activity);
  out += "<DISTRIBUTION>";
  AppendText(out, saved.distribution);
  out += "</DISTRIBUTION>\n</RECOVERY>\n";
  return out;
}

int ReadRecoveryText(const char* command, const std::string& text, SavedObject* saved) {
  *saved = SavedObject();
  if (text.size() > kRecoveryFileLimit) return 6;
  QOP_XML document;
  if (document.parseMessage(text.c_str(), static_cast<int>(text.size())) != QOP_XML_OK) return 6;
  QOP_DOMNode* root = document.getRoot();
  if (root == nullptr || Tag(root) != "RECOVERY" || Attribute(root, "command") != command) return 6;
  saved->name = Attribute(root, "name");
  saved->hub = Attribute(root, "hub");
  saved->user = Attribute(root, "user");
  if (saved->name.empty() || saved->hub.empty()) return 6;
  bool distribution = false;
  for (QOP_DOMNode* child = root->getFirstChild(); child != nullptr; child = root->getNextChild()) {
    const std::string tag = Tag(child);
    if (tag == "DISTRIBUTION" && !distribution) {
      distribution = true;
      saved->distribution = Value(child);
      continue;
    }
    const std::string kind = Attribute(child, "kind");
    if (tag != "ROW" || (kind != kMainRow && kind != kActivityRow)) return 6;
    if (kind == kMainRow && saved->row) return 6;  // one object
    HubRow row;
    for (QOP_DOMNode* column = child->getFirstChild(); column != nullptr;
         column = child->getNextChild()) {
      if (!PlainName(Tag(column))) return 6;
      row.columns.push_back(Tag(column));
      row.values.push_back(Value(column));
    }
    if (kind == kMainRow)
      saved->row = std::move(row);
    else
      saved->activities.push_back(std::move(row));
  }
  return distribution ? 0 : 6;
}

}  // namespace qcl::bulk
