// The lookups of catalog users and table objects: each asks for one record (or the next
// of a walk) and fills its fixed output record, from the compact data of the cache or from
// a full record of the catalog file; the record's length tells which it is.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_objects.h"
#include "qfn/bytes.h"
#include "qfn/fixed_field.h"
#include "qlbcore/catalog_records.h"
#include "trace.h"

namespace qlbcore::catalog {

CatalogTable* NewTable(CatalogUser* user, const char* keyText);
int32_t CloseCatalog(uint32_t word, void* user);

namespace {

constexpr uint16_t kRecordBuffer = 240;
constexpr uint32_t kNlsFlags = 0x100 | 0x10;

// A name passed in (length byte, characters), cut at its first blank; false when it is
// longer than its catalog field.
bool NameOf(VDC_Name name, size_t width, std::string* text) {
  // The length byte is checked against the field width before any character is read. An empty name
  // passes and gives an empty string.
  if (name == nullptr || name[0] > width) return false;
  *text = std::string(qfn::FieldTextToBlank(reinterpret_cast<const char*>(name + 1), name[0]));
  return true;
}

// width records the catalog's width for the field, while the text itself is blank-padded over the
// whole array, so a reader of the full array finds no leftovers.
void SetText(VDC_Text* field, uint8_t width, std::string_view text) {
  field->width = width;
  qfn::CopyToField(field->text, sizeof field->text, text, qfn::Pad::kBlank);
}

// A field of a full record, cut at its first blank. It is a view into the record and must not
// outlive that buffer.
std::string_view Field(const uint8_t* record, size_t offset, size_t width) {
  return qfn::FieldTextToBlank(reinterpret_cast<const char*>(record) + offset, width);
}

// Splits a dotted key and keeps empty parts, so that a position keeps its meaning: "QHB..COL"
// gives "QHB", an empty table part and "COL". The result has at least one part.
std::vector<std::string> Parts(const char* keyText) {
  std::vector<std::string> parts(1);
  for (const char* c = keyText; *c; ++c) {
    if (*c == '.')
      parts.emplace_back();
    else
      parts.back().push_back(*c);
  }
  return parts;
}

// A key with fewer parts than expected gives empty text for the missing ones, not an out-of-range
// access.
std::string PartOf(const std::vector<std::string>& parts, size_t i) {
  return i < parts.size() ? parts[i] : std::string();
}

// The trimmed texts of compact data: count length bytes, flagBytes flags, then the texts.
std::vector<std::string> CompactTexts(const uint8_t* compact, uint16_t length, size_t count,
                                      size_t flagBytes) {
  // Sized to count up front, so callers may index the result without checking even when the data
  // is short.
  std::vector<std::string> texts(count);
  // With three lengths 2, 0, 3 and three flag bytes, the texts start at byte 6: two characters at
  // 6, none for the second, three at 8.
  size_t at = count + flagBytes;
  for (size_t i = 0; i < count && i < length; ++i) {
    // A length byte that claims more than the data holds is cut to the bytes left.
    const size_t n = std::min<size_t>(compact[i], length > at ? length - at : 0);
    texts[i].assign(reinterpret_cast<const char*>(compact) + at, n);
    at += n;
  }
  return texts;
}

// Works because full records from the file are padded to their type's length, so anything shorter
// must be compact data from the cache. The caller's letter picks the length to compare with.
bool IsCompact(char letter, uint16_t length) { return length < RecordTypeOf(letter).recordLength; }

void TraceField(const char* label, std::string_view value) {
  // Checked first so that the padded label is not built when detail tracing is off.
  if (!CAT_TRACING(RAS1_DETAIL)) return;
  std::string padded(label);
  padded.push_back(' ');
  // Dots fill the label to 24 characters: "Appl Name" with its blank is 10, so 14 dots follow.
  if (padded.size() < 24) padded.append(24 - padded.size(), '.');
  CAT_TRACE(RAS1_DETAIL, "%24.24s \"%.*s\" ", padded.c_str(), static_cast<int>(value.size()),
            value.data());
}

void TraceText(const char* label, const VDC_Text& text) {
  TraceField(label, qfn::FieldTextTrimmed(text.text, sizeof text.text));
}

// A walk's next record into buffer; any status but 0 ends it and frees its context.
int32_t NextOfWalk(ReadContext** context, const char* prefix, char letter, uint32_t capacity,
                   uint16_t keyCapacity, bool usesFile, uint8_t* buffer, uint16_t* length,
                   char* keyText) {
  // The walk lives in *context between calls. Null means none is running and one is started;
  // otherwise the running walk continues. The prefix is used only when starting, so another prefix
  // has no effect until the walk has ended.
  CatalogAnchor* anchor = Anchor();
  if (anchor == nullptr) return 5;
  if (*context == nullptr) {
    *context = NewReadContext(capacity, keyCapacity);
    if (*context == nullptr) return 7;
    const int32_t started = StartSequentialRead(prefix, static_cast<uint32_t>(std::strlen(prefix)),
                                                ClassOf(anchor, letter), *context, usesFile);
    if (started != 0) {
      // A walk that could not start leaves nothing behind: the context is ended, freed and nulled,
      // and the next call begins anew.
      EndSequentialRead(*context);
      FreeReadContext(*context);
      *context = nullptr;
      return started;
    }
  }
  // RetrieveNextRecord replaces the capacity with the key's length, so it gets a fresh copy per
  // call.
  uint16_t capacityOut = keyCapacity;
  const int32_t status =
      RetrieveNextRecord(*context, buffer, kRecordBuffer, length, keyText, &capacityOut, usesFile);
  // This includes 5 at the end of the walk and 10 for a cut record. As the pointer is nulled, the
  // call after the end starts again at the first record.
  if (status != 0) {
    EndSequentialRead(*context);
    FreeReadContext(*context);
    *context = nullptr;
    return status;
  }
  CAT_TRACE(RAS1_DETAIL, "Returned key ........... \"%s\" ", keyText);
  return 0;
}

bool NlsEnabled(const CatalogAnchor* anchor) {
  if (anchor->operatorInformation == nullptr) return false;
  uint32_t flags = 0;
  // Copied byte by byte because the flags lie at offset 4 of a block whose alignment is not
  // assumed.
  std::memcpy(&flags, reinterpret_cast<const uint8_t*>(anchor->operatorInformation) + 4, 4);
  // Both bits must be set; 0x100 alone does not enable it.
  return (flags & kNlsFlags) == kNlsFlags;
}

// The domain of a column: its own application's, else the system's. 0 or 5.
int32_t FillDomain(const std::string& application, const std::string& domain, bool usesFile,
                   VDC_ColumnRecord* record) {
  CatalogAnchor* anchor = Anchor();
  const uint8_t cls = ClassOf(anchor, 'D');
  uint8_t buffer[kRecordBuffer];
  uint16_t length = 0;
  // key is kept up to date with the name tried last, because compact data does not repeat the
  // names and they are taken from the key below.
  std::string key = application + "." + domain;
  int32_t status = RetrieveCatalogRecord(key.c_str(), static_cast<uint16_t>(key.size()), cls,
                                         buffer, kRecordBuffer, &length, usesFile);
  // The system's domain is tried only when the application has none; other failures go straight to
  // the check below and come back as 5.
  if (status == 5) {
    key = "SYSTEM." + domain;
    status = RetrieveCatalogRecord(key.c_str(), static_cast<uint16_t>(key.size()), cls, buffer,
                                   kRecordBuffer, &length, usesFile);
  }
  if (status != 0 || length == 0) return 5;
  if (IsCompact('D', length)) {
    // The compact form is four native two-byte integers, so fewer than 8 bytes cannot hold it.
    if (length < 8) return 5;
    const std::vector<std::string> parts = Parts(key.c_str());
    SetText(&record->domainApplication, 8, PartOf(parts, 0));
    SetText(&record->domain, 10, PartOf(parts, 1));
    record->dataType = qfn::LoadNative<int16_t>(buffer);
    record->dataLength = qfn::LoadNative<int16_t>(buffer + 2);
    record->dataPrecision = qfn::LoadNative<int16_t>(buffer + 4);
    record->dataScale = qfn::LoadNative<int16_t>(buffer + 6);
  } else {
    SetText(&record->domainApplication, 8, Field(buffer, 1, 8));
    SetText(&record->domain, 10, Field(buffer, 9, 10));
    int64_t value = 0;
    const char* text = reinterpret_cast<const char*>(buffer);
    // Full records hold the numbers as decimal text: four digits each for type at 67 and length at
    // 71, then two each for precision at 75 and scale at 77. The text 0452 becomes the type 452.
    qfn::ReadDecimalField(text + 67, 4, &value), record->dataType = static_cast<int16_t>(value);
    qfn::ReadDecimalField(text + 71, 4, &value), record->dataLength = static_cast<int16_t>(value);
    qfn::ReadDecimalField(text + 75, 2, &value),
        record->dataPrecision = static_cast<int16_t>(value);
    qfn::ReadDecimalField(text + 77, 2, &value), record->dataScale = static_cast<int16_t>(value);
  }
  return 0;
}

// Fills the parts of a column record that come from the column itself. The domain name is handed
// back separately, since the data type and sizes have to be looked up with it by FillDomain.
void FillColumn(const char* keyText, const uint8_t* buffer, uint16_t length, bool generic,
                VDC_ColumnRecord* record, std::string* domain) {
  std::vector<std::string> texts;
  char shareFlag, nullFlag;
  if (IsCompact('C', length)) {
    // For a generic column the key is of the form "APP..COL", so the table field comes out blank.
    const std::vector<std::string> parts = Parts(keyText);
    SetText(&record->application, 8, PartOf(parts, 0));
    SetText(&record->table, 10, PartOf(parts, 1));
    SetText(&record->column, 10, PartOf(parts, 2));
    // Three length bytes, three flag bytes, then domain, emitter and emitter parm. The share flag
    // is byte 3 and the null flag byte 4, the first two of the flags.
    texts = CompactTexts(buffer, length, 3, 3);
    shareFlag = length > 3 ? static_cast<char>(buffer[3]) : ' ';
    nullFlag = length > 4 ? static_cast<char>(buffer[4]) : ' ';
  } else {
    SetText(&record->application, 8, Field(buffer, 1, 8));
    SetText(&record->table, 10, Field(buffer, 9, 10));
    SetText(&record->column, 10, Field(buffer, 19, 10));
    texts = {std::string(Field(buffer, 57, 10)), std::string(Field(buffer, 67, 8)),
             std::string(Field(buffer, 75, 16))};
    shareFlag = static_cast<char>(buffer[91]);
    nullFlag = static_cast<char>(buffer[92]);
  }
  *domain = texts[0];
  SetText(&record->emitter, 8, texts[1]);
  SetText(&record->emitterParm, 16, texts[2]);
  record->shareFlag = shareFlag;
  record->nullFlag = nullFlag;
  record->genericFlag = generic ? 'Y' : 'N';
}

// Single-record read by dotted key, with the letter turned into the cache's class number. The
// status comes back unchanged, with 5 for no such record.
int32_t Lookup(const std::string& key, char letter, bool usesFile, uint8_t* buffer,
               uint16_t* length) {
  return RetrieveCatalogRecord(key.c_str(), static_cast<uint16_t>(key.size()),
                               ClassOf(Anchor(), letter), buffer, kRecordBuffer, length, usesFile);
}

// Looks up one application at one level. The output record is left untouched on the error exits
// before the memset.
int32_t GetApplication(uint32_t word, void* object, VDC_Name applicationName, VDC_Name levelName,
                       VDC_ApplicationRecord* record) {
  static RAS1_EPB trace = {"GetApplication", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  CatalogUser* user = Checked<CatalogUser>(word, object, "VDCI");
  std::string application, level;
  if (user == nullptr || record == nullptr) return flow.Exit(__LINE__, 2);
  // The level may be two characters long at most, although the output field it is copied to is 10
  // wide.
  if (!NameOf(applicationName, 8, &application) || !NameOf(levelName, 2, &level))
    return flow.Exit(__LINE__, 1);
  const std::string key = application + "." + level;
  uint8_t buffer[kRecordBuffer];
  uint16_t length = 0;
  if (int32_t status = Lookup(key, 'A', user->usesFile, buffer, &length))
    return flow.Exit(__LINE__, status);
  std::memset(record, 0, sizeof *record);
  const std::vector<std::string> parts = Parts(key.c_str());
  SetText(&record->name, 8, PartOf(parts, 0));
  SetText(&record->level, 10, PartOf(parts, 1));
  // Compact data has the same layout as a full record from byte 57 on, so one set of offsets
  // serves both.
  const uint8_t* data = IsCompact('A', length) ? buffer : buffer + 57;
  // 74 is the sum of the five fields: 10 + 30 + 16 + 10 + 8. Shorter compact data would make the
  // copies below read beyond it.
  if (IsCompact('A', length) && length < 74) return flow.Exit(__LINE__, 8);
  // Taken at full width and not cut at the first blank, since texts such as the description
  // contain blanks.
  SetText(&record->version, 10, std::string_view(reinterpret_cast<const char*>(data), 10));
  SetText(&record->description, 30, std::string_view(reinterpret_cast<const char*>(data) + 10, 30));
  SetText(&record->createDate, 16, std::string_view(reinterpret_cast<const char*>(data) + 40, 16));
  SetText(&record->packageName, 10, std::string_view(reinterpret_cast<const char*>(data) + 56, 10));
  SetText(&record->dllName, 8, std::string_view(reinterpret_cast<const char*>(data) + 66, 8));
  TraceText("Appl Name", record->name);
  TraceText("Appl Level", record->level);
  TraceText("Appl Version", record->version);
  TraceText("Appl Description", record->description);
  TraceText("Appl Create Date", record->createDate);
  TraceText("Appl Package Name", record->packageName);
  TraceText("Appl DLL Name", record->dllName);
  return flow.Exit(__LINE__, 0);
}

// Looks up a table under letter T or H, which share one layout, and makes the table object that
// the column, join and index lookups work from.
int32_t GetTable(uint32_t word, void* object, char letter, VDC_Name applicationName,
                 VDC_Name tableName, VDC_Handle* tableHandle, VDC_TableRecord* record) {
  static RAS1_EPB trace = {"GetTable", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  CatalogUser* user = Checked<CatalogUser>(word, object, "VDCI");
  std::string application, table;
  if (user == nullptr || record == nullptr) return flow.Exit(__LINE__, 2);
  if ((letter != 'T' && letter != 'H') || !NameOf(applicationName, 8, &application) ||
      !NameOf(tableName, 10, &table))
    return flow.Exit(__LINE__, 1);
  const std::string key = application + "." + table;
  uint8_t buffer[kRecordBuffer];
  uint16_t length = 0;
  if (int32_t status = Lookup(key, letter, user->usesFile, buffer, &length))
    return flow.Exit(__LINE__, status);
  // Made only after the record was found, so a failed lookup leaves no object behind. Its key text
  // is the stem of later column, join and index keys.
  CatalogTable* made = NewTable(user, key.c_str());
  if (made == nullptr) return flow.Exit(__LINE__, 7);
  std::memset(record, 0, sizeof *record);
  SetText(&record->application, 8, application);
  SetText(&record->table, 10, table);
  static constexpr uint8_t kWidths[] = {8, 16, 8, 16, 8, 8, 8, 8, 8};
  // Offsets follow from the widths: 57 + 8 = 65, + 16 = 81, + 8 = 89, + 16 = 105. Byte 105 is the
  // share flag, so the fifth field starts at 106. Change both arrays together.
  static constexpr uint8_t kOffsets[] = {57, 65, 81, 89, 106, 114, 122, 130, 138};
  std::vector<std::string> texts;
  if (IsCompact(letter, length)) {
    // Nine length bytes and one flag, so the share flag is byte 9 and the texts begin at byte 10.
    texts = CompactTexts(buffer, length, 9, 1);
    record->shareFlag = length > 9 ? static_cast<char>(buffer[9]) : ' ';
  } else {
    for (size_t i = 0; i < 9; ++i) texts.emplace_back(Field(buffer, kOffsets[i], kWidths[i]));
    record->shareFlag = static_cast<char>(buffer[105]);
  }
  // The order must match kWidths, kOffsets and kLabels, which are indexed side by side with it.
  VDC_Text* fields[] = {&record->versionProbe, &record->pathName, &record->locatorName,
                        &record->parmName,     &record->inserter, &record->deleter,
                        &record->updater,      &record->dllName,  &record->historyLocator};
  for (size_t i = 0; i < 9; ++i) SetText(fields[i], kWidths[i], texts[i]);
  // The handle is optional; a caller that passes null gets just the record.
  if (tableHandle) *tableHandle = {made->header.number, VDC_VERSION, made};
  static constexpr const char* kLabels[] = {
      "Version Probe", "Path Name",    "Locator Name", "Parm Name",           "Inserter Name",
      "Deleter Name",  "Updater Name", "DLL Name",     "History Locator Name"};
  TraceText("Appl Name", record->application);
  TraceText("Table Name", record->table);
  for (size_t i = 0; i < 9; ++i) TraceText(kLabels[i], *fields[i]);
  CAT_TRACE(RAS1_DETAIL, "Share Flag ............. \"%c\" ", record->shareFlag);
  return flow.Exit(__LINE__, 0);
}

// Two ways of use: a name beginning with '*' returns the table's next column on each call until 5,
// and any other name looks up one column. Both then need the column's domain, which supplies type
// and sizes.
int32_t GetColumn(uint32_t word, void* object, VDC_Name columnName, VDC_ColumnRecord* record) {
  static RAS1_EPB trace = {"GetColumn", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  CatalogTable* table = Checked<CatalogTable>(word, object, "VDCT");
  if (table == nullptr || record == nullptr || columnName == nullptr) return flow.Exit(__LINE__, 2);
  // The table object does not say where to read from; the user that owns it does.
  auto* user = static_cast<CatalogUser*>(table->header.parent);
  CatalogAnchor* anchor = Anchor();
  if (anchor == nullptr) return flow.Exit(__LINE__, 5);
  uint8_t buffer[kRecordBuffer];
  uint16_t length = 0;
  char keyText[64] = {};
  bool generic = false;
  if (columnName[0] > 0 && columnName[1] == '*') {
    // The trailing dot closes the table name, so a walk of APP.TAB does not take in the columns of
    // APP.TAB2.
    const std::string prefix = std::string(table->keyText) + ".";
    // 31 is the longest key with its zero: 8 + 1 + 10 + 1 + 10 + 1. The walk is kept in the table
    // object, so each table has its own.
    if (int32_t status = NextOfWalk(&table->columnRead, prefix.c_str(), 'C', 256, 31,
                                    user->usesFile, buffer, &length, keyText))
      return flow.Exit(__LINE__, status);
  } else {
    std::string column;
    if (!NameOf(columnName, 10, &column)) return flow.Exit(__LINE__, 1);
    const std::vector<std::string> tableParts = Parts(table->keyText);
    std::string key = std::string(table->keyText) + "." + column;
    int32_t status = Lookup(key, 'C', user->usesFile, buffer, &length);
    // Generic columns belong to an application, not a table. For COL of APP.TAB the keys tried are
    // APP.TAB.COL, then APP..COL, then QHB..COL, moving on only while the answer is 5.
    if (status == 5) {
      generic = true;
      key = PartOf(tableParts, 0) + ".." + column;
      status = Lookup(key, 'W', user->usesFile, buffer, &length);
    }
    if (status == 5) {
      key = "QHB.." + column;
      status = Lookup(key, 'W', user->usesFile, buffer, &length);
    }
    if (status != 0) return flow.Exit(__LINE__, status);
    // keyText is zeroed at its declaration and the last byte is never written, so the copy stays
    // terminated.
    std::strncpy(keyText, key.c_str(), sizeof keyText - 1);
  }
  std::memset(record, 0, sizeof *record);
  std::string domain;
  FillColumn(keyText, buffer, length, generic, record, &domain);
  // The domain is searched under the application in the record just found, which for a shared
  // generic column is QHB and not the table's own.
  const std::string application(qfn::FieldTextToBlank(record->application.text, 8));
  // A missing domain is reported like a missing column, after part of the record has been filled.
  // A running walk stays open, so the next '*' call goes on with the following column.
  if (FillDomain(application, domain, user->usesFile, record) != 0) return flow.Exit(__LINE__, 5);
  const int16_t type = record->dataType;
  // Without NLS the UTF-8 types are shown as plain ones: 1022 becomes 452 and 1018 becomes 448.
  if ((type == 1022 || type == 1018) && !NlsEnabled(anchor)) {
    record->dataType = type == 1022 ? 452 : 448;
    if (CAT_TRACING(RAS1_OUTPUT | RAS1_FLOW)) {
      const bool nullable = record->nullFlag == 'Y';
      CAT_ERROR("NLS Column: %.*s Table: %.*s Appl: %.*s", 10, record->column.text, 10,
                record->table.text, 8, record->application.text);
      // dataType has not been raised for nullable columns yet, so the message adds the 1 itself.
      CAT_ERROR("    Domain: %.*s Type: %d/%s%schanged to %d/%s%s  NLS is not enabled.", 10,
                record->domain.text, type + (nullable ? 1 : 0),
                type == 1022 ? "FIXUTF8" : "VARUTF8", nullable ? " NULL " : " ",
                record->dataType + (nullable ? 1 : 0), type == 1022 ? "CHARACTER" : "VARCHAR",
                nullable ? " NULL." : "");
    }
  }
  // A nullable column has its type code plus one, so 452 becomes 453. This has to follow the NLS
  // step, which compares the codes before the increment.
  if (record->nullFlag == 'Y') ++record->dataType;
  TraceText("Appl Name", record->application);
  TraceText("Table Name", record->table);
  TraceText("Column Name", record->column);
  TraceText("Domain Name", record->domain);
  TraceText("Emitter Name", record->emitter);
  TraceText("Emitter Parm", record->emitterParm);
  TraceText("Domain Appl Name", record->domainApplication);
  CAT_TRACE(RAS1_DETAIL, "Null Flag .............. \"%c\" ", record->nullFlag);
  CAT_TRACE(RAS1_DETAIL, "Share Flag ............. \"%c\" ", record->shareFlag);
  CAT_TRACE(RAS1_DETAIL, "Data Type ..............  %d", record->dataType);
  CAT_TRACE(RAS1_DETAIL, "Data Length ............  %d", record->dataLength);
  CAT_TRACE(RAS1_DETAIL, "Data Scale .............  %d", record->dataScale);
  CAT_TRACE(RAS1_DETAIL, "Data Precision .........  %d", record->dataPrecision);
  return flow.Exit(__LINE__, 0);
}

// Looks up the join of two columns by a six-part key: both tables' key texts with a column name
// after each, such as A.T1.C1.B.T2.C2.
int32_t GetJoin(uint32_t fromWord, void* fromObject, uint32_t toWord, void* toObject,
                VDC_Name fromColumnName, VDC_Name toColumnName, VDC_JoinRecord* record) {
  static RAS1_EPB trace = {"GetJoin", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  CatalogTable* from = Checked<CatalogTable>(fromWord, fromObject, "VDCT");
  CatalogTable* to = Checked<CatalogTable>(toWord, toObject, "VDCT");
  std::string fromColumn, toColumn;
  if (from == nullptr || to == nullptr || record == nullptr) return flow.Exit(__LINE__, 2);
  if (!NameOf(fromColumnName, 10, &fromColumn) || !NameOf(toColumnName, 10, &toColumn))
    return flow.Exit(__LINE__, 1);
  // The first table's user decides between cache and file; the second table contributes only its
  // key text.
  auto* user = static_cast<CatalogUser*>(from->header.parent);
  const std::string key =
      std::string(from->keyText) + "." + fromColumn + "." + to->keyText + "." + toColumn;
  uint8_t buffer[kRecordBuffer];
  uint16_t length = 0;
  if (int32_t status = Lookup(key, 'J', user->usesFile, buffer, &length))
    return flow.Exit(__LINE__, status);
  std::memset(record, 0, sizeof *record);
  const std::vector<std::string> parts = Parts(key.c_str());
  static constexpr uint8_t kWidths[] = {8, 10, 10, 8, 10, 10};
  VDC_Text* names[] = {&record->fromApplication, &record->fromTable, &record->fromColumn,
                       &record->toApplication,   &record->toTable,   &record->toColumn};
  for (size_t i = 0; i < 6; ++i) SetText(names[i], kWidths[i], PartOf(parts, i));
  // Compact data is two length bytes followed directly by the texts. Both branches give exactly
  // two entries, so the indexing below holds.
  std::vector<std::string> texts =
      IsCompact('J', length) ? CompactTexts(buffer, length, 2, 0)
                             : std::vector<std::string>{std::string(Field(buffer, 57, 8)),
                                                        std::string(Field(buffer, 65, 16))};
  SetText(&record->linker, 8, texts[0]);
  SetText(&record->linkerParm, 16, texts[1]);
  static constexpr const char* kLabels[] = {"From Appl Name", "From Table Name", "From Column Name",
                                            "To Appl Name",   "To Table Name",   "To Column Name"};
  for (size_t i = 0; i < 6; ++i) TraceText(kLabels[i], *names[i]);
  TraceText("Linker Name", record->linker);
  TraceText("Linker Parm", record->linkerParm);
  return flow.Exit(__LINE__, 0);
}

// Finds the lowest level of a parameter. The walk is private to this call, unlike those of
// columns, indexes and installs, and is freed before the function returns.
int32_t GetParm(uint32_t word, void* object, VDC_Name applicationName, VDC_Name parameterName,
                void*, VDC_ParmRecord* record) {
  static RAS1_EPB trace = {"GetParm", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  CatalogUser* user = Checked<CatalogUser>(word, object, "VDCI");
  std::string application, parameter;
  if (user == nullptr || record == nullptr) return flow.Exit(__LINE__, 2);
  if (!NameOf(applicationName, 8, &application) || !NameOf(parameterName, 16, &parameter))
    return flow.Exit(__LINE__, 1);
  // Application and parameter are fixed and the level is left open. The longest full key with its
  // zero is 8 + 1 + 16 + 1 + 2 + 1 = 29, the key capacity used below.
  const std::string prefix = application + "." + parameter + ".";
  ReadContext* context = nullptr;
  uint8_t current[kRecordBuffer], next[kRecordBuffer];
  char currentKey[64] = {}, nextKey[64] = {};
  uint16_t currentLength = 0, nextLength = 0;
  int32_t status = NextOfWalk(&context, prefix.c_str(), 'P', 100, 29, user->usesFile, current,
                              &currentLength, currentKey);
  // The lowest level: a record whose key is not above the current one replaces it.
  while (status == 0) {
    status = NextOfWalk(&context, prefix.c_str(), 'P', 100, 29, user->usesFile, next, &nextLength,
                        nextKey);
    // Running out of records after at least one was found is success. When even the first read
    // gives 5, the loop is not entered and the parameter is reported as missing.
    if (status == 5) {
      status = 0;
      break;
    }
    if (status != 0) break;
    // Keys are compared as text. If level 02 is followed by 01, 01 replaces it; a following 03
    // stops the walk.
    if (std::strcmp(nextKey, currentKey) > 0) break;
    std::memcpy(current, next, sizeof current);
    std::memcpy(currentKey, nextKey, sizeof currentKey);
    currentLength = nextLength;
  }
  // NextOfWalk frees the context itself on a nonzero status, so one is left here only when the
  // loop stopped at a higher key.
  if (context) {
    EndSequentialRead(context);
    FreeReadContext(context);
  }
  if (status != 0) return flow.Exit(__LINE__, status);
  // Filled with blanks, not zeros, so data beyond compiledLength reads as blanks.
  std::memset(record, ' ', sizeof *record);
  if (IsCompact('P', currentLength)) {
    const std::vector<std::string> parts = Parts(currentKey);
    SetText(&record->application, 8, PartOf(parts, 0));
    SetText(&record->parmName, 16, PartOf(parts, 1));
    int64_t level = 0;
    const std::string levelText = PartOf(parts, 2);
    qfn::ReadDecimalField(levelText.data(), levelText.size(), &level);
    record->level = static_cast<int16_t>(level);
    // Compact data is one length byte and the compiled bytes, taken up to 180. A length byte of 20
    // needs at least 21 bytes in the record, or the call ends with 8.
    const uint8_t compiled = currentLength > 0 ? std::min<uint8_t>(current[0], 180) : 0;
    if (1u + compiled > currentLength) return flow.Exit(__LINE__, 8);
    record->compiledLength = compiled;
    std::memcpy(record->data, current + 1, compiled);
  } else {
    SetText(&record->application, 8, Field(current, 1, 8));
    SetText(&record->parmName, 16, Field(current, 9, 16));
    int64_t level = 0;
    qfn::ReadDecimalField(reinterpret_cast<const char*>(current) + 25, 2, &level);
    record->level = static_cast<int16_t>(level);
    int16_t compiled = 0;
    // A full record still holds the parameter as source text, so it is compiled here, directly
    // into the output. The cache delivers it already compiled.
    if (CompileParmD(current + kParmDOffset,
                     static_cast<uint16_t>(currentLength - kParmDTextOffset), record->data,
                     &compiled) != 0) {
      CAT_ERROR("Invalid ParmD record, key: \"%.26s\" data: \"%.*s\" ",
                reinterpret_cast<const char*>(current) + 1, static_cast<int>(kParmDMaximum),
                reinterpret_cast<const char*>(current) + kParmDTextOffset);
      return flow.Exit(__LINE__, 1);
    }
    record->compiledLength = compiled;
    // Rebuilds the cache's form, length byte first, because that is what PrintCompiledParmD is
    // given next to the source record.
    uint8_t compact[1 + kParmDMaximum];
    compact[0] = static_cast<uint8_t>(compiled);
    std::memcpy(compact + 1, record->data, static_cast<size_t>(compiled));
    PrintCompiledParmD(current, currentLength, compact);
  }
  if (CAT_TRACING(RAS1_DETAIL)) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (int i = 0; i < record->compiledLength; ++i) {
      // High half first, so the byte 0x4F is traced as 4F.
      hex.push_back(kHex[record->data[i] >> 4]);
      hex.push_back(kHex[record->data[i] & 15]);
    }
    const std::string name(qfn::FieldTextTrimmed(record->application.text, 32));
    const std::string parm(qfn::FieldTextTrimmed(record->parmName.text, 32));
    CAT_TRACE(RAS1_DETAIL, "Appl Name ....... \"%s\" ", name.c_str());
    CAT_TRACE(RAS1_DETAIL, "Parm Name ....... \"%s\" ", parm.c_str());
    CAT_TRACE(RAS1_DETAIL, "Parm Level ......  %-5d", record->level);
    CAT_TRACE(RAS1_DETAIL, "Parm Data Len ...  %-5d", record->compiledLength);
    CAT_TRACE(RAS1_DETAIL, "Parm Data ....... X(%s)", hex.c_str());
  }
  return flow.Exit(__LINE__, 0);
}

// Looks up a view and returns its text by pointer. The text lies in the user object, so it is
// overwritten by that user's next GetView and a caller who needs it longer must copy it.
int32_t GetView(uint32_t word, void* object, VDC_Name applicationName, VDC_Name viewName,
                VDC_ViewRecord* record) {
  static RAS1_EPB trace = {"GetView", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  CatalogUser* user = Checked<CatalogUser>(word, object, "VDCI");
  std::string application, view;
  if (user == nullptr || record == nullptr) return flow.Exit(__LINE__, 2);
  if (!NameOf(applicationName, 8, &application) || !NameOf(viewName, 10, &view))
    return flow.Exit(__LINE__, 1);
  const std::string key = application + "." + view;
  uint8_t buffer[kRecordBuffer];
  uint16_t length = 0;
  if (int32_t status = Lookup(key, 'V', user->usesFile, buffer, &length))
    return flow.Exit(__LINE__, status);
  std::memset(record, 0, sizeof *record);
  SetText(&record->application, 8, application);
  SetText(&record->view, 10, view);
  size_t textLength = 0;
  const uint8_t* text = nullptr;
  if (IsCompact('V', length)) {
    // The first two bytes give the text's length, cut to what follows them: a claim of 300 in a
    // 200-byte record gives 198. Data too short for the length itself gives an empty text.
    textLength = length >= 2 ? std::min<size_t>(qfn::LoadNative<uint16_t>(buffer), length - 2u) : 0;
    text = buffer + 2;
  } else {
    int64_t declared = 0;
    // Full records give the length as four decimal digits at 95, directly before the text at 99. A
    // negative value counts as 0.
    qfn::ReadDecimalField(reinterpret_cast<const char*>(buffer) + 95, 4, &declared);
    textLength = static_cast<size_t>(std::max<int64_t>(declared, 0));
    text = buffer + 99;
  }
  textLength = std::min(textLength, sizeof user->viewText);
  // Cleared first so that the end of a longer earlier view does not show behind a shorter one. Use
  // record->length for the size, since a text that fills the array has no zero after it.
  std::memset(user->viewText, 0, sizeof user->viewText);
  std::memcpy(user->viewText, text, textLength);
  record->text = user->viewText;
  record->capacity = sizeof user->viewText;
  record->length = static_cast<uint32_t>(textLength);
  return flow.Exit(__LINE__, 0);
}

// Returns the next index column of the table on each call and 5 after the last, after which
// another call starts over. The walk is separate from the column walk, so the two can be mixed.
int32_t GetIndex(uint32_t word, void* object, VDC_IndexRecord* record) {
  static RAS1_EPB trace = {"GetIndex", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  CatalogTable* table = Checked<CatalogTable>(word, object, "VDCT");
  if (table == nullptr || record == nullptr) return flow.Exit(__LINE__, 2);
  auto* user = static_cast<CatalogUser*>(table->header.parent);
  const std::string prefix = std::string(table->keyText) + ".";
  uint8_t buffer[kRecordBuffer];
  uint16_t length = 0;
  char keyText[64] = {};
  // The key has four parts here, so its capacity is 8 + 1 + 10 + 1 + 10 + 1 + 10 + 1 = 42.
  if (int32_t status = NextOfWalk(&table->indexRead, prefix.c_str(), 'I', 150, 42, user->usesFile,
                                  buffer, &length, keyText))
    return flow.Exit(__LINE__, status);
  std::memset(record, 0, sizeof *record);
  VDC_Text* names[] = {&record->application, &record->table, &record->index, &record->column};
  static constexpr uint8_t kWidths[] = {8, 10, 10, 10};
  static constexpr uint8_t kOffsets[] = {1, 9, 19, 29};
  if (IsCompact('I', length)) {
    const std::vector<std::string> parts = Parts(keyText);
    for (size_t i = 0; i < 4; ++i) SetText(names[i], kWidths[i], PartOf(parts, i));
    // Compact data is a two-byte sequence and one order character. Missing bytes give sequence 0
    // and a blank order, not an error.
    record->sequence = length >= 2 ? qfn::LoadNative<int16_t>(buffer) : 0;
    record->order = length >= 3 ? static_cast<char>(buffer[2]) : ' ';
  } else {
    for (size_t i = 0; i < 4; ++i)
      SetText(names[i], kWidths[i], Field(buffer, kOffsets[i], kWidths[i]));
    int64_t sequence = 0;
    qfn::ReadDecimalField(reinterpret_cast<const char*>(buffer) + 57, 2, &sequence);
    record->sequence = static_cast<int16_t>(sequence);
    record->order = static_cast<char>(buffer[59]);
  }
  TraceText("Appl Name", record->application);
  TraceText("Table Name", record->table);
  TraceText("Index Name", record->index);
  TraceText("Column Name", record->column);
  CAT_TRACE(RAS1_DETAIL, "Sequence ...............  %d", record->sequence);
  CAT_TRACE(RAS1_DETAIL, "Order .................. \"%c\" ", record->order);
  return flow.Exit(__LINE__, 0);
}

// Returns the next install record of a package on each call. The walk belongs to the user object,
// so a user has one at a time, and names passed while it runs do not redirect it.
int32_t GetInstall(uint32_t word, void* object, VDC_Name applicationName, VDC_Name packageName,
                   VDC_InstallRecord* record) {
  static RAS1_EPB trace = {"GetInstall", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  CatalogUser* user = Checked<CatalogUser>(word, object, "VDCI");
  std::string application, package;
  if (user == nullptr || record == nullptr) return flow.Exit(__LINE__, 2);
  if (!NameOf(applicationName, 8, &application) || !NameOf(packageName, 10, &package))
    return flow.Exit(__LINE__, 1);
  const std::string prefix = application + "." + package + ".";
  uint8_t buffer[kRecordBuffer];
  uint16_t length = 0;
  char keyText[64] = {};
  // 37 is the longest key with its zero: 8 + 1 + 10 + 1 + 16 + 1, the last part being the install
  // date.
  if (int32_t status = NextOfWalk(&user->installRead, prefix.c_str(), 'Z', 100, 37, user->usesFile,
                                  buffer, &length, keyText))
    return flow.Exit(__LINE__, status);
  std::memset(record, ' ', sizeof *record);
  std::vector<std::string> texts;
  if (IsCompact('Z', length)) {
    const std::vector<std::string> parts = Parts(keyText);
    SetText(&record->application, 8, PartOf(parts, 0));
    SetText(&record->package, 10, PartOf(parts, 1));
    SetText(&record->installDate, 16, PartOf(parts, 2));
    texts = CompactTexts(buffer, length, 3, 0);
  } else {
    SetText(&record->application, 8, Field(buffer, 1, 8));
    SetText(&record->package, 10, Field(buffer, 9, 10));
    // The date is taken at its full width, while the name fields beside it are cut at the first
    // blank.
    SetText(&record->installDate, 16,
            std::string_view(reinterpret_cast<const char*>(buffer) + 19, 16));
    texts = {std::string(Field(buffer, 57, 10)), std::string(Field(buffer, 67, 10)),
             std::string(Field(buffer, 77, 10))};
  }
  SetText(&record->version, 10, texts[0]);
  SetText(&record->lowestVersion, 10, texts[1]);
  SetText(&record->attributeTable, 10, texts[2]);
  TraceText("Appl Name", record->application);
  TraceText("Package Name", record->package);
  TraceText("Install Date", record->installDate);
  TraceText("Version/Rel/Mod", record->version);
  TraceText("Lowest Compat VRM", record->lowestVersion);
  TraceText("Attrib Table Name", record->attributeTable);
  return flow.Exit(__LINE__, 0);
}

}  // namespace

// The entries are filled by position, so their order is part of the interface. The leading 9 is
// the number of functions that follow and must change with them.
extern const VDC_Group1 kLookups = {9,           &GetApplication, &GetTable, &GetColumn,
                                    &GetJoin,    &GetParm,        &GetView,  &GetIndex,
                                    &GetInstall, &CloseCatalog};

}  // namespace qlbcore::catalog
