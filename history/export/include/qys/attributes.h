// Attribute files (*.atr): the map between an agent's internal table and column names and
// the attribute group and attribute names the warehouse uses, loaded once per process from
// the directory named by ATTRLIB.
#pragma once

#include <cstdint>

#include "qys/base.h"

// One file name of a directory listing.
struct QYS_DpEntry {
  QYS_DpEntry* next;
  char name[1024];
};

extern "C" {
// Loads the attribute files once; 0.
int QYS_AttrInitialize(void);
// Mode 0: attribute files; any other mode: files whose name has no lower-case letter and
// no dot (short-term history data files). Returns the count; free with QYS_freeDpList.
int QYS_ScanDirectory(const char* directory, QYS_DpEntry** list, int mode);
void QYS_freeDpList(QYS_DpEntry* list);

// Each returns 1 when found, else 0. Outputs: table and column 11 bytes, application 11,
// attribute 65, group 65, affinity 44 (not terminated).
int ATTR1_Initialize(void);
int ATTR1_GetTableColumn(const char* attribute, char* table, char* column);
int ATTR1_GetApplTable(const char* group, char* application, char* table);
int ATTR1_GetAttributeName(const char* key, char* attribute, int16_t* scale, int16_t* precision);
int ATTR1_GetAttributeTableName(const char* table, char* group, char* affinity);
}

int InitializeAttributes();

// Name conversions for schemas and sources; each returns 0 or 90 (not found).
class JQExporterAttribute : public virtual JQExporterBase {
 public:
  JQExporterAttribute();
  ~JQExporterAttribute() override = default;

  JQXCode convertTableToObject(const char* table, int tableLength, char* group, int16_t* groupLength);
  JQXCode convertObjectToTable(const char* group, int groupLength, char* appl, int16_t* applLength, char* table,
                               int16_t* tableLength);
  JQXCode convertColumnToProperty(const char* table, int tableLength, const char* column, int columnLength,
                                  char* attribute, int16_t* attributeLength, int16_t* scale, int16_t* precision);
  JQXCode convertPropertyToColumn(const char* group, int groupLength, const char* attribute, int attributeLength,
                                  char* column, int16_t* columnLength);
};
