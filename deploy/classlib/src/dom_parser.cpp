// QPL::DOMParser: the tree built from the XML parser's callbacks. Each open element keeps
// its own character data, so an element's text is exactly the text between its own tags
// outside its children (<a>x<b>y</b>z</a>: b "y", a "xz").
#include <cstdio>
#include <cstring>

#include "qpl/dom.h"

namespace QPL {

DOMParser::DOMParser(const char* text) : text_(text ? text : ""), parser_(XML1_ParserCreate(nullptr)) {
  XML1_SetElementHandler(parser_, reinterpret_cast<XML_StartElementHandler>(startXMLElement),
                         reinterpret_cast<XML_EndElementHandler>(endXMLElement));
  XML1_SetCharacterDataHandler(parser_, reinterpret_cast<XML_CharacterDataHandler>(charDataHandler));
  XML1_SetUserData(parser_, this);
}

DOMParser::~DOMParser() { XML1_ParserFree(parser_); }

bool DOMParser::parse() {
  int length = static_cast<int>(text_.size());
  XML_Status status;
  if (length == 0) {
    status = XML1_Parse(parser_, "", 0, 1);  // no buffer to fill: an empty final piece
  } else {
    void* buffer = XML1_GetBuffer(parser_, length);
    if (!buffer) {
      setErrorMessage();
      return false;
    }
    std::memcpy(buffer, text_.data(), text_.size());
    status = XML1_ParseBuffer(parser_, length, 1);
  }
  if (status != XML_STATUS_OK) {
    setErrorMessage();
    return false;
  }
  if (current_) {
    error_ = "incomplete xml";
    return false;
  }
  return document_ != nullptr;
}

void DOMParser::setErrorMessage() {
  XML_Error code = XML1_GetErrorCode(parser_);
  const char* text = XML1_ErrorString(code);
  char message[512];
  if (text)
    std::snprintf(message, sizeof message, "%lu:%lu: %s\n",
                  static_cast<unsigned long>(XML1_GetCurrentLineNumber(parser_)),
                  static_cast<unsigned long>(XML1_GetCurrentColumnNumber(parser_)), text);
  else
    std::snprintf(message, sizeof message, "Unknown error code: %d", static_cast<int>(code));
  error_ = message;
}

void DOMParser::startXMLElement(void* user, const char* name, const char** attributes) {
  auto* self = static_cast<DOMParser*>(user);
  auto element = std::make_unique<DOMElement>(name);
  for (const char** pair = attributes; pair && pair[0]; pair += 2) element->setAttribute(pair[0], pair[1]);
  DOMElement* opened = element.get();
  if (!self->document_)
    self->document_ = std::move(element);
  else if (self->current_)
    self->current_->addChild(element.release());
  else
    return;  // a second root cannot happen: the XML parser refuses it first
  self->current_ = opened;
  self->texts_.emplace_back();
}

void DOMParser::endXMLElement(void* user, const char*) {
  auto* self = static_cast<DOMParser*>(user);
  if (!self->current_ || self->texts_.empty()) return;
  self->current_->setElementText(self->texts_.back().c_str());
  self->texts_.pop_back();
  self->current_ = const_cast<DOMElement*>(self->current_->getParent());
}

void DOMParser::charDataHandler(void* user, const char* data, int length) {
  auto* self = static_cast<DOMParser*>(user);
  if (!self->texts_.empty() && length > 0) self->texts_.back().append(data, static_cast<size_t>(length));
}

}  // namespace QPL
