// Collecting the element and attribute names and values of XML data into a fixed array
// of slots, through the parser's callbacks; and saving and restoring the slots around a
// parser replacement.
#pragma once

#include <cstdint>

#include "qfn/xml1.h"

enum { QAV_XML_SLOTS = 256, QAV_XML_ELEMENT_SIZE = 200, QAV_XML_TEXT_STORE = 8192 };

// A name ("name:depth:count") and, once set, a value: in the area's text store while it
// has room, else each in storage of its own. QAV0_FreeXMLattrs releases both kinds, and a
// text that a caller places in a slot itself is storage of its own (QAV0_GetStorage).
struct QAV_XMLattr {
  char* name;
  char* value;
};

struct QAV_XMLparseWorkArea {
  XML1_Parser parser;
  QAV_XMLattr attrArray[QAV_XML_SLOTS];  // used from the front; an empty name ends them
  char CurrentElement[QAV_XML_ELEMENT_SIZE];
  int32_t depth;
  int32_t XMLcurrentElementCount;
  int16_t XMLparseErrorCount;  // the owner's
  int16_t currentIndex;        // the slot of the last name, -1 for none
  int16_t appendMode;          // the owner's: character data pieces accumulate
  // The text piece being read: the parser hands one piece over in as many parts as its
  // input buffers and entities make, so it is placed whole when the piece ends (at a
  // tag, a comment or a processing instruction).
  char* pendingText;
  int32_t pendingLength;
  int32_t pendingCapacity;  // bytes of pendingText's storage, kept from piece to piece
  // Kept by the calls below (the slots change only through them), so that a name or a
  // value is placed without walking every slot.
  int16_t usedSlots;    // slots in use from the front
  int16_t elementSlot;  // the slot that holds CurrentElement's name, when one does
  // Nonzero once two slots may hold the same name (slots restored, or the count wrapped):
  // values are then placed by walking the slots.
  int16_t namesMayRepeat;
  uint64_t slotsWithoutValue[QAV_XML_SLOTS / 64];  // used slots that hold no value yet
  // The slots' names and values, used from the front and given back whole by
  // QAV0_FreeXMLattrs: a document's texts cost no allocation and no release each.
  int32_t textStoreUsed;
  char textStore[QAV_XML_TEXT_STORE];
};

// A new area (free with QAV0_FreeStorage after QAV0_FreeXMLattrs and XML1_ParserFree)
// whose parser fills it; null when storage or the parser cannot be had.
QAV_XMLparseWorkArea* QAV0_InitializeXMLparsing();
// A new parser whose callbacks fill the area, or null.
XML1_Parser QAV0_SetXMLhandlers(QAV_XMLparseWorkArea* area);

// The parser's callbacks; user data is the area.
void QAV0_XMLstartElement(void* area, const XML_Char* name, const XML_Char** attributes);
void QAV0_XMLendElement(void* area, const XML_Char* name);
void QAV0_XMLcharDataHandler(void* area, const XML_Char* data, int length);
void QAV0_XMLcommentHandler(void* area, const XML_Char* text);
void QAV0_XMLdefaultHandler(void* area, const XML_Char* data, int length);
void QAV0_XMLprocessingInstructionHandler(void* area, const XML_Char* target, const XML_Char* data);

// Stores the qualified name of an element or attribute in the first free slot.
void QAV0_XMLsetName(QAV_XMLparseWorkArea* area, const char* name, int is_attribute);
// Places data (length bytes) as the value of the attribute (or, for a null attribute
// name, of the current element). Leading white space is skipped.
void QAV0_XMLsetValue(QAV_XMLparseWorkArea* area, const char* attribute_name, const char* data,
                      int length);

// Frees every name and value of the slots (and a text piece not yet placed); the area
// and its parser stay.
void QAV0_FreeXMLattrs(QAV_XMLparseWorkArea* area);
// Copies the used slots into saved (QAV_XML_SLOTS cleared pairs); 1, or 0.
int QAV0_CopyXMLattrs(QAV_XMLparseWorkArea* area, QAV_XMLattr* saved);
// Copies saved pairs into the area's slots (after QAV0_FreeXMLattrs) and frees the saved
// texts; 1, or 0.
int QAV0_RestoreXMLattrs(QAV_XMLparseWorkArea* area, QAV_XMLattr* saved);
