// The document: parsing through XML1_*, and the navigation calls.
#include "qclcore/xml_document.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core_settings.h"
#include "qfn/ras1.h"
#include "qfn/xml1.h"
#include "qsoapstrings/dup_string.h"

// Builds a tree of elements from XML text through parser callbacks and lets callers walk it with a
// cursor. During a parse, current_ is the innermost open element and lastCreated_ the one that
// receives text, which is held in pendingText_ until the next tag. elements_ owns the nodes in the
// order of their start tags, and the searches run through that list. Lookups leave cursor_ on what
// they found, and the calls for attributes, children, parents and array entries start from there,
// so the order of calls matters.
QOP_DOMNode* const QOP_XML::kAnyParent = reinterpret_cast<QOP_DOMNode*>(-1);

namespace {

// Empty text counts as white space as well.
bool OnlyWhiteSpace(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

void DeleteElement(void* element) { delete static_cast<QOP_DOMNode*>(element); }
void DeleteDocument(void* document) { delete static_cast<QOP_XML*>(document); }

void XMLCALL OnStart(void* document, const XML_Char* tag, const XML_Char** attributes) {
  static_cast<QOP_XML*>(document)->startElement(tag, attributes);
}
void XMLCALL OnEnd(void* document, const XML_Char*) {
  static_cast<QOP_XML*>(document)->endElement();
}
void XMLCALL OnText(void* document, const XML_Char* text, int length) {
  static_cast<QOP_XML*>(document)->characterData(text, length);
}

// The parser, freed on every way out.
class Parser {
 public:
  // A failed creation leaves parser_ null, which parseMessage tests before it uses the parser.
  explicit Parser(QOP_XML* document) : parser_(XML1_ParserCreate(nullptr)) {
    if (parser_ == nullptr) return;
    XML1_SetUserData(parser_, document);
    XML1_SetElementHandler(parser_, OnStart, OnEnd);
    XML1_SetCharacterDataHandler(parser_, OnText);
  }
  ~Parser() {
    if (parser_ != nullptr) XML1_ParserFree(parser_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  XML1_Parser get() const { return parser_; }

 private:
  XML1_Parser parser_;
};

}  // namespace

QOP_XMLLimits QOP_DefaultXMLLimits() {
  // The static is filled at the first call, so later changes to the settings have no effect in a
  // running process.
  static const QOP_XMLLimits limits{static_cast<uint32_t>(qfn::ReadSetting(qcl::kXmlMaxDepth)),
                                    static_cast<uint32_t>(qfn::ReadSetting(qcl::kXmlMaxElements))};
  return limits;
}

// array_ gets no delete function because its entries are borrowed from elements_, which frees
// them.
QOP_XML::QOP_XML()
    : elements_(new LinkedList(DeleteElement)),
      fragments_(new LinkedList(DeleteDocument)),
      array_(new LinkedList(nullptr)),
      arrayCursor_(new LinkedListIter(array_)) {}

// Fragments go with the document that made them, so pointers into a fragment end here too.
QOP_XML::~QOP_XML() {
  delete arrayCursor_;
  delete elements_;
  delete fragments_;
  delete array_;
  std::free(documentTag_);
  std::free(extractBuffer_);
  std::free(errorText_);
}

// A null text clears the last error. The old text is freed before the new one is copied, so text
// must not point into errorText_.
void QOP_XML::setError(const char* text) {
  RAS1_DECLARE("QCL");
  std::free(errorText_);
  errorText_ = text != nullptr ? dupString(text, 0) : nullptr;
  if (text != nullptr) RAS1_TRACE(RAS1_ERROR, "%s", text);
}

void QOP_XML::setDocumentTag(const char* tag) {
  std::free(documentTag_);
  documentTag_ = dupString(tag, 0);
}

// The first call is not final unless the text is empty. That leaves room to find an element still
// open and name it in the error, before the final call would report it in the parser's own words.
int QOP_XML::parseMessage(const char* text, int length) {
  if (text == nullptr || length < 0) return QOP_XML_PARSE_FAILED;
  Parser parser(this);
  if (parser.get() == nullptr) return QOP_XML_NO_STORAGE;
  auto* buffer = static_cast<char*>(XML1_GetBuffer(parser.get(), length + 1));
  if (buffer == nullptr) return QOP_XML_NO_STORAGE;
  std::memcpy(buffer, text, static_cast<size_t>(length));
  buffer[length] = '\0';
  // withinLimits stops the parse through this pointer. It is cleared before the function returns,
  // since the local parser is freed then.
  parser_ = parser.get();
  refused_ = false;
  bool parsed = XML1_ParseBuffer(parser.get(), length, length == 0) == XML_STATUS_OK;
  flushText(false);
  if (refused_) {
    parser_ = nullptr;
    return QOP_XML_PARSE_FAILED;  // the error text names the limit
  }
  if (parsed && current_ != nullptr) {
    parser_ = nullptr;
    char message[300];
    // The fixed words and closing quote take 29 characters, so a tag cut at 256 fits the 300 bytes
    // with its terminator.
    std::snprintf(message, sizeof message, "no ending tag for tag name \"%.256s\"",
                  current_->getTagname() != nullptr ? current_->getTagname() : "");
    setError(message);
    return QOP_XML_PARSE_FAILED;
  }
  // The text is whole: what a parse that is not final holds back (trailing markup after
  // the root) must be judged too.
  if (parsed && length != 0) parsed = XML1_Parse(parser.get(), nullptr, 0, 1) == XML_STATUS_OK;
  parser_ = nullptr;
  if (refused_) return QOP_XML_PARSE_FAILED;
  if (!parsed) {
    const XML_LChar* reason = XML1_ErrorString(XML1_GetErrorCode(parser.get()));
    if (reason == nullptr) {
      setError(nullptr);
    } else {
      char message[400];
      // Position first, as line:column, then the parser's reason.
      std::snprintf(message, sizeof message, "%lu:%lu: %s\n",
                    static_cast<unsigned long>(XML1_GetCurrentLineNumber(parser.get())),
                    static_cast<unsigned long>(XML1_GetCurrentColumnNumber(parser.get())), reason);
      setError(message);
    }
    return QOP_XML_PARSE_FAILED;
  }
  return QOP_XML_OK;
}

void QOP_XML::startElement(const char* tag, const char** attributes) {
  // Text before a child belongs to the element still open, so it is delivered before the child
  // becomes the newest element.
  flushText(false);
  if (!withinLimits()) return;
  adopt(new QOP_DOMNode(tag, attributes));
}

// Checked before an element is made: the parse stops at the first one too many.
bool QOP_XML::withinLimits() {
  if (refused_) return false;
  const char* message = nullptr;
  // depth_ counts the open elements: with a limit of 3, a fourth start tag inside three open ones
  // is refused. made_ does not go down when elements close.
  if (depth_ >= limits_.depth)
    message = "elements nested too deeply";
  else if (made_ >= limits_.elements)
    message = "too many elements";
  else
    return true;
  // Callbacks can still arrive after the parser is told to stop; refused_ makes the handlers
  // ignore them.
  refused_ = true;
  setError(message);
  if (parser_ != nullptr) XML1_StopParser(parser_, XML_FALSE);
  return false;
}

// The text since the last tag, to its element: whole when it was all of a childless
// element's content, else only when it is more than blanks and line ends between tags.
void QOP_XML::flushText(bool wholeContent) {
  if (pendingOwner_ != nullptr && !pendingText_.empty() &&
      (wholeContent || !OnlyWhiteSpace(pendingText_)))
    pendingOwner_->setValue(pendingText_.data(), static_cast<int>(pendingText_.size()));
  pendingText_.clear();
  pendingOwner_ = nullptr;
}

// A started element: the innermost open one, and the one character data goes to.
bool QOP_XML::adopt(QOP_DOMNode* element) {
  if (documentTag_ == nullptr) setDocumentTag(element->getTagname());
  // From a successful append on, the list owns the element; before that it must be deleted here.
  if (elements_->AppendEntry(element) != 0) {
    delete element;
    return false;
  }
  lastCreated_ = element;
  ++made_;
  ++depth_;
  if (root_ == nullptr) root_ = element;
  if (current_ != nullptr) {
    current_->addChild(element);
    element->setParent(current_);
  }
  current_ = element;
  return true;
}

// The blank in <a> </a> is kept as the value of a. In <a> <b/> </a> both blanks are dropped: the
// first when b starts, the second because it is held for b while a is ending.
void QOP_XML::endElement() {
  if (refused_) return;
  // Text held for the element now ending came before any child of it was made.
  flushText(pendingOwner_ != nullptr && pendingOwner_ == current_);
  if (current_ != nullptr) {
    current_ = current_->getParentNode();
    --depth_;
  }
}

// Text that follows a child's end tag goes to that child: it was the last one made.
void QOP_XML::characterData(const char* text, int length) {
  // The parser may deliver one run of text in several pieces, so they are gathered here and handed
  // over as a whole by flushText.
  if (refused_ || lastCreated_ == nullptr || text == nullptr || length <= 0) return;
  if (pendingOwner_ != lastCreated_) {
    flushText(false);
    pendingOwner_ = lastCreated_;
  }
  pendingText_.append(text, static_cast<size_t>(length));
}

// Takes the first element in document order with the tag and the wanted parent. A null value
// pointer asks for presence alone; otherwise a match without text ends the search as not found and
// leaves the cursor where it was. A null parent fits the root, and kAnyParent switches the parent
// test off.
int QOP_XML::getElementValue(const char* tag, char** value, uint32_t* valueLength, char** foundTag,
                             QOP_DOMNode* parent) {
  if (tag == nullptr) return QOP_XML_NOT_FOUND;
  LinkedListIter each(elements_);
  while (auto* element = static_cast<QOP_DOMNode*>(each.Next())) {
    if (parent != kAnyParent && element->getParentNode() != parent) continue;
    if (element->getTagname() == nullptr || std::strcmp(element->getTagname(), tag) != 0) continue;
    if (foundTag != nullptr) *foundTag = element->getTagname();
    if (value == nullptr) {
      cursor_ = element;
      return QOP_XML_OK;
    }
    if (element->getValue() == nullptr || element->getValueLength() == 0) return QOP_XML_NOT_FOUND;
    cursor_ = element;
    *value = element->getValue();
    if (valueLength != nullptr) *valueLength = element->getValueLength();
    return QOP_XML_OK;
  }
  return QOP_XML_NOT_FOUND;
}

int QOP_XML::getCurrentValue(char** value, uint32_t* valueLength) {
  if (cursor_ == nullptr || cursor_->getValue() == nullptr || cursor_->getValueLength() == 0)
    return QOP_XML_NOT_FOUND;
  if (value != nullptr) *value = cursor_->getValue();
  if (valueLength != nullptr) *valueLength = cursor_->getValueLength();
  return QOP_XML_OK;
}

int QOP_XML::getElementPresent(const char* tag) {
  return getElementValue(tag, nullptr, nullptr, nullptr);
}

// Success moves the cursor down to the child found, so a second call searches below that child and
// not beside it.
int QOP_XML::getChildElementPresent(const char* tag) {
  if (cursor_ == nullptr || tag == nullptr) return QOP_XML_NOT_FOUND;
  return getElementValue(tag, nullptr, nullptr, nullptr, cursor_);
}

int QOP_XML::getAttribute(const char* name, char** value) {
  return cursor_ != nullptr ? cursor_->getAttribute(name, value) : QOP_XML_NOT_FOUND;
}

// Rewinds the attribute walk of the cursor's element; getNextAttribute then delivers from the
// first one.
int QOP_XML::getAttributeList() {
  if (cursor_ == nullptr) return QOP_XML_NOT_FOUND;
  cursor_->resetAttributes();
  return cursor_->getAttributeCount() != 0 ? QOP_XML_OK : QOP_XML_NOT_FOUND;
}

int QOP_XML::getNextAttribute(char** name, char** value) {
  return cursor_ != nullptr ? cursor_->getNextAttribute(name, value) : QOP_XML_NOT_FOUND;
}

// The array: the parent's children of that tag, in order (the parent null: the root, when
// it has the tag); the cursor on the first.
int QOP_XML::fillArray(QOP_DOMNode* parent, const char* tag, int32_t* count) {
  // The iterator stands on array_, so it goes before the list is emptied and is made anew once the
  // list is filled.
  delete arrayCursor_;
  arrayCursor_ = nullptr;
  array_->Clear();
  arrayCount_ = 0;
  arrayParent_ = parent;
  auto take = [&](QOP_DOMNode* element) {
    if (element->getTagname() != nullptr && std::strcmp(element->getTagname(), tag) == 0 &&
        array_->AppendEntry(element) == 0)
      ++arrayCount_;
  };
  if (parent == nullptr) {
    if (root_ != nullptr) take(root_);
  } else {
    LinkedListIter each(elements_);  // start-tag order is the children's order
    while (auto* element = static_cast<QOP_DOMNode*>(each.Next())) {
      if (element->getParentNode() == parent) take(element);
    }
  }
  arrayCursor_ = new LinkedListIter(array_);
  // With no entry the cursor becomes null, and the calls that need one report not found until it
  // is set again.
  cursor_ = static_cast<QOP_DOMNode*>(arrayCursor_->Next());
  if (count != nullptr) *count = arrayCount_;
  return QOP_XML_OK;
}

int QOP_XML::getArray(const char* tag, int32_t* count) {
  if (count != nullptr) *count = 0;
  if (tag == nullptr) return QOP_XML_NOT_FOUND;
  LinkedListIter each(elements_);
  while (auto* element = static_cast<QOP_DOMNode*>(each.Next())) {
    // The first element found decides the parent, and the array holds its siblings alone. In
    // <r><a><x/><x/></a><b><x/></b></r>, asking for x gives a count of 2.
    if (element->getTagname() != nullptr && std::strcmp(element->getTagname(), tag) == 0)
      return fillArray(element->getParentNode(), tag, count);
  }
  return QOP_XML_NOT_FOUND;
}

int QOP_XML::getArrayImmediate(const char* tag, int32_t* count, QOP_DOMNode* parent) {
  if (count != nullptr) *count = 0;
  // Without a parent the search is made below the cursor, which fillArray then moves to the first
  // entry.
  if (parent == nullptr) parent = cursor_;
  if (tag == nullptr || parent == nullptr) return QOP_XML_NOT_FOUND;
  fillArray(parent, tag, count);
  return arrayCount_ != 0 ? QOP_XML_OK : QOP_XML_NOT_FOUND;
}

// fillArray has already put the cursor on the first entry, so the first call here gives the
// second. Past the end the cursor is null.
int QOP_XML::nextNode() {
  cursor_ = arrayCursor_ != nullptr ? static_cast<QOP_DOMNode*>(arrayCursor_->Next()) : nullptr;
  return cursor_ != nullptr ? QOP_XML_OK : QOP_XML_NOT_FOUND;
}

int QOP_XML::getNodeValue(QOP_DOMNode* element, char** value, uint32_t* valueLength) {
  if (element == nullptr || element->getValue() == nullptr || element->getValueLength() == 0)
    return QOP_XML_NOT_FOUND;
  if (value != nullptr) *value = element->getValue();
  if (valueLength != nullptr) *valueLength = element->getValueLength();
  return QOP_XML_OK;
}

int QOP_XML::getNodeTagname(char** tag) {
  if (cursor_ == nullptr) return QOP_XML_NOT_FOUND;
  if (tag != nullptr) *tag = cursor_->getTagname();
  return QOP_XML_OK;
}

// Without a cursor the walk begins at the root, which has no siblings, so the next getNextChild
// ends it. An element without children returns null but keeps the cursor.
QOP_DOMNode* QOP_XML::getFirstChild() {
  if (cursor_ == nullptr) {
    childWalkParent_ = nullptr;
    cursor_ = root_;
    return root_;
  }
  childWalkParent_ = cursor_;
  QOP_DOMNode* first = cursor_->getFirstChild();
  if (first != nullptr) cursor_ = first;
  return first;
}

// Goes on from the parent noted by getFirstChild, not from the cursor. At the end the cursor is
// null, and a further getFirstChild starts at the root again.
QOP_DOMNode* QOP_XML::getNextChild() {
  cursor_ = childWalkParent_ != nullptr ? childWalkParent_->getNextChild() : nullptr;
  return cursor_;
}

// Unlike getNextChild, this steps the child walk of the cursor's own element and goes down a
// level. The cursor stays when no child is left.
int QOP_XML::getChild() {
  if (cursor_ == nullptr) return QOP_XML_NO_STORAGE;
  QOP_DOMNode* child = cursor_->getNextChild();
  if (child == nullptr) return QOP_XML_NO_STORAGE;
  cursor_ = child;
  return QOP_XML_OK;
}

int QOP_XML::getParent() {
  if (cursor_ == nullptr || cursor_->getParentNode() == nullptr) return QOP_XML_NO_PARENT;
  cursor_ = cursor_->getParentNode();
  return QOP_XML_OK;
}

int initializeXML() { return 0; }
int terminateXML() { return 0; }
