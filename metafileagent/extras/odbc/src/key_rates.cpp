// Rates of a Key table computed per key: one copy of the source's attributes per distinct
// combination of key values keeps the previous values of that key's rate attributes.
#include <cstring>

#include "odbc_trace.h"
#include "qfn/bytes.h"
#include "xdpudp/attribute_values.h"
#include "xdpudp/copies.h"
#include "xdpudp/model.h"
#include "xdpudp/time_stamp.h"

namespace {

RAS1_EPB rates_trace = {"odbc_key_rates", __FILE__, "QAVENGINE", 0, 0};

bool IsRateType(char type) { return type == '?' || type == '#' || type == '%'; }

AttributeEntry* NextKey(AttributeEntry* a) {
  while (a != nullptr && a->KeyAttr == 0) a = a->pNext;
  return a;
}

AttributeEntry* NextRate(AttributeEntry* a) {
  while (a != nullptr && !IsRateType(a->AttrType)) a = a->pNext;
  return a;
}

bool SameKey(AttributeEntry* row, AttributeEntry* copy) {
  for (AttributeEntry *r = NextKey(row), *c = NextKey(copy); r != nullptr;
       r = NextKey(r->pNext), c = NextKey(c->pNext)) {
    if (c == nullptr || strcmp(r->AttrName, c->AttrName) != 0 || r->ActualAttrValueSize <= 0 ||
        r->ActualAttrValueSize != c->ActualAttrValueSize ||
        memcmp(r->AttrValue, c->AttrValue, static_cast<size_t>(r->ActualAttrValueSize)) != 0)
      return false;
  }
  return true;
}

// The new copy's key values are the row's, so that later rows of this key find it.
void TakeKey(AttributeEntry* row, AttributeEntry* copy) {
  for (AttributeEntry *r = NextKey(row), *c = NextKey(copy); r != nullptr && c != nullptr;
       r = NextKey(r->pNext), c = NextKey(c->pNext)) {
    int size =
        r->ActualAttrValueSize < c->MaxAttrValueSize ? r->ActualAttrValueSize : c->MaxAttrValueSize;
    memset(c->AttrValue, 0, static_cast<size_t>(c->MaxAttrValueSize));
    if (size > 0) memcpy(c->AttrValue, r->AttrValue, static_cast<size_t>(size));
    c->ActualAttrValueSize = size;
  }
}

void NoPreviousValue(AttributeEntry* copy) {
  for (AttributeEntry* c = NextRate(copy); c != nullptr; c = NextRate(c->pNext))
    if (c->LastAttributeInfo != nullptr) {
      c->LastAttributeInfo->LastValue = QAVP_NO_LAST_VALUE;
      c->LastAttributeInfo->LastTime = xdpudp::ClockSeconds();
    }
}

}  // namespace

int QAVP_ProcessKeyRateAttributes(DP_Anchor* anchor, SourceEntry* source) {
  if (source == nullptr || source->pOwnTable == nullptr || source->pOwnTable->DataType != 'K' ||
      source->pOwnTable->TableIncludeRateType == 0)
    return 1;
  bool debug = qavengine::odbc::Debug(anchor);
  AttributeEntry* copy = nullptr;
  AttributeEntry* last = nullptr;
  for (AttributeEntry* c = source->pATRkeyRate; c != nullptr; c = c->pNextRate) {
    last = c;
    if (SameKey(source->pATR, c)) {
      copy = c;
      break;
    }
  }
  if (copy == nullptr) {
    copy = QAVP_CreateCopySourceAttrs(source);
    if (copy == nullptr) {
      ODBC_TRACE(rates_trace, RAS1_ERROR, debug,
                 "****Error: Unable to copy the attributes of table <%s> for a new key",
                 source->pOwnTable->TableName);
      return 1;
    }
    NoPreviousValue(copy);
    TakeKey(source->pATR, copy);
    if (last == nullptr)
      source->pATRkeyRate = copy;
    else
      last->pNextRate = copy;
    ODBC_TRACE(rates_trace, RAS1_FLOW, debug, "New key copy @%p for table <%s>",
               static_cast<void*>(copy), source->pOwnTable->TableName);
  }
  for (AttributeEntry *r = NextRate(source->pATR), *c = NextRate(copy);
       r != nullptr && c != nullptr; r = NextRate(r->pNext), c = NextRate(c->pNext)) {
    uint32_t current = qfn::LoadLE32(reinterpret_cast<const uint8_t*>(r->AttrValue));
    if (r->LastAttributeInfo != nullptr && c->LastAttributeInfo != nullptr) {
      r->LastAttributeInfo->LastValue = c->LastAttributeInfo->LastValue;
      r->LastAttributeInfo->LastTime = c->LastAttributeInfo->LastTime;
      c->LastAttributeInfo->LastValue = current;
    }
    xdpudp::LoadRateAttribute(source, r, current, 0, 0.0, nullptr);
  }
  return 1;
}
