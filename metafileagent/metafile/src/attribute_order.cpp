// Registration order lists of sources, and the attribute sequences of the work file.
#include "xdpudp/attribute_order.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model_support.h"
#include "qfn/regular_file.h"
#include "xdpudp/files.h"
#include "xdpudp/storage.h"
#include "xdpudp/text_records.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB order_trace = {"attribute_order", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kWorkRecordSize = 4096;

bool IsReserved(const AttributeEntry* a) { return a->AttrName[0] == '_'; }

bool IsEligible(const AttributeEntry* a) {
  return !IsReserved(a) && a->AttrOrder == 0 && a->AttrType != 'K' && a->AttrAccessible == 1 &&
         a->AlreadyAddedToList == 0;
}

AttributeEntry* AttributeNamed(SourceEntry* source, const char* name) {
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
    if (xdpudp::EqualNoCase(a->AttrName, name)) return a;
  return nullptr;
}

void AddEligibleThenReserved(SourceEntry* source, AttributeEntry* reservedFrom) {
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
    if (IsEligible(a)) QAVP_AddAttributeToList(source, a);
  for (AttributeEntry* a = reservedFrom; a != nullptr; a = a->pNext)
    if (IsReserved(a)) QAVP_AddAttributeToList(source, a);
}

std::vector<std::string_view> Fields(std::string_view record, int count) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (static_cast<int>(fields.size()) < count) {
    at = record.find_first_not_of(' ', at);
    if (at == std::string_view::npos) break;
    if (static_cast<int>(fields.size()) == count - 1) {  // the last field: the rest
      fields.push_back(record.substr(at));
      break;
    }
    size_t end = record.find(' ', at);
    fields.push_back(record.substr(at, end - at));
    if (end == std::string_view::npos) break;
    at = end;
  }
  return fields;
}

bool BeginsWithDigit(std::string_view text) {
  return !text.empty() && isdigit(static_cast<unsigned char>(text[0])) != 0;
}

void TraceOrder(TableEntry* table) {
  if (!(qfn::RAS1_Level(&order_trace) & RAS1_DETAIL)) return;
  for (SourceEntry* source = table->pSE; source != nullptr; source = source->pNext) {
    std::string names;
    for (AttributeEntry* a = source->pAttrOrderList; a != nullptr; a = a->pNextOrder)
      names += std::string(names.empty() ? "" : ", ") + a->AttrName;
    RAS1_Printf(&order_trace, __LINE__, "Attribute order of table <%s> source @%p: %s\n",
                table->TableName, static_cast<void*>(source), names.c_str());
  }
}

}  // namespace

namespace xdpudp {

void FreeWorkFileAttributes(WorkFileAttr* list) {
  while (list != nullptr) {
    WorkFileAttr* next = list->pNext;
    QAV0_FreeStorage(&list);
    list = next;
  }
}

WorkFileAttr* ParseWorkFileRecord(const char* record, const char* tableName, int* count) {
  *count = 0;
  std::vector<std::string_view> fields = Fields(record, 4);
  if (fields.size() < 4) return nullptr;
  if (!BeginsWithDigit(fields[0])) {
    MODEL_DETAIL(order_trace, "Unexpected token <%.*s> not a version number\n",
                 static_cast<int>(fields[0].size()), fields[0].data());
    return nullptr;
  }
  std::string_view table(tableName);
  if (!EqualNoCase(fields[1], table)) return nullptr;
  if (!BeginsWithDigit(fields[2])) {
    MODEL_DETAIL(order_trace, "Unexpected token <%.*s> not a checksum value\n",
                 static_cast<int>(fields[2].size()), fields[2].data());
    return nullptr;
  }
  std::string_view list = fields[3];
  if (list.size() <= table.size() + 4) {
    MODEL_DETAIL(order_trace, "Missing attribute information in workfile record <%s>\n", record);
    return nullptr;
  }
  if (!EqualNoCase(list.substr(3, table.size()), table)) return nullptr;
  std::string_view rest = list.substr(3 + table.size() + 1);

  WorkFileAttr* first = nullptr;
  WorkFileAttr** tail = &first;
  for (bool firstName = true;; firstName = false) {
    if (!firstName) {
      // A description ended by ":" before each later name.
      size_t colon = rest.find(':');
      if (colon == std::string_view::npos || colon <= 1) break;
      rest = rest.substr(colon + 1);
      if (rest.size() <= 1) break;
    }
    size_t comma = rest.find(',');
    if (comma == std::string_view::npos) break;
    std::string_view name = rest.substr(0, comma);
    rest = rest.substr(comma + 1);
    if (!firstName && name.size() <= 1) break;
    if (name.starts_with("$")) name.remove_prefix(1);
    if (name.starts_with("[")) name.remove_prefix(1);
    auto* entry = static_cast<WorkFileAttr*>(QAV0_GetStorage(sizeof(WorkFileAttr)));
    if (entry == nullptr) {
      MODEL_ERROR(order_trace, "****Error: Failed to allocate %d bytes for WorkFileAttr\n",
                  static_cast<int>(sizeof(WorkFileAttr)));
      break;
    }
    memcpy(entry->Name, name.data(), std::min(name.size(), sizeof entry->Name - 1));
    *tail = entry;
    tail = &entry->pNext;
    ++*count;
  }
  return first;
}

}  // namespace xdpudp

void QAVP_AddAttributeToList(SourceEntry* source, AttributeEntry* attribute) {
  if (source == nullptr || attribute == nullptr || attribute->AlreadyAddedToList != 0) return;
  AttributeEntry** tail = &source->pAttrOrderList;
  while (*tail != nullptr) tail = &(*tail)->pNextOrder;
  attribute->pNextOrder = nullptr;
  *tail = attribute;
  attribute->AlreadyAddedToList = 1;
}

