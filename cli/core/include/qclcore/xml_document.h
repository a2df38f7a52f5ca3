// The XML document model: one document owns every element it has seen, a navigation
// cursor, and an array of same-named siblings that callers walk row by row.
#pragma once

#include <cstdint>
#include <string>

#include "qclcore/dom_node.h"
#include "qgn/containers.h"

struct XML_ParserStruct;  // the parser behind XML1_*

// Result codes of the document operations.
enum QOP_XMLResult : int {
  QOP_XML_OK = 0,
  QOP_XML_NOT_FOUND = 5,
  QOP_XML_PARSE_FAILED = 6,
  QOP_XML_NO_STORAGE = 7,  // also: no further child, for getChild
  QOP_XML_NO_PARENT = 8,
};

// How far a document may grow while a text is parsed into it: the nesting of its elements
// and their number. A text beyond either fails with 6 as soon as it gets there.
struct QOP_XMLLimits {
  uint32_t depth;
  uint32_t elements;
};
// The command line's limits (QCL_XML_MAXDEPTH, QCL_XML_MAXELEMENTS).
QOP_XMLLimits QOP_DefaultXMLLimits();

class QOP_XML {
 public:
  // The parent argument of getElementValue that matches any parent.
  static QOP_DOMNode* const kAnyParent;

  QOP_XML();
  virtual ~QOP_XML();
  QOP_XML(const QOP_XML&) = delete;
  QOP_XML& operator=(const QOP_XML&) = delete;

  int parseMessage(const char* text, int length);
  QOP_XML* createFragment(QOP_DOMNode* element = nullptr);
  int getElementValue(const char* tag, char** value, uint32_t* valueLength, char** foundTag,
                      QOP_DOMNode* parent = kAnyParent);
  int getAttribute(const char* name, char** value);
  int getAttributeList();
  int getNextAttribute(char** name, char** value);
  int getArray(const char* tag, int32_t* count);
  int getArrayImmediate(const char* tag, int32_t* count, QOP_DOMNode* parent = nullptr);
  int nextNode();
  int getNodeValue(QOP_DOMNode* element, char** value, uint32_t* valueLength);
  int getNodeTagname(char** tag);
  QOP_DOMNode* getFirstChild();
  QOP_DOMNode* getNextChild();
  int extractMessage(QOP_DOMNode* element, char** text, uint32_t* length);
  int getChild();
  int getParent();
  char* getDocumentTag() const { return documentTag_; }
  void setDocumentTag(const char* tag);
  const char* getErrorText() const { return errorText_; }
  // The current element's value and length: 0, or 5 when it has none.
  int getCurrentValue(char** value, uint32_t* valueLength);
  // Makes the first element of the name (at any depth; among the current element's
  // children) current, with or without a value: 0, or 5.
  int getElementPresent(const char* tag);
  int getChildElementPresent(const char* tag);
  // Moves to the current element's first child and gives it with its subtree as XML text
  // (valid until the next extraction): 0, or 5 without a child.
  int getFirstChildText(char** text, uint32_t* length);
  QOP_DOMNode* getCursor() const { return cursor_; }
  QOP_DOMNode* getRoot() const { return root_; }
  // Limits for the texts parsed from now on (the command line's by default).
  void setLimits(const QOP_XMLLimits& limits) { limits_ = limits; }

  // The parser's events. Character data is held until the next tag: text between tags
  // that is only blanks, tabs and line ends is markup unless it is the whole content of
  // an element without children, which is a value like any other.
  void startElement(const char* tag, const char** attributes);
  void endElement();
  void characterData(const char* text, int length);

 private:
  bool adopt(QOP_DOMNode* element);
  bool withinLimits();
  void flushText(bool wholeContent);
  void setError(const char* text);
  int fillArray(QOP_DOMNode* parent, const char* tag, int32_t* count);
  void copySubtree(QOP_DOMNode* element);

  QOP_DOMNode* root_ = nullptr;
  QOP_DOMNode* lastCreated_ = nullptr;
  QOP_DOMNode* current_ = nullptr;
  QOP_DOMNode* cursor_ = nullptr;
  QOP_DOMNode* arrayParent_ = nullptr;
  QOP_DOMNode* childWalkParent_ = nullptr;
  char* documentTag_ = nullptr;
  LinkedList* elements_ = nullptr;
  LinkedList* fragments_ = nullptr;
  LinkedList* array_ = nullptr;
  LinkedListIter* arrayCursor_ = nullptr;
  int32_t arrayCount_ = 0;  // the list's own count is 16-bit
  char* extractBuffer_ = nullptr;
  char* errorText_ = nullptr;
  // Parsing: the text since the last tag and the element it belongs to; the parser, so
  // that a handler can stop it; the open elements and all made.
  std::string pendingText_;
  QOP_DOMNode* pendingOwner_ = nullptr;
  XML_ParserStruct* parser_ = nullptr;
  QOP_XMLLimits limits_ = QOP_DefaultXMLLimits();
  uint32_t depth_ = 0;
  uint32_t made_ = 0;
  bool refused_ = false;
};

// The SOAP engine calls these when it starts and ends; there is nothing to set up.
int initializeXML();
int terminateXML();
