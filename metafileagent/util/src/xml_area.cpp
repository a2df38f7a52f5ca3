// The XML work area: the parser callbacks that collect names and values into slots.
#include "xdpudp/xml_area.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>

#include "qfn/ras1.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB xml_trace = {"xml_area", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// A value that grows piece by piece in append mode stops growing here.
constexpr size_t kValueCap = 1 << 20;
// ":" depth ":" count: two 32-bit numbers with their signs and separators.
constexpr size_t kQualifierSize = 2 * 12;
// The first storage of the text piece being read, kept for the pieces after it.
constexpr size_t kPendingStart = 256;

QAV_XMLparseWorkArea* AreaOf(void* data) { return static_cast<QAV_XMLparseWorkArea*>(data); }

char* CopyText(const char* text, size_t length) {
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(length + 1)));
  if (copy != nullptr) memcpy(copy, text, length);
  return copy;
}

// Kept out of line: inlined, a copy of a size known to be small becomes a string
// instruction that is slow to start, for the few bytes of a name.
[[gnu::noinline]] void CopyBytes(char* to, const char* from, size_t count) {
  memcpy(to, from, count);
}

bool InTextStore(const QAV_XMLparseWorkArea& area, const char* text) {
  return text >= area.textStore && text < area.textStore + QAV_XML_TEXT_STORE;
}

// Room for size bytes at the end of the area's text store, or null when it is full.
char* TakeFromTextStore(QAV_XMLparseWorkArea& area, size_t size) {
  const int32_t used = area.textStoreUsed;
  if (used < 0 || used > QAV_XML_TEXT_STORE ||
      size > static_cast<size_t>(QAV_XML_TEXT_STORE - used))
    return nullptr;
  area.textStoreUsed = used + static_cast<int32_t>(size);
  return area.textStore + used;
}

// A slot's text copied (and terminated) into the text store, or into storage of its own.
char* StoreText(QAV_XMLparseWorkArea& area, const char* text, size_t length) {
  char* copy = TakeFromTextStore(area, length + 1);
  if (copy == nullptr) return CopyText(text, length);
  memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Releases a slot's text: storage of its own is freed; the text store's space comes back
// when the text is the store's last, else with the store as a whole.
void ReleaseText(QAV_XMLparseWorkArea& area, char** text) {
  if (*text == nullptr) return;
  if (!InTextStore(area, *text)) {
    QAV0_FreeStorage(text);
    return;
  }
  const char* end = area.textStore + area.textStoreUsed;
  if (*text + strlen(*text) + 1 == end)
    area.textStoreUsed = static_cast<int32_t>(*text - area.textStore);
  *text = nullptr;
}

// isspace, without a call for ASCII, which every locale classes the same.
bool IsSpace(unsigned char c) {
  return c < 0x80 ? c == ' ' || (c >= '\t' && c <= '\r') : isspace(c) != 0;
}

bool IsUsed(const QAV_XMLattr& slot) { return slot.name != nullptr && slot.name[0] != '\0'; }

void MarkWithoutValue(QAV_XMLparseWorkArea& area, int slot, bool without) {
  uint64_t bit = uint64_t(1) << (slot % 64);
  if (without)
    area.slotsWithoutValue[slot / 64] |= bit;
  else
    area.slotsWithoutValue[slot / 64] &= ~bit;
}

// The bookkeeping of the slots taken again from the slots themselves.
void RecountSlots(QAV_XMLparseWorkArea& area) {
  int used = 0;
  while (used < QAV_XML_SLOTS && IsUsed(area.attrArray[used])) ++used;
  area.usedSlots = static_cast<int16_t>(used);
  for (uint64_t& word : area.slotsWithoutValue) word = 0;
  for (int slot = 0; slot < used; ++slot)
    if (area.attrArray[slot].value == nullptr) MarkWithoutValue(area, slot, true);
}

// The first slot without a name: the one behind the used ones, as counted.
int FirstFreeSlot(QAV_XMLparseWorkArea& area) {
  int counted = area.usedSlots;
  bool agrees = counted >= 0 && counted <= QAV_XML_SLOTS &&
                (counted == QAV_XML_SLOTS || !IsUsed(area.attrArray[counted])) &&
                (counted == 0 || IsUsed(area.attrArray[counted - 1]));
  if (!agrees) RecountSlots(area);
  return area.usedSlots < QAV_XML_SLOTS ? area.usedSlots : -1;
}

// The name as stored: "name:depth:count", and its length in *qualified_length; in the
// area's text store while it has room.
char* QualifiedName(QAV_XMLparseWorkArea& area, const char* name, size_t length, int32_t depth,
                    int32_t count, size_t* qualified_length) {
  // Written where it stays, with room for the longest qualifier as storage of its own has.
  const size_t room = length + kQualifierSize + 1;
  char* qualified = TakeFromTextStore(area, room);
  if (qualified == nullptr)
    qualified = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(room)));
  if (qualified == nullptr) return nullptr;
  memcpy(qualified, name, length);
  char* at = qualified + length;
  char* end = qualified + length + kQualifierSize;
  *at++ = ':';
  at = std::to_chars(at, end, depth).ptr;
  *at++ = ':';
  at = std::to_chars(at, end, count).ptr;
  *at = '\0';
  *qualified_length = static_cast<size_t>(at - qualified);
  return qualified;
}

