// The text of an XML source's attribute: the first unused slot of the parser's work area
// whose name is the attribute's XML name (or its name) with its depth.
#include <cstring>
#include <string>

#include "rows_trace.h"
#include "xdpudp/attribute_values.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/xml_area.h"

namespace {

RAS1_EPB xml_trace = {"xml_values", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr size_t kMaxXMLname = 200;
constexpr char kUsedMark = '!';

// The attribute's value when the row has none for it: zero bytes for numbers, a blank
// for texts.
void DefaultValue(AttributeEntry* a, const char** text, int32_t* size) {
  static const char kZeros[24] = {};
  if (QAVP_IsNumericAttributeType(a->AttrType) != 0) {
    *text = kZeros;
    *size = a->MaxAttrValueSize < 24 ? a->MaxAttrValueSize : 24;
  } else {
    *text = " ";
    *size = 1;
  }
}

bool SlotMatches(const char* name, const std::string& key, bool depthGiven) {
  if (strncmp(name, key.c_str(), key.size()) != 0) return false;
  char next = name[key.size()];
  return next == ':' || (depthGiven && next == '\0');
}

}  // namespace

int QAVP_LoadXMLdata(DP_Anchor* /*anchor*/, SourceEntry* source, AttributeEntry* a,
                     const char** text, int32_t* size) {
  if (source == nullptr || a == nullptr || text == nullptr || size == nullptr) return 0;
  QAV_XMLparseWorkArea* area = source->XMLparseWorkArea;
  if (area == nullptr) return 0;
  std::string key = a->AttrXMLname != nullptr ? a->AttrXMLname : a->AttrName;
  if (key.size() > kMaxXMLname) key.resize(kMaxXMLname);
  bool depthGiven = a->AttrXMLdepth >= 0;
  if (depthGiven) key += ":" + std::to_string(a->AttrXMLdepth);
  bool defaulted = false;
  for (QAV_XMLattr& slot : area->attrArray) {
    if (slot.name == nullptr || slot.name[0] == '\0') {
      if (a->KeyAttr != 0) return 0;
      if (!defaulted) DefaultValue(a, text, size);
      return 1;
    }
    if (slot.name[0] == kUsedMark || !SlotMatches(slot.name, key, depthGiven)) continue;
    if (slot.value == nullptr || slot.value[0] == '\0') {
      if (a->KeyAttr != 0) return 0;
      DefaultValue(a, text, size);
      defaulted = true;
      continue;  // a later slot with a value still wins
    }
    const char* value = slot.value;
    size_t length = strlen(value);
    if (a->AttrDelimiterBegin != nullptr && a->AttrDelimiterBeginSize > 0) {
      const char* begin = strstr(value, a->AttrDelimiterBegin);
      size_t delimiter = static_cast<size_t>(a->AttrDelimiterBeginSize);
      if (begin != nullptr && strlen(begin) > delimiter && length > delimiter) {
        value += delimiter;
        length -= delimiter;
      }
    }
    slot.name[0] = kUsedMark;
    *text = value;
    *size = static_cast<int32_t>(length);
    ROWS_DETAIL(xml_trace, "XML value of <%s> from slot <%s>\n", a->AttrName, slot.name);
    return 1;
  }
  return 0;  // every slot passed
}
