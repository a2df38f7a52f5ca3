// Writing an element back as XML text, and copying a subtree into a fragment document.
#include <cstdlib>
#include <cstring>
#include <string>

#include "qclcore/xml_attribute.h"
#include "qclcore/xml_document.h"
#include "qfn/xml_text.h"

namespace {

// Values and attribute values as character references, so that the text parses back to
// the same tree.
void Write(std::string& out, QOP_DOMNode* element) {
  const char* tag = element->getTagname() != nullptr ? element->getTagname() : "";
  out += '<';
  out += tag;
  for (const auto& attribute : element->getAttributes()) {
    out += ' ';
    out += attribute->getName() != nullptr ? attribute->getName() : "";
    out += "=\"";
    qfn::AppendXmlEscaped(out, attribute->getValue() != nullptr ? attribute->getValue() : "",
                          qfn::kXmlQuote | qfn::kXmlControls);
    out += '"';
  }
  out += '>';
  if (element->getValue() != nullptr)
    qfn::AppendXmlEscaped(out, std::string_view(element->getValue(), element->getValueLength()), 0);
  // The walk position is kept in the element itself: the recursion uses the child's, but a
  // caller's own walk over this element's children is disturbed.
  for (QOP_DOMNode* child = element->getFirstChild(); child != nullptr;
       child = element->getNextChild())
    Write(out, child);
  out += "</";
  out += tag;
  out += '>';
}

}  // namespace

// The text belongs to the document and lasts until the next successful extraction or the
// document's end; the caller must not free it.
int QOP_XML::extractMessage(QOP_DOMNode* element, char** text, uint32_t* length) {
  if (element == nullptr) return QOP_XML_NOT_FOUND;
  std::string out;
  Write(out, element);
  auto* buffer = static_cast<char*>(std::malloc(out.size() + 1));
  if (buffer == nullptr) return QOP_XML_NO_STORAGE;
  std::memcpy(buffer, out.c_str(), out.size() + 1);
  // The old buffer goes after the new one exists, so a failed allocation leaves the earlier text
  // valid.
  std::free(extractBuffer_);
  extractBuffer_ = buffer;
  if (text != nullptr) *text = extractBuffer_;
  if (length != nullptr) *length = static_cast<uint32_t>(out.size());
  return QOP_XML_OK;
}

int QOP_XML::getFirstChildText(char** text, uint32_t* length) {
  if (cursor_ == nullptr) return QOP_XML_NOT_FOUND;
  QOP_DOMNode* first = cursor_->getFirstChild();
  if (first == nullptr) return QOP_XML_NOT_FOUND;
  // The cursor moves to the child before the text is made and stays there even if that fails.
  cursor_ = first;
  return extractMessage(first, text, length);
}

void QOP_XML::copySubtree(QOP_DOMNode* element) {
  auto* copy = new QOP_DOMNode(element->getTagname(), element->getAttributes());
  // adopt makes the copy the current element, so copies of its children attach below it; the
  // endElement at the bottom steps back to the parent.
  if (!adopt(copy)) return;
  if (element->getValue() != nullptr)
    copy->setValue(element->getValue(), static_cast<int>(element->getValueLength()));
  for (QOP_DOMNode* child = element->getFirstChild(); child != nullptr;
       child = element->getNextChild())
    copySubtree(child);
  endElement();
}

// A null element means the one under the cursor. The fragment is owned by this document and freed
// with it, so the caller must not delete it.
QOP_XML* QOP_XML::createFragment(QOP_DOMNode* element) {
  if (element == nullptr) element = cursor_;
  if (element == nullptr) return nullptr;
  auto* fragment = new QOP_XML;
  if (fragments_->AppendEntry(fragment) != 0) {
    delete fragment;
    return nullptr;
  }
  fragment->copySubtree(element);
  return fragment;
}