// Copies pairs up to the first without a name; false when a name cannot be copied.
bool CopyPairs(const QAV_XMLattr* from, QAV_XMLattr* to) {
  for (int slot = 0; slot < QAV_XML_SLOTS && IsUsed(from[slot]); ++slot) {
    to[slot].name = CopyText(from[slot].name, strlen(from[slot].name));
    if (to[slot].name == nullptr) return false;
    if (from[slot].value != nullptr)
      to[slot].value = CopyText(from[slot].value, strlen(from[slot].value));
  }
  return true;
}

void SetSlotValue(QAV_XMLattr& slot, const char* data, size_t length, QAV_XMLparseWorkArea* area,
                  int index) {
  // A value that is the store's last text makes room for the one that replaces it, as
  // pieces of one text do when they replace each other.
  if (slot.value != nullptr && InTextStore(*area, slot.value)) {
    const int32_t at = static_cast<int32_t>(slot.value - area->textStore);
    if (at + static_cast<int32_t>(strlen(slot.value)) + 1 == area->textStoreUsed &&
        length + 1 <= static_cast<size_t>(QAV_XML_TEXT_STORE - at)) {
      area->textStoreUsed = at;
      slot.value = StoreText(*area, data, length);
      MarkWithoutValue(*area, index, false);
      return;
    }
  }
  char* value = StoreText(*area, data, length);
  if (value == nullptr) {
    RAS1_Printf(&xml_trace, __LINE__,
                "*****Error: Unable to allocate %d bytes for value, area @%p slot %d\n",
                static_cast<int>(length + 1), static_cast<void*>(area), index);
    return;
  }
  ReleaseText(*area, &slot.value);
  slot.value = value;
  MarkWithoutValue(*area, index, false);
}

void AppendSlotValue(QAV_XMLattr& slot, const char* data, size_t length, QAV_XMLparseWorkArea* area,
                     int index) {
  size_t old_length = strlen(slot.value);
  bool blank = old_length > 0 && !IsSpace(static_cast<unsigned char>(slot.value[old_length - 1]));
  size_t total = old_length + (blank ? 1 : 0) + length;
  if (total > kValueCap) {
    RAS1_Printf(&xml_trace, __LINE__,
                "Warning: XML value of slot %d reached %d bytes, further data dropped\n", index,
                static_cast<int>(kValueCap));
    return;
  }
  auto* value = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(total + 1)));
  if (value == nullptr) {
    RAS1_Printf(&xml_trace, __LINE__,
                "*****Error: Unable to allocate %d bytes for value, area @%p slot %d\n",
                static_cast<int>(total + 1), static_cast<void*>(area), index);
    return;
  }
  memcpy(value, slot.value, old_length);
  if (blank) value[old_length] = ' ';
  memcpy(value + old_length + (blank ? 1 : 0), data, length);
  ReleaseText(*area, &slot.value);
  slot.value = value;
}

bool AttributeMatches(const QAV_XMLattr& entry, const char* attribute_name,
                      size_t attribute_length) {
  return (attribute_length == 0 || entry.name[0] == attribute_name[0]) &&
         strncmp(entry.name, attribute_name, attribute_length) == 0 &&
         entry.name[attribute_length] == ':';
}

