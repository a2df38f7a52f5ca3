// XML1_* over expat.
#include "qfn/xml1.h"

extern "C" {

// Forwards each XML1 call to its expat counterpart with the same arguments and returns expat's
// result unchanged, under C linkage. No state is held here; it all lives in the parser handle. A
// caller creates a parser, sets user data and handlers, feeds it text and finally frees it.
XML1_Parser XML1_ParserCreate(const XML_Char* encoding) { return XML_ParserCreate(encoding); }
// Expat joins namespace URI and local name with the separator: with '|', item in urn:a reaches the
// handlers as urn:a|item.
XML1_Parser XML1_ParserCreateNS(const XML_Char* encoding, XML_Char separator) {
  return XML_ParserCreateNS(encoding, separator);
}
void XML1_ParserFree(XML1_Parser parser) { XML_ParserFree(parser); }
void XML1_SetUserData(XML1_Parser parser, void* userData) { XML_SetUserData(parser, userData); }
void XML1_SetReturnNSTriplet(XML1_Parser parser, int doNamespaceTriplet) {
  XML_SetReturnNSTriplet(parser, doNamespaceTriplet);
}
void XML1_SetElementHandler(XML1_Parser parser, XML_StartElementHandler start,
                            XML_EndElementHandler end) {
  XML_SetElementHandler(parser, start, end);
}
// Expat may deliver one run of text in several calls, and the text is not null-terminated, so
// handlers must use the length and accumulate.
void XML1_SetCharacterDataHandler(XML1_Parser parser, XML_CharacterDataHandler handler) {
  XML_SetCharacterDataHandler(parser, handler);
}
void XML1_SetCommentHandler(XML1_Parser parser, XML_CommentHandler handler) {
  XML_SetCommentHandler(parser, handler);
}
void XML1_SetProcessingInstructionHandler(XML1_Parser parser,
                                          XML_ProcessingInstructionHandler handler) {
  XML_SetProcessingInstructionHandler(parser, handler);
}
void XML1_SetDefaultHandler(XML1_Parser parser, XML_DefaultHandler handler) {
  XML_SetDefaultHandler(parser, handler);
}
// A document can be fed in pieces; isFinal must be nonzero on the last one, which may have length
// 0.
enum XML_Status XML1_Parse(XML1_Parser parser, const char* text, int length, int isFinal) {
  return XML_Parse(parser, text, length, isFinal);
}
// Returns null on failure. Fill the buffer, then pass XML1_ParseBuffer the count of bytes actually
// written, at most the length asked for here.
void* XML1_GetBuffer(XML1_Parser parser, int length) { return XML_GetBuffer(parser, length); }
enum XML_Status XML1_ParseBuffer(XML1_Parser parser, int length, int isFinal) {
  return XML_ParseBuffer(parser, length, isFinal);
}
enum XML_Status XML1_StopParser(XML1_Parser parser, XML_Bool resumable) {
  return XML_StopParser(parser, resumable);
}
enum XML_Error XML1_GetErrorCode(XML1_Parser parser) { return XML_GetErrorCode(parser); }
const XML_LChar* XML1_ErrorString(enum XML_Error code) { return XML_ErrorString(code); }
XML_Size XML1_GetCurrentLineNumber(XML1_Parser parser) { return XML_GetCurrentLineNumber(parser); }
XML_Size XML1_GetCurrentColumnNumber(XML1_Parser parser) {
  return XML_GetCurrentColumnNumber(parser);
}
XML_Index XML1_GetCurrentByteIndex(XML1_Parser parser) { return XML_GetCurrentByteIndex(parser); }

}  // extern "C"