void QAVP_LoadDefaultAttributeSequence(SourceEntry* source, AttributeEntry* firstNonReserved) {
  AddEligibleThenReserved(source, firstNonReserved);
}

void QAVP_AddAttributesInWorkFileSequence(TableEntry* table, SourceEntry* source,
                                          WorkFileAttr* work, int workFileAttrCount) {
  for (WorkFileAttr* name = work; name != nullptr; name = name->pNext)
    QAVP_AddAttributeToList(source, AttributeNamed(source, name->Name));
  if (workFileAttrCount < table->AttrCount) AddEligibleThenReserved(source, source->pATR);
}

int QAVP_FindUnmatchedWorkAttributes(SourceEntry* source, WorkFileAttr* work) {
  for (WorkFileAttr* name = work; name != nullptr; name = name->pNext) {
    if (AttributeNamed(source, name->Name) == nullptr) {
      MODEL_DETAIL(order_trace, "Detected unmatched work file attribute <%s>\n", name->Name);
      return 1;
    }
  }
  return 0;
}

void QAVP_AddRemainingAttributes(TableEntry* table, SourceEntry* source, WorkFileAttr* work,
                                 AttributeEntry* firstNonReserved, int workFileAttrCount,
                                 int* unmatched) {
  if (work == nullptr || *unmatched != 0 || table->AttrCount < workFileAttrCount) {
    QAVP_LoadDefaultAttributeSequence(source, firstNonReserved);
    return;
  }
  if (QAVP_FindUnmatchedWorkAttributes(source, work) != 0) {
    *unmatched = 1;
    QAVP_LoadDefaultAttributeSequence(source, firstNonReserved);
    return;
  }
  MODEL_DETAIL(order_trace,
               "Loading attributes in work file sequence with any new attributes at the end\n");
  QAVP_AddAttributesInWorkFileSequence(table, source, work, workFileAttrCount);
}

WorkFileAttr* QAVP_LoadWorkFileAttributes(ApplicationEntry* application, TableEntry* table,
                                          WorkFileAttr* loaded, int* count) {
  if (application == nullptr || table == nullptr) {
    MODEL_ERROR(order_trace, "Missing one or more required parameters, CurrAppl @%p TEptr @%p\n",
                static_cast<void*>(application), static_cast<void*>(table));
    return nullptr;
  }
  if (loaded != nullptr) return loaded;
  std::string name = "qavaw";
  for (int i = 0; i < 3 && application->ApplName[i] != '\0'; ++i)
    name += xdpudp::UpperAscii(application->ApplName[i]);
  char* path = QAV0_ConstructFullyQualifiedName(nullptr, name.c_str());
  if (path == nullptr) return nullptr;
  std::unique_ptr<FILE, int (*)(FILE*)> file(qfn::OpenRegularStream(path), &fclose);
  if (!file) {
    MODEL_DETAIL(order_trace, "Unable to open WorkFileName <%s> Errno %d ErrorText <%s>\n", path,
                 errno, strerror(errno));
    QAV0_FreeStorage(&path);
    return nullptr;
  }
  QAV0_FreeStorage(&path);
  auto* record = static_cast<char*>(QAV0_GetStorage(kWorkRecordSize));
  if (record == nullptr) {
    MODEL_ERROR(order_trace, "****Error: Failed to allocate %d bytes for WorkFileRec buffer\n",
                kWorkRecordSize);
    return nullptr;
  }
  WorkFileAttr* chain = nullptr;
  int names = 0;
  while (QAV0_fgets(record, kWorkRecordSize, file.get()) != nullptr) {
    QAV0_RemoveCRandLF(record, 'B');
    if (strstr(record, "@HELP") != nullptr) break;
    if (record[0] == '\0') continue;
    int recordNames = 0;
    WorkFileAttr* parsed = xdpudp::ParseWorkFileRecord(record, table->TableName, &recordNames);
    if (parsed == nullptr) continue;
    // Of several records for the table the last one counts.
    xdpudp::FreeWorkFileAttributes(chain);
    chain = parsed;
    names = recordNames;
  }
  QAV0_FreeStorage(&record);
  if (count != nullptr) *count = names;
  return chain;
}

void QAVP_ConstructAttributeOrderLinkList(ApplicationEntry* application, TableEntry* table,
                                          int checkReservedAttributes) {
  TableEntry* current = table != nullptr         ? table
                        : application != nullptr ? application->pTE
                                                 : nullptr;
  for (; current != nullptr; current = table != nullptr ? nullptr : current->pNext) {
    ApplicationEntry* owner = application != nullptr ? application : current->pAE;
    WorkFileAttr* work = nullptr;
    int workCount = 0;
    int unmatched = 0;
    for (SourceEntry* source = current->pSE; source != nullptr; source = source->pNext) {
      if (source->pAttrOrderList != nullptr) continue;
      AttributeEntry* firstNonReserved = source->pATR;
      for (; firstNonReserved != nullptr && IsReserved(firstNonReserved);
           firstNonReserved = firstNonReserved->pNext)
        QAVP_AddAttributeToList(source, firstNonReserved);
      for (int order = 1; order <= current->AttrCount; ++order)
        for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
          if (a->AttrOrder == order) {
            QAVP_AddAttributeToList(source, a);
            break;
          }
      if (current->UseWorkFileOrder != 0 && checkReservedAttributes != 0)
        work = QAVP_LoadWorkFileAttributes(owner, current, work, &workCount);
      QAVP_AddRemainingAttributes(current, source, work, firstNonReserved, workCount, &unmatched);
    }
    TraceOrder(current);
    xdpudp::FreeWorkFileAttributes(work);
  }
}