// What the walk over the slots would do, found without it where that is sure: every name
// has its own count, so character data can match only the slot of CurrentElement's name;
// an attribute's value goes to the first matching slot without a value, and the used
// slots without one are known. False when the walk has to decide.
bool PlacedWithoutWalk(QAV_XMLparseWorkArea* area, const char* attribute_name,
                       size_t attribute_length, const char* data, size_t data_length) {
  const int used = area->usedSlots;
  if (used < 0 || used > QAV_XML_SLOTS || (used > 0 && !IsUsed(area->attrArray[used - 1])) ||
      (used < QAV_XML_SLOTS && IsUsed(area->attrArray[used])))
    return false;  // the count does not agree with the slots
  if (attribute_name == nullptr) {
    const int slot = area->elementSlot;
    if (area->CurrentElement[0] == '\0' || slot < 0 || slot >= used ||
        strcmp(area->attrArray[slot].name, area->CurrentElement) != 0)
      return false;
    QAV_XMLattr& entry = area->attrArray[slot];
    if (entry.value != nullptr && area->appendMode != 0)
      AppendSlotValue(entry, data, data_length, area, slot);
    else if (entry.value == nullptr || entry.value[0] != '\0')
      SetSlotValue(entry, data, data_length, area, slot);
    return true;
  }
  for (int word = 0; word * 64 < used; ++word) {
    for (uint64_t bits = area->slotsWithoutValue[word]; bits != 0; bits &= bits - 1) {
      const int slot = word * 64 + __builtin_ctzll(bits);
      if (slot >= used) return false;
      QAV_XMLattr& entry = area->attrArray[slot];
      if (entry.value != nullptr) return false;  // the marks do not agree with the slots
      if (!AttributeMatches(entry, attribute_name, attribute_length)) continue;
      SetSlotValue(entry, data, data_length, area, slot);
      return true;
    }
  }
  return false;  // only slots with values match, if any: the walk decides
}

// Places the text piece read so far, as one value. The piece's storage stays with the
// area for the next piece.
void PlacePendingText(QAV_XMLparseWorkArea* area) {
  if (area->pendingLength == 0) return;
  QAV0_XMLsetValue(area, nullptr, area->pendingText, area->pendingLength);
  area->pendingLength = 0;
}

}  // namespace

QAV_XMLparseWorkArea* QAV0_InitializeXMLparsing() {
  auto* area = static_cast<QAV_XMLparseWorkArea*>(QAV0_GetStorage(sizeof(QAV_XMLparseWorkArea)));
  if (area == nullptr) {
    RAS1_Printf(&xml_trace, __LINE__,
                "*****Error: Unable to allocate %d bytes for QAV_XMLparseWorkArea\n",
                static_cast<int>(sizeof(QAV_XMLparseWorkArea)));
    return nullptr;
  }
  area->currentIndex = -1;
  area->parser = QAV0_SetXMLhandlers(area);
  if (area->parser == nullptr) QAV0_FreeStorage(&area);
  return area;
}

XML1_Parser QAV0_SetXMLhandlers(QAV_XMLparseWorkArea* area) {
  XML1_Parser parser = XML1_ParserCreate(nullptr);
  if (parser == nullptr) {
    RAS1_Printf(&xml_trace, __LINE__, "*****Error: Unable to create XML parser for area @%p\n",
                static_cast<void*>(area));
    return nullptr;
  }
  XML1_SetUserData(parser, area);
  XML1_SetElementHandler(parser, QAV0_XMLstartElement, QAV0_XMLendElement);
  XML1_SetProcessingInstructionHandler(parser, QAV0_XMLprocessingInstructionHandler);
  XML1_SetCharacterDataHandler(parser, QAV0_XMLcharDataHandler);
  XML1_SetCommentHandler(parser, QAV0_XMLcommentHandler);
  XML1_SetDefaultHandler(parser, QAV0_XMLdefaultHandler);
  return parser;
}

void QAV0_XMLstartElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  QAV_XMLparseWorkArea* area = AreaOf(data);
  PlacePendingText(area);
  if (name != nullptr && name[0] != '\0') {
    QAV0_XMLsetName(area, name, 0);
    for (int i = 0;
         attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr;
         i += 2) {
      QAV0_XMLsetName(area, attributes[i], 1);
      QAV0_XMLsetValue(area, attributes[i], attributes[i + 1],
                       static_cast<int>(strlen(attributes[i + 1])));
    }
  }
  ++area->depth;
}

