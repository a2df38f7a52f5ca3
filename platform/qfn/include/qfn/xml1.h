// XML parsing: the expat functions under the XML1_ names, with expat's types.
#pragma once

#include <expat.h>

typedef XML_Parser XML1_Parser;

extern "C" {

XML1_Parser XML1_ParserCreate(const XML_Char* encoding);
XML1_Parser XML1_ParserCreateNS(const XML_Char* encoding, XML_Char separator);
void XML1_ParserFree(XML1_Parser parser);
void XML1_SetUserData(XML1_Parser parser, void* userData);
void XML1_SetReturnNSTriplet(XML1_Parser parser, int doNamespaceTriplet);
void XML1_SetElementHandler(XML1_Parser parser, XML_StartElementHandler start,
                            XML_EndElementHandler end);
void XML1_SetCharacterDataHandler(XML1_Parser parser, XML_CharacterDataHandler handler);
void XML1_SetCommentHandler(XML1_Parser parser, XML_CommentHandler handler);
void XML1_SetProcessingInstructionHandler(XML1_Parser parser,
                                          XML_ProcessingInstructionHandler handler);
// Everything no other handler takes goes to handler; entities declared in the document's
// DTD are then passed on as they stand, never expanded.
void XML1_SetDefaultHandler(XML1_Parser parser, XML_DefaultHandler handler);
enum XML_Status XML1_Parse(XML1_Parser parser, const char* text, int length, int isFinal);
void* XML1_GetBuffer(XML1_Parser parser, int length);
enum XML_Status XML1_ParseBuffer(XML1_Parser parser, int length, int isFinal);
// From inside a handler: the parse ends, failing with XML_ERROR_ABORTED.
enum XML_Status XML1_StopParser(XML1_Parser parser, XML_Bool resumable);
enum XML_Error XML1_GetErrorCode(XML1_Parser parser);
const XML_LChar* XML1_ErrorString(enum XML_Error code);
XML_Size XML1_GetCurrentLineNumber(XML1_Parser parser);
XML_Size XML1_GetCurrentColumnNumber(XML1_Parser parser);
XML_Index XML1_GetCurrentByteIndex(XML1_Parser parser);

}  // extern "C"
