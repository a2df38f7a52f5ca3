/*
 * Runs a document through a streaming parser that builds no model, to learn whether the model
 * would be too deep, too large or of too many elements. WithinBounds feeds the text; the handlers
 * add to one Scan on its stack, and a bound passed stops the parser and becomes the message. Only
 * the bounds are judged: malformed text ends the scan and still counts as within them.
 */
#include "qsoap/document_bounds.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "qfn/xml1.h"
#include "qsoap/engine_settings.h"

namespace wsql {

namespace {

struct Scan {
  XML1_Parser parser;
  DocumentBounds bounds;
  uint32_t depth = 0;
  uint32_t elements = 0;
  uint64_t bytes = 0;             // of the model so far
  const char* refused = nullptr;  // the bound passed, once one is
};

void Refuse(Scan* scan, const char* why) {
  // Set for WithinBounds, since the parser's error status alone would not tell a passed bound from
  // a syntax error.
  scan->refused = why;
  XML1_StopParser(scan->parser, XML_FALSE);
}

void XMLCALL OnStart(void* data, const XML_Char* tag, const XML_Char** attributes) {
  auto* scan = static_cast<Scan*>(data);
  ++scan->elements;
  ++scan->depth;
  // An estimate: the tag "row" counts kModelElementBytes + 3, the attribute id="7"
  // kModelAttributeBytes + 2 + 1.
  scan->bytes += kModelElementBytes + std::strlen(tag);
  for (int i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    scan->bytes +=
        kModelAttributeBytes + std::strlen(attributes[i]) + std::strlen(attributes[i + 1]);
  // Reaching a bound is allowed: with maxDepth 3 the fourth nested element is refused.
  if (scan->depth > scan->bounds.maxDepth)
    Refuse(scan, "elements nested too deeply");
  else if (scan->elements > scan->bounds.maxElements)
    Refuse(scan, "too many elements");
  else if (scan->bytes > scan->bounds.maxBytes)
    Refuse(scan, "document model too large");
}

void XMLCALL OnEnd(void* data, const XML_Char*) { --static_cast<Scan*>(data)->depth; }

void XMLCALL OnText(void* data, const XML_Char*, int length) {
  auto* scan = static_cast<Scan*>(data);
  // Handlers may still be called after a stop; the first reason must stand.
  if (scan->refused != nullptr || length <= 0) return;
  scan->bytes += static_cast<uint64_t>(length);
  if (scan->bytes > scan->bounds.maxBytes) Refuse(scan, "document model too large");
}

struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML1_ParserFree(parser); }
};

}  // namespace

DocumentBounds RequestDocumentBounds() {
  static const DocumentBounds bounds{
      static_cast<uint32_t>(qfn::ReadSetting(kMaxDepthSetting)),
      static_cast<uint32_t>(qfn::ReadSetting(kMaxElementsSetting)),
      static_cast<uint64_t>(qfn::ReadSetting(kMaxModelBytesSetting))};
  return bounds;
}

bool WithinBounds(const char* text, uint32_t length, const DocumentBounds& bounds,
                  std::string* why) {
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML1_ParserCreate(nullptr));
  if (parser == nullptr) return true;  // the document's own parse meets the same shortage
  Scan scan{parser.get(), bounds};
  XML1_SetUserData(parser.get(), &scan);
  XML1_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML1_SetCharacterDataHandler(parser.get(), OnText);
  // In pieces, so that the parser copies no more than one of them at a time.
  constexpr uint32_t kPiece = 64 * 1024;
  // 150000 bytes go as 65536, 65536 and 18928, the last one final; an empty text is one final
  // piece of 0.
  for (uint32_t at = 0; scan.refused == nullptr;) {
    const uint32_t piece = length - at < kPiece ? length - at : kPiece;
    const bool final = at + piece == length;
    if (XML1_Parse(parser.get(), text + at, static_cast<int>(piece), final ? 1 : 0) !=
            XML_STATUS_OK ||
        final)
      break;
    at += piece;
  }
  if (scan.refused == nullptr) return true;
  char message[160];
  std::snprintf(message, sizeof message, "%lu:%lu: %s\n",
                static_cast<unsigned long>(XML1_GetCurrentLineNumber(parser.get())),
                static_cast<unsigned long>(XML1_GetCurrentColumnNumber(parser.get())),
                scan.refused);
  *why = message;
  return false;
}

}  // namespace wsql
