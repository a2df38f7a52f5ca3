/* The catalog manager: one process-wide catalog (slot 64 of the requester context block)
 * read through catalog users, answered from the trie cache or from the catalog file.
 * vdcopen gives a user's handle; everything else is reached through the operation
 * descriptor the user's header points at. */
#pragma once

#include <cstdint>

extern "C" {

constexpr uint16_t VDC_VERSION = 336;

/* A catalog object's handle: the first word (number, version) and the object. */
struct VDC_Handle {
  int16_t number;
  uint16_t version;
  void* object;
};
inline uint32_t VDC_Word(const VDC_Handle& handle) {
  return static_cast<uint16_t>(handle.number) | (uint32_t{handle.version} << 16);
}

/* A text field of an output record: the field's width in the catalog, then its text,
 * blank-padded to 32 bytes. */
struct VDC_Text {
  uint8_t width;
  char text[32];
};

struct VDC_ApplicationRecord {
  VDC_Text name, level, version, description, createDate, packageName, dllName;
};
struct VDC_TableRecord {
  VDC_Text application, table, versionProbe, pathName, locatorName, parmName;
  char shareFlag;
  VDC_Text inserter, deleter, updater, dllName, historyLocator;
};
struct VDC_ColumnRecord {
  VDC_Text application, table, column;
  char filler;
  VDC_Text domainApplication, domain;
  int16_t dataType, dataLength, dataPrecision, dataScale;
  VDC_Text emitter, emitterParm;
  char shareFlag, nullFlag, genericFlag, filler2;
};
struct VDC_JoinRecord {
  VDC_Text fromApplication, fromTable, fromColumn, toApplication, toTable, toColumn, linker,
      linkerParm;
};
struct VDC_ParmRecord {
  VDC_Text application, parmName;
  int16_t level;
  int16_t compiledLength;
  uint8_t data[180];
};
struct VDC_ViewRecord {
  VDC_Text application, view;
  char filler[2];
  const char* text; /* inside the user: valid until its next GetView or its close */
  uint32_t capacity;
  uint32_t length;
};
struct VDC_IndexRecord {
  VDC_Text application, table, index, column;
  int16_t sequence;
  char order, filler;
};
struct VDC_InstallRecord {
  VDC_Text application, package, installDate, version, lowestVersion, attributeTable;
};

/* Names are passed as one length byte and the characters, at most the catalog field's
 * width (application 8, level 2, parameter 16, the others 10). */
typedef const uint8_t* VDC_Name;

struct VDC_Group1 {
  uint32_t count; /* 9 */
  int32_t (*GetApplication)(uint32_t word, void* user, VDC_Name application, VDC_Name level,
                            VDC_ApplicationRecord* record);
  int32_t (*GetTable)(uint32_t word, void* user, char letter, VDC_Name application, VDC_Name table,
                      VDC_Handle* tableHandle, VDC_TableRecord* record);
  int32_t (*GetColumn)(uint32_t word, void* table, VDC_Name column, VDC_ColumnRecord* record);
  int32_t (*GetJoin)(uint32_t fromWord, void* fromTable, uint32_t toWord, void* toTable,
                     VDC_Name fromColumn, VDC_Name toColumn, VDC_JoinRecord* record);
  int32_t (*GetParm)(uint32_t word, void* user, VDC_Name application, VDC_Name parameter,
                     void* unused, VDC_ParmRecord* record);
  int32_t (*GetView)(uint32_t word, void* user, VDC_Name application, VDC_Name view,
                     VDC_ViewRecord* record);
  int32_t (*GetIndex)(uint32_t word, void* table, VDC_IndexRecord* record);
  int32_t (*GetInstall)(uint32_t word, void* user, VDC_Name application, VDC_Name package,
                        VDC_InstallRecord* record);
  int32_t (*CloseCatalog)(uint32_t word, void* user);
};
struct VDC_Group2 {
  uint32_t count; /* 3 */
  int32_t (*LockSourceCatalog)(VDC_Handle* updater);
  int32_t (*RefreshCatalogData)(uint32_t word, void* anchor);
  int32_t (*UnlockSourceCatalog)(uint32_t word, void* anchor);
};
struct VDC_Descriptor {
  uint32_t groups; /* 2 */
  const VDC_Group1* lookups;
  const VDC_Group2* updaters;
};

/* The header every catalog object (anchor "VDC", user "VDCI", table "VDCT") begins with. */
struct VDC_ObjectHeader {
  char eyeCatcher[4];
  int16_t number;
  uint16_t version;
  const VDC_Descriptor* descriptor;
  void* parent;
  void* self;
  uint32_t reserved;
};

int32_t vdcinit(void);
int32_t vdcterm(void);
int32_t vdcopen(VDC_Handle* user);
int32_t vdcgetkd(char letter, uint8_t* classNumber, uint16_t* keyTextCapacity,
                 uint32_t* maximumCount);
int32_t vdcrefc(void);

} /* extern "C" */
