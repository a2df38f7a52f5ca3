// The DOM classes: attributes, node lists and elements.
#include "qpl/dom.h"

#include <cstring>
#include <string>

#include "direct_utf8.h"
#include "icu_calls.h"

namespace QPL {
namespace {

// A new UTF-16 array from UTF-8 text (malformed sequences become U+FFFD, as ICU reads
// them); null for null.
char16_t* FromUtf8(const char* text) {
  // Null gives null, while an empty string gives an array that holds just the terminator, so a
  // caller can still tell the two apart.
  if (!text) return nullptr;
  int32_t length = static_cast<int32_t>(std::strlen(text));
  // One unit per byte is enough, since UTF-8 never needs more UTF-16 units than it has bytes: a
  // three-byte sequence becomes one unit, a four-byte one a surrogate pair. The extra unit is for
  // the terminator.
  char16_t* units = new char16_t[static_cast<size_t>(length) + 1];
  std::u16string direct;
  int32_t written = 0;
  // Tried first, so that well-formed text never causes the ICU module to be loaded.
  if (detail::DirectUtf8ToUnits(text, static_cast<size_t>(length), direct)) {
    std::memcpy(units, direct.data(), direct.size() * sizeof(char16_t));
    written = static_cast<int32_t>(direct.size());
  } else if (const detail::IcuCalls* icu = detail::Icu()) {
    written = icu->fromUtf8WithSubstitutes(units, length + 1, text, length);
    // A failed conversion gives empty text rather than null; so does a module that cannot be
    // loaded, as written then keeps its 0.
    if (written < 0) written = 0;
  }
  units[written] = 0;
  return units;
}

char16_t* Copy(const char16_t* text) { return text ? String::copyUnicodeString(text) : nullptr; }

void AppendUnits(String& out, const char16_t* text) {
  if (text) out.append(String(text));
}

// The tag index holds its lists as void pointers. The cast back is what makes the list's
// destructor run.
void DeleteList(void* list) { delete static_cast<DOMNodeList*>(list); }

}  // namespace

DOMNode::~DOMNode() = default;
void DOMNode::dump(String&) const {}

// ---- DOMAttr ----------------------------------------------------------------------------

DOMAttr::DOMAttr(const char* name, const char* value) : name_(FromUtf8(name)), value_(FromUtf8(value)) {}
DOMAttr::DOMAttr(const char16_t* name, const char16_t* value) : name_(Copy(name)), value_(Copy(value)) {}
// Each attribute owns its two arrays, so a copy duplicates them; shared pointers would be released
// twice by the destructors.
DOMAttr::DOMAttr(const DOMAttr& other) : DOMNode(other), name_(Copy(other.name_)), value_(Copy(other.value_)) {}

DOMAttr::~DOMAttr() {
  String::releaseUnicodeString(name_);
  String::releaseUnicodeString(value_);
}

// Writes a name id with the value 7 as id="7". A null name or value adds nothing, but the equals
// sign and quotes still appear.
void DOMAttr::dump(String& out) const {
  AppendUnits(out, name_);
  out.append(u'=').append(u'"');
  AppendUnits(out, value_);
  out.append(u'"');
}

// ---- DOMNodeList ------------------------------------------------------------------------

DOMNodeList::~DOMNodeList() {
  // A non-owning list, such as getElementsByTagName builds, only refers to nodes that belong to
  // the tree.
  if (owning_)
    for (DOMNode* node : nodes_) delete node;
}

void DOMNodeList::append(DOMNode* node) {
  if (node) nodes_.push_back(node);
}

// ---- DOMElement -------------------------------------------------------------------------

DOMElement::DOMElement(const char* tag) : tag_(FromUtf8(tag)) {
  tag_index_.setFreeValueFunc(DeleteList);
  tag_index_.setAutoDeleteValues(true);
}

// The unnamed bool is not read; it only selects this overload, to which the copy constructor
// delegates.
DOMElement::DOMElement(const char16_t* tag, bool) : tag_(Copy(tag)) {
  tag_index_.setFreeValueFunc(DeleteList);
  tag_index_.setAutoDeleteValues(true);
}

// Carries over the tag and the text alone: attributes, children and the parent link are not
// copied.
DOMElement::DOMElement(const DOMElement& other) : DOMElement(other.tag_, true) { text_ = Copy(other.text_); }

DOMElement::~DOMElement() {
  String::releaseUnicodeString(tag_);
  String::releaseUnicodeString(text_);
}

// A repeated name is appended as well, and getAttribute then returns the value set first.
void DOMElement::setAttribute(const char* name, const char* value) {
  if (name && value) attributes_.append(new DOMAttr(name, value));
}

const char16_t* DOMElement::getAttribute(const char* name) const {
  if (!name) return nullptr;
  std::unique_ptr<char16_t[]> wide(FromUtf8(name));
  return getAttribute(wide.get());
}

// The result points into the attribute and is not the caller's to free.
const char16_t* DOMElement::getAttribute(const char16_t* name) const {
  if (!name) return nullptr;
  for (unsigned int i = 0; i < attributes_.getLength(); ++i) {
    auto* attribute = static_cast<const DOMAttr*>(attributes_.item(i));
    if (attribute->getName() && String::compare(attribute->getName(), name) == 0) return attribute->getValue();
  }
  return nullptr;
}

void DOMElement::setElementText(const char16_t* text) {
  // Copied before the old text is released, so that passing the element's own current text still
  // works.
  char16_t* copy = Copy(text);
  String::releaseUnicodeString(text_);
  text_ = copy;
}

void DOMElement::setElementText(const char* text) {
  char16_t* converted = FromUtf8(text);
  String::releaseUnicodeString(text_);
  text_ = converted;
}

void DOMElement::addChild(DOMElement* child) {
  if (!child) return;
  // The parser follows this link back to the enclosing element when the child's end tag arrives.
  child->parent_ = this;
  children_.append(child);
  // Clearing the index also deletes the lists in it, so a pointer obtained earlier from
  // getElementsByTagName must not be used after a child is added.
  tag_index_.removeAll();  // cached tag lists would miss the new child
}

// Looks at direct children only, not at deeper descendants. No match gives an empty list, which is
// cached like any other; null comes back only for a null tag.
const DOMNodeList* DOMElement::getElementsByTagName(const char16_t* tag) const {
  if (!tag) return nullptr;
  String key(tag);
  void* cached = nullptr;
  if (tag_index_.get(key, &cached)) return static_cast<const DOMNodeList*>(cached);
  auto* list = new DOMNodeList(false);
  // The index owns the list from here on. It can be filled afterwards because the index holds the
  // same pointer.
  tag_index_.put(key, list);
  for (unsigned int i = 0; i < children_.getLength(); ++i) {
    auto* child = static_cast<DOMElement*>(children_.item(i));
    if (String::compare(child->tag_, tag) == 0) list->append(child);
  }
  return list;
}

const DOMNodeList* DOMElement::getElementsByTagName(const char* tag) const {
  if (!tag) return nullptr;
  std::unique_ptr<char16_t[]> wide(FromUtf8(tag));
  return getElementsByTagName(wide.get());
}

void DOMElement::dump(String& out) const { dump(String(), out); }

// Writes the tag, attributes and children, but not the element's text.
void DOMElement::dump(const String& indent, String& out) const {
  out.append(indent).append(u'<');
  AppendUnits(out, tag_);
  out.append(u' ');
  for (unsigned int i = 0; i < attributes_.getLength(); ++i) {
    static_cast<const DOMAttr*>(attributes_.item(i))->dump(out);
    out.append(u' ');
  }
  out.append(u'>').append(u'\n');
  // Children are indented one tab deeper than this element; its own closing tag goes back to the
  // indent passed in.
  String deeper(indent);
  deeper.append(u'\t');
  for (unsigned int i = 0; i < children_.getLength(); ++i) {
    static_cast<const DOMElement*>(children_.item(i))->dump(deeper, out);
    out.append(u'\n');
  }
  out.append(indent).append(u'<').append(u'/');
  AppendUnits(out, tag_);
  out.append(u'>');
}

}  // namespace QPL
