// One element of the XML document model: its tag, collected character data, parent,
// ordered children (owned by the document) and attributes (owned here).
#pragma once

#include <cstdint>

#include "qgn/containers.h"

class QOP_DOMNode {
 public:
  // attributes: name/value pairs ending at the first null name or value.
  QOP_DOMNode(const char* tag, const char** attributes);
  // Copies every attribute of the list, in order.
  QOP_DOMNode(const char* tag, LinkedList* attributes);
  virtual ~QOP_DOMNode();
  QOP_DOMNode(const QOP_DOMNode&) = delete;
  QOP_DOMNode& operator=(const QOP_DOMNode&) = delete;

  // Appends character data, every character of it (the document decides which text
  // between tags is only markup).
  void setValue(const char* text, int length);
  void setNativeValue(const char* text, int length) { setValue(text, length); }

  QOP_DOMNode* getFirstChild();  // resets the child cursor
  QOP_DOMNode* getNextChild();
  int getAttribute(const char* name, char** value);  // 0, or 5
  int getNextAttribute(char** name, char** value);   // 0, or 5 after the last
  void resetAttributes() { attributeCursor_->Reset(); }
  void resetChildren() { childCursor_->Reset(); }

  char* getTagname() const { return tag_; }
  uint16_t getTagLength() const { return tagLength_; }
  char* getValue() const { return value_; }
  uint32_t getValueLength() const { return valueLength_; }
  QOP_DOMNode* getParentNode() const { return parent_; }
  uint16_t getChildCount() const { return children_->NumEntries(); }
  uint16_t getAttributeCount() const { return attributes_->NumEntries(); }
  LinkedList* getAttributeList() const { return attributes_; }

  void setParent(QOP_DOMNode* parent) { parent_ = parent; }
  void addChild(QOP_DOMNode* child) { children_->AppendEntry(child); }

 private:
  void start(const char* tag);
  void addAttribute(const char* name, const char* value);

  char* tag_ = nullptr;
  uint16_t tagLength_ = 0;
  char* value_ = nullptr;
  uint32_t valueLength_ = 0;
  QOP_DOMNode* parent_ = nullptr;
  LinkedList* children_ = nullptr;
  LinkedList* attributes_ = nullptr;
  LinkedListIter* childCursor_ = nullptr;
  LinkedListIter* attributeCursor_ = nullptr;
};