void QAV0_XMLendElement(void* data, const XML_Char* /*name*/) {
  QAV_XMLparseWorkArea* area = AreaOf(data);
  PlacePendingText(area);
  --area->depth;
  area->currentIndex = -1;
  area->CurrentElement[0] = '\0';
}

void QAV0_XMLcharDataHandler(void* data, const XML_Char* text, int length) {
  QAV_XMLparseWorkArea* area = AreaOf(data);
  if (text == nullptr || length <= 0) return;
  size_t total = static_cast<size_t>(area->pendingLength) + static_cast<size_t>(length);
  if (total > kValueCap) {
    RAS1_Printf(&xml_trace, __LINE__,
                "Warning: XML text piece reached %d bytes, further data dropped\n",
                static_cast<int>(kValueCap));
    return;
  }
  if (area->pendingText == nullptr || total + 1 > static_cast<size_t>(area->pendingCapacity)) {
    // Room for twice the piece, so that a piece in many parts is copied a few times only.
    const size_t capacity = std::min(std::max(2 * (total + 1), kPendingStart), kValueCap + 1);
    auto* grown = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(capacity)));
    if (grown == nullptr) {
      RAS1_Printf(&xml_trace, __LINE__,
                  "*****Error: Unable to allocate %d bytes for value, area @%p\n",
                  static_cast<int>(total + 1), static_cast<void*>(area));
      return;
    }
    if (area->pendingLength > 0)
      memcpy(grown, area->pendingText, static_cast<size_t>(area->pendingLength));
    QAV0_FreeStorage(&area->pendingText);
    area->pendingText = grown;
    area->pendingCapacity = static_cast<int32_t>(capacity);
  }
  memcpy(area->pendingText + area->pendingLength, text, static_cast<size_t>(length));
  area->pendingLength = static_cast<int32_t>(total);
  area->pendingText[total] = '\0';
}

// What these handlers receive is traced at the detail level: documents that carry
// comments cost no trace line each while nobody asked for them.
void QAV0_XMLcommentHandler(void* data, const XML_Char* text) {
  PlacePendingText(AreaOf(data));
  if (RAS1_Sync(&xml_trace) & RAS1_DETAIL)
    RAS1_Printf(&xml_trace, __LINE__, "XML comment <%s>\n", text);
}

void QAV0_XMLdefaultHandler(void* /*area*/, const XML_Char* data, int length) {
  if (RAS1_Sync(&xml_trace) & RAS1_DETAIL)
    RAS1_Printf(&xml_trace, __LINE__, "XML default data <%.*s>\n", length, data);
}

void QAV0_XMLprocessingInstructionHandler(void* area, const XML_Char* target,
                                          const XML_Char* data) {
  PlacePendingText(AreaOf(area));
  if (RAS1_Sync(&xml_trace) & RAS1_DETAIL)
    RAS1_Printf(&xml_trace, __LINE__, "XML processing instruction <%s> <%s>\n", target, data);
}

void QAV0_XMLsetName(QAV_XMLparseWorkArea* area, const char* name, int is_attribute) {
  if (area == nullptr || name == nullptr || name[0] == '\0') return;
  if (area->XMLcurrentElementCount == INT_MAX) {
    area->XMLcurrentElementCount = 1;
    area->namesMayRepeat = 1;  // the counts begin again
  } else {
    ++area->XMLcurrentElementCount;
  }
  const size_t length = strlen(name);
  size_t qualified_length = 0;
  char* qualified = QualifiedName(*area, name, length, area->depth, area->XMLcurrentElementCount,
                                  &qualified_length);
  if (qualified == nullptr) {
    RAS1_Printf(&xml_trace, __LINE__, "*****Error: Unable to allocate %d bytes for XML name [%s]\n",
                static_cast<int>(length + kQualifierSize + 1), name);
    return;
  }
  if (!is_attribute) {
    // Read as a string only: what lies behind its end is not cleared.
    const size_t kept = std::min(qualified_length, sizeof area->CurrentElement - 1);
    CopyBytes(area->CurrentElement, qualified, kept);
    area->CurrentElement[kept] = '\0';
  }
  int slot = FirstFreeSlot(*area);
  if (slot < 0) {
    RAS1_Printf(&xml_trace, __LINE__,
                "Warning: Unable to obtain empty array slot for XML name [%s]\n", qualified);
    // The name was the store's last text, with its room.
    if (InTextStore(*area, qualified) &&
        qualified + length + kQualifierSize + 1 == area->textStore + area->textStoreUsed)
      area->textStoreUsed = static_cast<int32_t>(qualified - area->textStore);
    else
      ReleaseText(*area, &qualified);
    if (!is_attribute) area->elementSlot = -1;
    return;
  }
  ReleaseText(*area, &area->attrArray[slot].name);
  area->attrArray[slot].name = qualified;
  area->currentIndex = static_cast<int16_t>(slot);
  area->usedSlots = static_cast<int16_t>(slot + 1);
  MarkWithoutValue(*area, slot, area->attrArray[slot].value == nullptr);
  if (!is_attribute) area->elementSlot = static_cast<int16_t>(slot);
}

