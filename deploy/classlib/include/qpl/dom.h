// A small document object model and the parser that builds it from XML text: elements
// with attributes, child elements and text. Texts are 0-terminated UTF-16 arrays owned by
// their node; names compare exactly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qfn/xml1.h"
#include "qpl/hash_maps.h"
#include "qpl/string.h"

namespace QPL {

class DOMNode {
 public:
  enum : unsigned char { ELEMENT_NODE = 1, ATTRIBUTE_NODE = 2 };
  DOMNode() = default;
  DOMNode(const DOMNode&) = default;
  virtual ~DOMNode();
  virtual unsigned char getNodeType() const = 0;

 protected:
  virtual void dump(String& out) const;
};

class DOMAttr : public DOMNode {
 public:
  DOMAttr(const char* name, const char* value);
  DOMAttr(const DOMAttr& other);
  DOMAttr& operator=(const DOMAttr&) = delete;
  ~DOMAttr() override;
  unsigned char getNodeType() const override { return ATTRIBUTE_NODE; }
  const char16_t* getName() const { return name_; }
  const char16_t* getValue() const { return value_; }
  // name="value"
  void dump(String& out) const override;

 private:
  friend class DOMElement;
  DOMAttr(const char16_t* name, const char16_t* value);
  char16_t* name_;
  char16_t* value_;
};

// A list of nodes; an owning list deletes its nodes.
class DOMNodeList {
 public:
  explicit DOMNodeList(bool owning) : owning_(owning) {}
  DOMNodeList(const DOMNodeList&) = delete;
  DOMNodeList& operator=(const DOMNodeList&) = delete;
  virtual ~DOMNodeList();
  void append(DOMNode* node);
  unsigned int getLength() const { return static_cast<unsigned int>(nodes_.size()); }
  DOMNode* item(unsigned int i) const { return i < nodes_.size() ? nodes_[i] : nullptr; }

 private:
  bool owning_;
  std::vector<DOMNode*> nodes_;
};

class DOMElement : public DOMNode {
 public:
  explicit DOMElement(const char* tag);
  // A copy of the tag name and text only: no attributes, children or parent.
  DOMElement(const DOMElement& other);
  DOMElement& operator=(const DOMElement&) = delete;
  ~DOMElement() override;
  unsigned char getNodeType() const override { return ELEMENT_NODE; }

  const char16_t* getTagName() const { return tag_; }
  const char16_t* getElementText() const { return text_; }
  const DOMNodeList* getAttributes() const { return &attributes_; }
  const DOMNodeList* getChildren() const { return &children_; }
  const DOMElement* getParent() const { return parent_; }
  // Appends an attribute (an existing one of that name is not replaced; lookups find the
  // first). Names and values in UTF-8.
  void setAttribute(const char* name, const char* value);
  const char16_t* getAttribute(const char* name) const;
  const char16_t* getAttribute(const char16_t* name) const;
  void setElementText(const char16_t* text);
  void setElementText(const char* text);  // UTF-8
  // Takes the child over and makes this element its parent.
  void addChild(DOMElement* child);
  // The direct children with that tag, in order; the list belongs to the element.
  const DOMNodeList* getElementsByTagName(const char16_t* tag) const;
  const DOMNodeList* getElementsByTagName(const char* tag) const;
  void dump(String& out) const override;
  void dump(const String& indent, String& out) const;

 private:
  DOMElement(const char16_t* tag, bool);

  char16_t* tag_;
  DOMNodeList attributes_{true};
  DOMNodeList children_{true};
  DOMElement* parent_ = nullptr;
  mutable StrPtrMap tag_index_;
  char16_t* text_ = nullptr;
};

// Builds one tree from one XML text (UTF-8 or as its declaration says).
class DOMParser {
 public:
  explicit DOMParser(const char* text);
  DOMParser(const DOMParser&) = delete;
  DOMParser& operator=(const DOMParser&) = delete;
  virtual ~DOMParser();
  // True when a complete document was built; else getErrorMessage says why
  // ("line:column: text\n", or "incomplete xml").
  bool parse();
  const DOMElement* getDocument() const { return document_.get(); }
  const char* getErrorMessage() const { return error_.empty() ? nullptr : error_.c_str(); }

 protected:
  static void startXMLElement(void* user, const char* name, const char** attributes);
  static void endXMLElement(void* user, const char* name);
  static void charDataHandler(void* user, const char* data, int length);
  void setErrorMessage();

 private:
  std::string text_;
  XML1_Parser parser_;
  std::unique_ptr<DOMElement> document_;
  DOMElement* current_ = nullptr;
  std::vector<std::string> texts_;  // the character data of each open element, UTF-8
  std::string error_;
};

}  // namespace QPL
