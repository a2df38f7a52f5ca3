// Elements and attributes of the XML document model.
#include "qclcore/dom_node.h"

#include <cstdlib>
#include <cstring>

#include "qclcore/xml_attribute.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qsoapstrings/dup_string.h"

QOP_XMLAttribute::QOP_XMLAttribute(const char* name, const char* value)
    : name_(dupString(name, 0)), value_(dupString(value, 0)) {}

QOP_XMLAttribute::~QOP_XMLAttribute() {
  std::free(name_);
  std::free(value_);
}

namespace {

void DeleteAttribute(void* attribute) { delete static_cast<QOP_XMLAttribute*>(attribute); }

bool OnlyWhiteSpace(const char* text, int length) {
  for (int i = 0; i < length; ++i) {
    if (std::strchr(" \t\r\n", text[i]) == nullptr || text[i] == '\0') return false;
  }
  return true;
}

}  // namespace

void QOP_DOMNode::start(const char* tag) {
  tag_ = dupString(tag, 0);
  tagLength_ = tag_ != nullptr ? static_cast<uint16_t>(std::strlen(tag_)) : 0;
  children_ = new LinkedList(nullptr);
  attributes_ = new LinkedList(DeleteAttribute);
  childCursor_ = new LinkedListIter(children_);
  attributeCursor_ = new LinkedListIter(attributes_);
}

void QOP_DOMNode::addAttribute(const char* name, const char* value) {
  auto* attribute = new QOP_XMLAttribute(name, value);
  if (attributes_->AppendEntry(attribute) != 0) delete attribute;
}

QOP_DOMNode::QOP_DOMNode(const char* tag, const char** attributes) {
  start(tag);
  for (int i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr;
       i += 2)
    addAttribute(attributes[i], attributes[i + 1]);
}

QOP_DOMNode::QOP_DOMNode(const char* tag, LinkedList* attributes) {
  start(tag);
  if (attributes == nullptr) return;
  LinkedListIter each(attributes);
  while (auto* attribute = static_cast<QOP_XMLAttribute*>(each.Next()))
    addAttribute(attribute->getName(), attribute->getValue());
}

QOP_DOMNode::~QOP_DOMNode() {
  delete childCursor_;
  delete attributeCursor_;
  delete attributes_;
  delete children_;
  std::free(tag_);
  std::free(value_);
}

void QOP_DOMNode::setValue(const char* text, int length) {
  RAS1_DECLARE("QCL");
  if (text == nullptr || length <= 0 || OnlyWhiteSpace(text, length)) return;
  const auto added = static_cast<uint32_t>(length);
  auto* grown = static_cast<char*>(std::realloc(value_, valueLength_ + added + 1));
  if (grown == nullptr) return;
  std::memcpy(grown + valueLength_, text, added);
  valueLength_ += added;
  grown[valueLength_] = '\0';
  value_ = grown;
  // The value of an element with a secret name stays out of the trace, and so do the password
  // forms inside any other (a configuration stream's secret entries and cipher texts).
  RAS1_TRACE(RAS1_DETAIL, "value of <%s> set to \"%s\"", tag_ != nullptr ? tag_ : "",
             tag_ != nullptr && qfn::IsSecretName(tag_)
                 ? qfn::MaskSecret(value_).c_str()
                 : qfn::MaskSecretEntries(value_, qfn::MaskSecret(value_)).c_str());
}

QOP_DOMNode* QOP_DOMNode::getFirstChild() {
  childCursor_->Reset();
  return static_cast<QOP_DOMNode*>(childCursor_->Next());
}

QOP_DOMNode* QOP_DOMNode::getNextChild() { return static_cast<QOP_DOMNode*>(childCursor_->Next()); }

int QOP_DOMNode::getAttribute(const char* name, char** value) {
  LinkedListIter each(attributes_);
  while (auto* attribute = static_cast<QOP_XMLAttribute*>(each.Next())) {
    if (name != nullptr && attribute->getName() != nullptr &&
        std::strcmp(attribute->getName(), name) == 0) {
      if (value != nullptr) *value = attribute->getValue();
      return 0;
    }
  }
  return 5;
}

int QOP_DOMNode::getNextAttribute(char** name, char** value) {
  auto* attribute = static_cast<QOP_XMLAttribute*>(attributeCursor_->Next());
  if (attribute == nullptr) return 5;
  if (name != nullptr) *name = attribute->getName();
  if (value != nullptr) *value = attribute->getValue();
  return 0;
}
