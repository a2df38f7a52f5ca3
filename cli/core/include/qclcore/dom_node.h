// One element of the XML document model: its tag, collected character data, parent,
// ordered children (owned by the document) and attributes (owned here). Children and
// attributes are kept in vectors of the element's own: a document of many elements and
// attributes gives all of its memory back to the allocator when it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qclcore/xml_attribute.h"

class QOP_DOMNode {
 public:
  using Attributes = std::vector<std::unique_ptr<QOP_XMLAttribute>>;

  // attributes: name/value pairs ending at the first null name or value.
  QOP_DOMNode(const char* tag, const char** attributes);
  // Copies every attribute, in order.
  QOP_DOMNode(const char* tag, const Attributes& attributes);
  virtual ~QOP_DOMNode();
  QOP_DOMNode(const QOP_DOMNode&) = delete;
  QOP_DOMNode& operator=(const QOP_DOMNode&) = delete;

  // Appends character data, every character of it (the document decides which text
  // between tags is only markup).
  void setValue(const char* text, int length);
  void setNativeValue(const char* text, int length) { setValue(text, length); }

  // The cursors walk as the framework's list iterators do: past the last they give none,
  // and the call after that begins again at the first.
  QOP_DOMNode* getFirstChild();  // resets the child cursor
  QOP_DOMNode* getNextChild();
  int getAttribute(const char* name, char** value);  // 0, or 5
  int getNextAttribute(char** name, char** value);   // 0, or 5 after the last
  void resetAttributes() { attributeCursor_ = kBeforeFirst; }
  void resetChildren() { childCursor_ = kBeforeFirst; }

  char* getTagname() const { return tag_; }
  uint16_t getTagLength() const { return tagLength_; }
  char* getValue() const { return value_; }
  uint32_t getValueLength() const { return valueLength_; }
  QOP_DOMNode* getParentNode() const { return parent_; }
  size_t getChildCount() const { return children_.size(); }
  size_t getAttributeCount() const { return attributes_.size(); }
  const Attributes& getAttributes() const { return attributes_; }

  void setParent(QOP_DOMNode* parent) { parent_ = parent; }
  void addChild(QOP_DOMNode* child) { children_.push_back(child); }

 private:
  static constexpr size_t kBeforeFirst = static_cast<size_t>(-1);

  void start(const char* tag);
  void addAttribute(const char* name, const char* value);

  char* tag_ = nullptr;
  uint16_t tagLength_ = 0;
  char* value_ = nullptr;
  uint32_t valueLength_ = 0;
  QOP_DOMNode* parent_ = nullptr;
  std::vector<QOP_DOMNode*> children_;
  Attributes attributes_;
  size_t childCursor_ = kBeforeFirst;
  size_t attributeCursor_ = kBeforeFirst;
};
