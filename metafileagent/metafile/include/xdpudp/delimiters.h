// Attribute delimiters: the default delimiters of a source from its //ATTRIBUTES
// statement, the delimiter options of an attribute, the cut of a value at its end
// delimiter, and the end-of-compile check of attributes defined twice.
#pragma once

#include <cstdint>

#include "xdpudp/model.h"

// A source's default delimiters from its delimiter text (null: no begin, end " "). The
// outputs receive new strings (or null) and their sizes.
void QAVP_CheckAttributeDelimiter(const char* delimiterText, char** begin, char** end,
                                  int16_t* beginSize, int16_t* endSize);
// The value of a DLM= (stringForm 0) or DLMSTR=/DLMSTRBGN=/DLMSTREND= (stringForm 1) option
// whose keyword text begins: a new string, or null when it is invalid or has no "=".
char* QAVP_ExtractAttributeDelimiterValue(const char* text, int stringForm);
// One or two UTF-8 characters of three or more bytes as the delimiters: 1 when taken.
int QAVP_CheckSetUnicodeDelimiter(char* value, int length, char** begin, char** end,
                                  int16_t* beginSize, int16_t* endSize);
// A delimiter string as it is written (its storage passes to *delimiter); its size is its
// byte length, which the row parser steps over. 0 for an empty or invalid UTF-8 value.
int QAVP_CheckSetDelimiterString(char* value, int length, char** delimiter, int16_t* size);
// Cuts the attribute's value at its end delimiter. Always 1.
int QAVP_ApplyAttributeEndDelimiter(AttributeEntry* attribute);
// Removes the later of two attributes of one name and type from a source's list, and
// gives one of another type a new name with a number appended.
void QAVP_CheckDuplicateAttributes(ApplicationEntry* application);