void QAV0_XMLsetValue(QAV_XMLparseWorkArea* area, const char* attribute_name, const char* data,
                      int length) {
  if (area == nullptr || data == nullptr || length <= 0) return;
  while (length > 0 && IsSpace(static_cast<unsigned char>(*data))) {
    ++data;
    --length;
  }
  if (length == 0) return;
  size_t data_length = static_cast<size_t>(length);
  size_t attribute_length = attribute_name != nullptr ? strlen(attribute_name) : 0;
  if (area->namesMayRepeat == 0 &&
      PlacedWithoutWalk(area, attribute_name, attribute_length, data, data_length))
    return;
  int last_match = -1;
  int slot = 0;
  for (; slot < QAV_XML_SLOTS && IsUsed(area->attrArray[slot]); ++slot) {
    QAV_XMLattr& entry = area->attrArray[slot];
    bool matches =
        attribute_name != nullptr
            ? AttributeMatches(entry, attribute_name, attribute_length)
            : area->CurrentElement[0] != '\0' && strcmp(entry.name, area->CurrentElement) == 0;
    if (!matches) continue;
    if (entry.value == nullptr) {
      SetSlotValue(entry, data, data_length, area, slot);
      return;
    }
    if (attribute_name == nullptr && area->appendMode != 0) {
      AppendSlotValue(entry, data, data_length, area, slot);
      return;
    }
    last_match = slot;
  }
  if (last_match >= 0 && area->attrArray[last_match].value[0] != '\0') {
    SetSlotValue(area->attrArray[last_match], data, data_length, area, last_match);
    return;
  }
  if (last_match < 0 && slot == QAV_XML_SLOTS)
    RAS1_Printf(&xml_trace, __LINE__,
                "Warning: Unable to obtain empty array slot for XML value [%.*s]\n", length, data);
}

void QAV0_FreeXMLattrs(QAV_XMLparseWorkArea* area) {
  if (area == nullptr) return;
  QAV0_FreeStorage(&area->pendingText);
  area->pendingLength = 0;
  area->pendingCapacity = 0;
  // The text store is given back whole; only texts of their own are freed one by one.
  for (QAV_XMLattr& slot : area->attrArray) {
    for (char** text : {&slot.name, &slot.value}) {
      if (*text == nullptr) continue;
      if (InTextStore(*area, *text))
        *text = nullptr;
      else
        QAV0_FreeStorage(text);
    }
  }
  area->textStoreUsed = 0;
  RecountSlots(*area);
  area->namesMayRepeat = 0;  // names given from here on have counts of their own
}

int QAV0_CopyXMLattrs(QAV_XMLparseWorkArea* area, QAV_XMLattr* saved) {
  if (area == nullptr || saved == nullptr) return 0;
  return CopyPairs(area->attrArray, saved) ? 1 : 0;
}

int QAV0_RestoreXMLattrs(QAV_XMLparseWorkArea* area, QAV_XMLattr* saved) {
  if (area == nullptr || saved == nullptr) return 0;
  for (QAV_XMLattr& slot : area->attrArray) slot = QAV_XMLattr{nullptr, nullptr};
  bool copied = CopyPairs(saved, area->attrArray);
  RecountSlots(*area);
  area->namesMayRepeat = 1;  // the saved names may be anyone's
  for (int slot = 0; slot < QAV_XML_SLOTS; ++slot) {
    QAV0_FreeStorage(&saved[slot].name);
    QAV0_FreeStorage(&saved[slot].value);
  }
  return copied ? 1 : 0;
}
