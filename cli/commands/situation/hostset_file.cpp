// The list export file's reader and writer.
#include "qclsituation/hostset_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "qclcore/statement.h"
#include "qclcore/validation.h"
#include "qclcore/xml_document.h"
#include "qfn/regular_file.h"

namespace qcl::hostset {

namespace {

constexpr const char* kElements[] = {"NODELIST", "AFFINITIES", "NODE"};

std::string Text(QOP_DOMNode* element) {
  const char* value = element->getValue();
  return value != nullptr ? std::string(value, element->getValueLength()) : "";
}

}  // namespace

FileStatus ReadListFileText(const std::string& path, std::string* text) {
  qfn::RegularStream file(qfn::OpenRegularStream(path));
  if (file == nullptr) return FileStatus::kCannotOpen;
  text->clear();
  char piece[2048];
  for (size_t got; (got = std::fread(piece, 1, sizeof piece, file.get())) > 0;) {
    if (text->size() + got > kListFileLimit) return FileStatus::kUnparsable;
    text->append(piece, got);
  }
  if (std::ferror(file.get())) return FileStatus::kCannotOpen;
  return text->empty() ? FileStatus::kEmpty : FileStatus::kRead;
}

FileStatus ReadList(const std::string& text, ListFile* list) {
  if (text.empty()) return FileStatus::kEmpty;
  if (text.size() > kListFileLimit || text.find('\0') != std::string::npos)
    return FileStatus::kUnparsable;
  auto document = std::make_unique<QOP_XML>();
  if (document->parseMessage(text.data(), static_cast<int>(text.size())) != QOP_XML_OK)
    return FileStatus::kUnparsable;
  QOP_DOMNode* root = document->getRoot();
  if (root == nullptr) return FileStatus::kUnparsable;
  if (root->getTagname() == nullptr || std::strcmp(root->getTagname(), "TABLE") != 0)
    return FileStatus::kNotAList;
  QOP_DOMNode* row = root->getFirstChild();
  if (row == nullptr || row->getTagname() == nullptr ||
      std::strcmp(row->getTagname(), "ROW") != 0 || row->getChildCount() != 3)
    return FileStatus::kNotAList;
  ListFile read;
  for (QOP_DOMNode* element = row->getFirstChild(); element != nullptr;
       element = row->getNextChild()) {
    const std::string name = element->getTagname() != nullptr ? element->getTagname() : "";
    if (element->getChildCount() != 0) return FileStatus::kNotAList;
    if (std::find(read.order.begin(), read.order.end(), name) != read.order.end())
      return FileStatus::kNotAList;
    if (name == kElements[0]) {
      read.nodelist = Text(element);
    } else if (name == kElements[1]) {
      read.affinities = Text(element);
    } else if (name == kElements[2]) {
      read.node = Text(element);
    } else {
      return FileStatus::kNotAList;
    }
    read.order.push_back(name);
  }
  *list = std::move(read);
  return FileStatus::kRead;
}

FileStatus ReadListFile(const std::string& path, ListFile* list) {
  std::string text;
  const FileStatus status = ReadListFileText(path, &text);
  return status == FileStatus::kRead ? ReadList(text, list) : status;
}

bool ImportValues(const ListFile& list, std::vector<std::string>* members) {
  std::string name = list.nodelist;
  std::string nodes = list.node;
  int passed = 0;
  if (name.empty() || nodes.empty() || list.affinities.size() < kStaticAffinityLength ||
      ValidationExp("newhostset", "List", name.data(), nullptr, nullptr) != 0 ||
      ValidationExp("newhostset", "System", nodes.data(), &passed, ",") != 0)
    return false;
  std::vector<std::string> names = SplitMembers(list.node);
  if (names.empty()) return false;
  for (const std::string& member : names)
    if (member.size() > kNameLength) return false;
  *members = std::move(names);
  return true;
}

std::string CutText(std::string text, size_t length) {
  if (text.size() <= length) return text;
  size_t end = length;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::vector<std::string> SplitMembers(const std::string& node) {
  std::vector<std::string> members;
  for (size_t at = 0; at <= node.size();) {
    size_t comma = node.find(',', at);
    if (comma == std::string::npos) comma = node.size();
    if (comma > at) members.push_back(node.substr(at, comma - at));
    at = comma + 1;
  }
  return members;
}

std::string EditedMembers(const std::string& node, const std::vector<std::string>& deletes,
                          const std::vector<std::string>& adds) {
  std::string edited;
  for (const std::string& member : SplitMembers(node)) {
    if (std::find(deletes.begin(), deletes.end(), member) != deletes.end()) continue;
    if (!edited.empty()) edited += ',';
    edited += member;
  }
  for (const std::string& added : adds) {
    if (!edited.empty()) edited += ',';
    edited += added;
  }
  return edited;
}

std::string ListText(const ListFile& list, const std::string& node) {
  std::string text = "<TABLE><ROW>";
  for (const std::string& name : list.order) {
    const std::string& value = name == kElements[0]   ? list.nodelist
                               : name == kElements[1] ? list.affinities
                                                      : node;
    // A value with markup characters goes as CDATA: as references they would cut it into
    // pieces, and the document model drops a piece of blanks alone.
    text += "<" + name + ">";
    text += value.find_first_of("&<>") == std::string::npos ? value : CdataSection(value);
    text += "</" + name + ">";
  }
  return text + "</ROW></TABLE>";
}

}  // namespace qcl::hostset
