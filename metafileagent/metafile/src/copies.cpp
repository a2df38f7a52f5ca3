// Copies of attribute lists for the sources of a table and for the keys of key tables.
#include "xdpudp/copies.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>

#include "key_rate_index.h"
#include "model_support.h"
#include "qfn/settings.h"
#include "xdpudp/derived.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/trace_component.h"

namespace {

// Copies attribute lists so that each source of a table, and each key of a key table, has entries
// of its own. QAVP_CheckCopySourceAttributes fills the sources that have no attributes from a
// model source, by way of QAVP_DuplicateSourceAttrs and QAVP_CreateCopySourceAttrs. For key
// tables, QAVP_CheckKeyRateAttributeType finds or makes the list that remembers the last values of
// the row's key and exchanges them with the row's before the rate is computed. Those lists and
// their index hang on the source until TakeKeyRateLists detaches them.
RAS1_EPB copy_trace = {"copies", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// The limit applies to each source by itself: ListOfTheRow compares it with the size of that
// source's index whenever a new key turns up.
constexpr qfn::IntSetting kMaxKeyRateLists = {
    "QAVP_MAX_KEY_RATE_LISTS", 4096, 1, 1 << 20,
    "distinct keys whose last values a source keeps for its rate attributes"};

// strchr also finds the terminating NUL, so without the second test an attribute with no type
// would pass as a rate type.
bool IsRateType(char type) { return strchr("?%#.<>", type) != nullptr && type != '\0'; }

// Returns null when storage runs out. The copy then simply has no last value, and
// QAVP_CheckKeyRateAttributeType passes over it.
LastAttributeInfo* FreshLastValue(const AttributeEntry* model) {
  auto* info = static_cast<LastAttributeInfo*>(QAV0_GetStorage(sizeof(LastAttributeInfo)));
  if (info == nullptr) {
    MODEL_ERROR(copy_trace,
                "***** Unable to allocate %d bytes for LastAttributeInfo storage for attribute "
                "<%s>, errno %d\n",
                static_cast<int>(sizeof(LastAttributeInfo)), model->AttrName, errno);
    return nullptr;
  }
  info->LastValue = QAVP_NO_LAST_VALUE;
  info->LastTime = time(nullptr);
  if (strcmp(model->AttrName, "Agent_Name") == 0) {
    info->AgentName = static_cast<char*>(QAV0_GetStorage(QAVP_AGENT_NAME_SIZE));
    // Copies at most one byte less than the buffer holds, so a longer agent name is cut.
    if (info->AgentName != nullptr && model->ActualAttrValueSize > 0)
      memcpy(info->AgentName, model->AttrValue,
             std::min<size_t>(static_cast<size_t>(model->ActualAttrValueSize),
                              QAVP_AGENT_NAME_SIZE - 1));
  }
  return info;
}

AttributeEntry* FindByName(AttributeEntry* list, const char* name) {
  for (AttributeEntry* a = list; a != nullptr; a = a->pNext)
    if (strcmp(a->AttrName, name) == 0) return a;
  return nullptr;
}

// An operand of a copy: a function entry as it is, a literal as a text of its own, an
// attribute as the copy of the same name in the new list (null when there is none).
void* CopyOperand(void* operand, bool literal, AttributeEntry* list) {
  // Function entries are shared by all attributes. The literal flag must be right, since an
  // operand not marked as literal is read as an AttributeEntry.
  if (operand == nullptr || QAVP_IsDeriveFunction(operand)) return operand;
  if (literal) return xdpudp::CopyText(static_cast<const char*>(operand));
  return FindByName(list, static_cast<AttributeEntry*>(operand)->AttrName);
}

// Runs once the whole list exists, because an operand may name an attribute that comes later in
// it. Until then the operands still point to the model's attributes and texts.
void FixOperands(AttributeEntry* list) {
  for (AttributeEntry* copy = list; copy != nullptr; copy = copy->pNext) {
    // The second operand of this function is a text even when neither literal flag is set, so it
    // must not be looked up as an attribute.
    bool environment = copy->AttrOper1 == QAVP_DeriveFunction(QAVP_FN_GETENVVALUE);
    copy->AttrOper1 =
        CopyOperand(copy->AttrOper1, copy->Oper1String != 0 || copy->Oper1Number != 0, list);
    copy->AttrOper2 = CopyOperand(
        copy->AttrOper2, environment || copy->Oper2String != 0 || copy->Oper2Number != 0, list);
  }
}

char* CopyDelimiter(const char* text, int16_t size, int16_t* sizeOut) {
  char* copy = size > 0 && text != nullptr
                   ? xdpudp::CopyText(std::string_view(text, static_cast<size_t>(size)))
                   : nullptr;
  *sizeOut = copy != nullptr ? size : 0;
  return copy;
}

// A reused list takes the row's key values and forgets its last values.
void TakeKeyValues(const AttributeEntry* row, AttributeEntry* list) {
  // Walks both lists in step, which works because the reused list was itself copied from this
  // source's attributes. The size test keeps the copy within the entry's value.
  for (; row != nullptr && list != nullptr; row = row->pNext, list = list->pNext) {
    if (list->KeyAttr != 0 && list->MaxAttrValueSize == row->MaxAttrValueSize) {
      memcpy(list->AttrValue, row->AttrValue, static_cast<size_t>(row->MaxAttrValueSize));
      list->ActualAttrValueSize = row->ActualAttrValueSize;
    }
  }
}

void ResetLastValues(AttributeEntry* list) {
  for (AttributeEntry* a = list; a != nullptr; a = a->pNext)
    if (IsRateType(a->AttrType) && a->LastAttributeInfo != nullptr) {
      a->LastAttributeInfo->LastValue = QAVP_NO_LAST_VALUE;
      a->LastAttributeInfo->LastTime = time(nullptr);
    }
}

// The row's value as the rate routine takes it: the whole part, held to 64 bits.
int64_t WholeValue(double value) {
  if (std::isnan(value)) return 0;
  // The bound is 2^63, just above INT64_MAX, and casting a double from there on is undefined.
  // Within range the fraction is cut off: 12.9 gives 12 and -12.9 gives -12.
  if (value >= 9.2233720368547758e18) return INT64_MAX;
  if (value <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<int64_t>(value);
}

// The source's list for the row's key, most recently used first in the pNextRate chain.
AttributeEntry* ListOfTheRow(TableEntry* table, SourceEntry* source) {
  // The index is made with the first row that needs it and belongs to the source until
  // TakeKeyRateLists deletes it.
  if (source->pKeyRateIndex == nullptr) source->pKeyRateIndex = new xdpudp::KeyRateIndex();
  xdpudp::KeyRateIndex& index = *source->pKeyRateIndex;
  // A known key returns its list with the last values untouched; the reset below is for new and
  // reused lists.
  if (AttributeEntry* found = index.FindAndPromote(source)) return found;
  int64_t lists = static_cast<int64_t>(index.Size());
  int64_t limit = qfn::ReadSetting(kMaxKeyRateLists);
  AttributeEntry* list = nullptr;
  if (lists >= limit && lists > 0) {
    // True just once per index filling up. With a limit of 4096 the next new key finds 4096 made
    // and 4096 kept; the reuse then raises the made count to 4097 while the index stays at 4096.
    if (source->KeyRateListsMade == lists)
      MODEL_ERROR(copy_trace,
                  "Key rate lists of table <%s> reached %d keys; the least recently used key's "
                  "list is reused from now on\n",
                  table->TableName, static_cast<int>(lists));
    list = index.PopBack(source);
    // Done between PopBack and PushFront, so the list is out of the index while its key values
    // change.
    TakeKeyValues(source->pATR, list);
  } else {
    // A new list needs no TakeKeyValues, since it is copied from the row's attributes as they
    // stand.
    list = QAVP_CreateCopySourceAttrs(source);
    if (list == nullptr) return nullptr;
  }
  // Stops at INT32_MAX instead of overflowing.
  if (source->KeyRateListsMade < INT32_MAX) ++source->KeyRateListsMade;
  ResetLastValues(list);
  index.PushFront(source, list);
  return list;
}

}  // namespace

// Takes no lock itself. The result is null for a null model, an empty list or a failed first
// allocation; a later failure returns the entries made so far. The new entries belong to the
// caller.
AttributeEntry* QAVP_CreateCopySourceAttrs(SourceEntry* model) {
  if (model == nullptr) return nullptr;
  AttributeEntry* first = nullptr;
  AttributeEntry** tail = &first;
  for (AttributeEntry* a = model->pATR; a != nullptr; a = a->pNext) {
    // The size depends on the attribute's maximum value size, so the memcpy below brings the
    // current value along.
    int32_t size = QAVP_AttributeEntrySize(a->MaxAttrValueSize);
    auto* copy = static_cast<AttributeEntry*>(QAV0_GetStorage(size));
    if (copy == nullptr) {
      MODEL_ERROR(copy_trace,
                  "*** Unable to allocate %d bytes for AttributeEntry copy from ATRptr @%p\n", size,
                  static_cast<void*>(a));
      break;
    }
    memcpy(copy, a, static_cast<size_t>(size));
    // The memcpy also copied the chain links, which lead into the model's lists. Members not
    // replaced here, such as the delimiter pointers, still refer to the model's storage.
    copy->pNext = copy->pNextRate = copy->pNextSummary = copy->pNextOrder = nullptr;
    // A last-value chain is never shared: each release frees its own.
    copy->LastAttributeInfo = IsRateType(a->AttrType) ? FreshLastValue(a) : nullptr;
    copy->AttrIsCopy = 1;
    *tail = copy;
    tail = &copy->pNext;
    TableEntry* table = model->pOwnTable;
    // The match needs a single blank, so once the shared delimiter has become ';' further copies
    // leave it alone.
    if (table != nullptr && table->InternalInput != 0 && strcmp(table->DPtype, "SNMP") == 0 &&
        strcmp(copy->AttrName, "Agent_Info") == 0 && copy->AttrDelimiterEndSize == 1 &&
        copy->AttrDelimiterEnd != nullptr && copy->AttrDelimiterEnd[0] == ' ')
      copy->AttrDelimiterEnd[0] = ';';  // shared with the model, which changes too
  }
  // Literal operands are owned by each attribute, so every copy gets its own, also when
  // the list was cut short.
  FixOperands(first);
  return first;
}

// Returns 1 when the target ends up with a list, even one cut short, and 0 otherwise. The locks
// are taken model first, then target, so callers should not come in holding the target's.
int QAVP_DuplicateSourceAttrs(SourceEntry* model, SourceEntry* target) {
  if (model == nullptr || target == nullptr || model == target) return 0;
  xdpudp::LockHold modelHold(&model->EntryLock);
  xdpudp::LockHold targetHold(&target->EntryLock);
  {
    xdpudp::LockHold attributes(&model->SourceAttrLock);
    // Replaces the pointer without releasing a former list, so the target is expected to have
    // none.
    target->pATR = QAVP_CreateCopySourceAttrs(model);
  }
  auto inherit = [](auto& to, const auto& from) {
    // Passes on set values and clears none: a target flag of 1 stays 1 when the model has 0.
    if (from != 0) to = from;
  };
  inherit(target->UsingFilters, model->UsingFilters);
  inherit(target->demandReportOption, model->demandReportOption);
  inherit(target->UsingDerivedAttributes, model->UsingDerivedAttributes);
  inherit(target->SockSetSource, model->SockSetSource);
  inherit(target->PartnerNameBound, model->PartnerNameBound);
  inherit(target->SourceNameAssigned, model->SourceNameAssigned);
  inherit(target->EncryptedPassword, model->EncryptedPassword);
  inherit(target->UTF8DataSource, model->UTF8DataSource);
  inherit(target->SkipNonNumeric, model->SkipNonNumeric);
  inherit(target->RecordSetNewlineChecking, model->RecordSetNewlineChecking);
  inherit(target->UsingDefaultValues, model->UsingDefaultValues);
  inherit(target->UsingFileRegExPattern, model->UsingFileRegExPattern);
  inherit(target->XMLsource, model->XMLsource);
  return target->pATR != nullptr ? 1 : 0;
}

// Returns -1 when a source could not be given a list, leaving later sources untouched, and 0
// otherwise, also when there was nothing to do.
int QAVP_CheckCopySourceAttributes(TableEntry* table, SourceEntry* model) {
  if (table == nullptr || model == nullptr) return 0;
  SourceEntry* first = nullptr;
  {
    xdpudp::LockHold tableHold(&table->EntryLock);
    {
      xdpudp::LockHold modelHold(&model->EntryLock);
      for (AttributeEntry* a = model->pATR; a != nullptr; a = a->pNext)
        if (a->AttrType == 'U') model->UTF8DataSource = 1;
    }
    // Tested after the model's UTF-8 flag is set, so a table with a single source gets the flag
    // too.
    if (table->SourceCount < 2) return 0;
    first = table->pSE;
  }
  for (SourceEntry* source = first; source != nullptr; source = source->pNext) {
    if (source == model) continue;
    xdpudp::LockHold hold(&source->EntryLock);
    // Assigned outright, unlike the inherited flags, and before the test below, so sources with
    // attributes of their own take the model's value as well.
    source->UTF8DataSource = model->UTF8DataSource;
    if (source->pATR != nullptr) continue;
    // The source's old delimiters are freed and replaced by texts of its own, not shared with the
    // model.
    QAV0_FreeStorage(&source->pAttrDelimiterBegin);
    QAV0_FreeStorage(&source->pAttrDelimiterEnd);
    source->pAttrDelimiterBegin = CopyDelimiter(
        model->pAttrDelimiterBegin, model->AttrDelimiterBeginSize, &source->AttrDelimiterBeginSize);
    source->pAttrDelimiterEnd = CopyDelimiter(model->pAttrDelimiterEnd, model->AttrDelimiterEndSize,
                                              &source->AttrDelimiterEndSize);
    // Released first, so that QAVP_DuplicateSourceAttrs can take the model's lock before this
    // source's.
    hold.Release();
    if (QAVP_DuplicateSourceAttrs(model, source) == 0) return -1;
  }
  return 0;
}

// Applies to tables of data type 'K' that include rate attributes and do not belong to an SNMP
// application.
void QAVP_CheckKeyRateAttributeType(TableEntry* table, SourceEntry* source) {
  if (table == nullptr || source == nullptr || table->TableIncludeRateType == 0 ||
      table->DataType != 'K' || (table->pAE != nullptr && table->pAE->SNMPappl != 0))
    return;
  AttributeEntry* list = ListOfTheRow(table, source);
  if (list == nullptr) return;
  AttributeEntry* kept = list;
  // Pairs the first rate attribute of the row with the first of the kept list, the second with the
  // second, and so on. This relies on both lists having the same order.
  for (AttributeEntry* rate = source->pATR; rate != nullptr; rate = rate->pNext) {
    if (!IsRateType(rate->AttrType)) continue;
    while (kept != nullptr && !IsRateType(kept->AttrType)) kept = kept->pNext;
    if (kept == nullptr || rate->LastAttributeInfo == nullptr ||
        kept->LastAttributeInfo == nullptr) {
      MODEL_ERROR(
          copy_trace,
          "Not calling QAVP_LoadRateAttribute for <%s> table <%s> no rate attributes found\n",
          rate->AttrName, table->TableName);
      // The kept list ran out, so the remaining rate attributes have no partner. Otherwise both
      // sides move on by one and the pairing holds.
      if (kept == nullptr) return;
      kept = kept->pNext;
      continue;
    }
    LastAttributeInfo* row = rate->LastAttributeInfo;
    LastAttributeInfo* key = kept->LastAttributeInfo;
    // Read before the swap, while LastValue still holds the row's new value. If the key last had
    // 100 and the row brings 130, current is 130, the row's entry gets 100 to compare with, and
    // the key's list keeps 130 for the next row. For a new key the row's entry receives
    // QAVP_NO_LAST_VALUE.
    int64_t current = WholeValue(row->LastValue);
    std::swap(row->LastValue, key->LastValue);
    std::swap(row->LastTime, key->LastTime);
    QAVP_LoadRateAttribute(source, rate, current, 0, 0, nullptr);
    kept = kept->pNext;
  }
}

namespace xdpudp {

// Hands the chain of lists to the caller, who becomes responsible for releasing it. Both pointers
// are cleared, so a later row starts with a new index.
AttributeEntry* TakeKeyRateLists(SourceEntry* source) {
  AttributeEntry* lists = source->pATRkeyRate;
  source->pATRkeyRate = nullptr;
  delete source->pKeyRateIndex;
  source->pKeyRateIndex = nullptr;
  return lists;
}

}  // namespace xdpudp
