// Keyword scanning of metafile records and the checks for names already taken.
#pragma once

#include "xdpudp/model.h"

// The first occurrence of search in text, ignoring case (plain ASCII), or null; null too
// for a null or empty string or a search longer than the text. searchIsUpper non-zero
// says search is upper case already.
char* QAVP_strstrNoCase(const char* text, const char* search, int searchIsUpper);
// 1 when token is the record's last token (only white space, or only "@" and the given
// help text, follows its first occurrence), else 0.
int QAVP_IsLastMetafileToken(const char* record, const char* token, const char* helpText);
// 1 and *atomic set to 1 when token begins with ATOMIC in any case, else 0.
int QAVP_IsAtomicAttr(const char* token, const char* attrName, int* atomic);
// Cuts keyword parameters written after a filter's closing brace off the filter copy
// (ATOMIC, KEY, CAPTION{, PRECISION{, SCALE{, ENUM{), with a validation message each;
// ENUM{ also drops the attribute's enumeration text.
void QAVP_CheckForExtraFilterParms(const char* record, char* filterCopy, char** attrEnum);
// Sets the flag the token names: ADDSOURCENAME, ADDFILENAME, ADDTIMESTAMP,
// ADDTIMESTAMP=YEARMONTH (with year-month).
void QAVP_CheckSourceNameTimeStamp(const char* token, int* addSourceName, int* addFileName,
                                   int* addTimeStamp, int* yearMonth);
// 1 when another application of the anchor's application name list has the same first
// three characters; nameOut (21 bytes, zeroed by the caller) then holds its name.
int QAVP_IsDuplicateApplicationKey(DP_Anchor* anchor, const char* name, char* nameOut);
int QAVP_IsDuplicateTableName(ApplicationEntry* application, const char* name);
int QAVP_IsDuplicateSourceName(TableEntry* table, SourceEntry* source);
// 1 when a provider of the process serves the source type letter.
int QAVP_IsDPactive(char sourceType);
