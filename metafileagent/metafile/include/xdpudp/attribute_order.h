// The registration order of a source's attributes (pAttrOrderList through pNextOrder):
// the engine's own "_" attributes first, then attributes by their order number, then the
// order a work file recorded for the table (new attributes at the end), or else the
// definition order.
#pragma once

#include "xdpudp/exports.h"
#include "xdpudp/model.h"

// One attribute name of a table's record in the work file.
struct WorkFileAttr {
  WorkFileAttr* pNext;
  char Name[204];  // at most 203 characters
};

// Builds the order list of every source of the table (null: of every table of the
// application) that has none yet. checkReservedAttributes non-zero lets the work file be
// read for tables that take their order from it.
QAVENGINE_ENTRY void QAVP_ConstructAttributeOrderLinkList(ApplicationEntry* application,
                                                          TableEntry* table,
                                                          int checkReservedAttributes);
// The table's names from the work file "qavaw" + the first three letters of the
// application's name, in the work directory; a list already loaded is returned as it is.
// *count gets the number of names read. Of several records for the table the last wins.
WorkFileAttr* QAVP_LoadWorkFileAttributes(ApplicationEntry* application, TableEntry* table,
                                          WorkFileAttr* loaded, int* count);
void QAVP_AddRemainingAttributes(TableEntry* table, SourceEntry* source, WorkFileAttr* work,
                                 AttributeEntry* firstNonReserved, int workFileAttrCount,
                                 int* unmatched);
// 1 when a name of the work list names no attribute of the source.
int QAVP_FindUnmatchedWorkAttributes(SourceEntry* source, WorkFileAttr* work);
void QAVP_AddAttributesInWorkFileSequence(TableEntry* table, SourceEntry* source,
                                          WorkFileAttr* work, int workFileAttrCount);
void QAVP_LoadDefaultAttributeSequence(SourceEntry* source, AttributeEntry* firstNonReserved);
// Appends the attribute to the source's order list once.
void QAVP_AddAttributeToList(SourceEntry* source, AttributeEntry* attribute);

namespace xdpudp {
void FreeWorkFileAttributes(WorkFileAttr* list);
// The names of one work-file record's attribute list for the table, in order; an empty
// chain when the record is not the table's.
WorkFileAttr* ParseWorkFileRecord(const char* record, const char* tableName, int* count);
}  // namespace xdpudp
