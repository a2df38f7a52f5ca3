// A string attribute made of two operands, each a literal or a string attribute, that
// keeps a value a filter's replacement already gave it.
#include <cstring>
#include <string>
#include <string_view>

#include "rows_trace.h"
#include "utf8_cut.h"
#include "xdpudp/attribute_filters.h"
#include "xdpudp/model.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB concat_trace = {"concatenation", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

std::string_view OperandText(const void* operand, int16_t literal) {
  if (literal != 0) return static_cast<const char*>(operand);
  const auto* a = static_cast<const AttributeEntry*>(operand);
  int32_t size =
      a->ActualAttrValueSize < a->MaxAttrValueSize ? a->ActualAttrValueSize : a->MaxAttrValueSize;
  if (size <= 0) return {};
  return std::string_view(a->AttrValue, strnlen(a->AttrValue, static_cast<size_t>(size)));
}

}  // namespace

void QAVP_BuildConcatenatedStringAttribute(AttributeEntry* attribute) {
  if (attribute == nullptr || attribute->AttrOper1 == nullptr || attribute->AttrOper2 == nullptr)
    return;
  bool literal1 = attribute->Oper1String != 0;
  bool literal2 = attribute->Oper2String != 0;
  std::string_view first = OperandText(attribute->AttrOper1, attribute->Oper1String);
  std::string_view second = OperandText(attribute->AttrOper2, attribute->Oper2String);
  std::string current(
      attribute->AttrValue,
      strnlen(
          attribute->AttrValue,
          static_cast<size_t>(attribute->MaxAttrValueSize > 0 ? attribute->MaxAttrValueSize : 0)));
  bool keep =
      attribute->ValueReplaced != 0 && attribute->ActualAttrValueSize > 0 && !current.empty();
  std::string value;
  if (literal1 && literal2) {
    value.append(first).append(second);
  } else if (!literal1 && literal2) {
    if (keep)
      ROWS_DETAIL(
          concat_trace,
          "Only appending literal operand2 <%.*s> to <%s> to preserve FILTER REPLACE value\n",
          static_cast<int>(second.size()), second.data(), current.c_str());
    value.append(keep ? std::string_view(current) : first).append(second);
  } else if (literal1 && !literal2) {
    if (keep)
      ROWS_DETAIL(
          concat_trace,
          "Only prepending literal operand1 <%.*s> to <%s> to preserve FILTER REPLACE value\n",
          static_cast<int>(first.size()), first.data(), current.c_str());
    value.append(first).append(keep ? std::string_view(current) : second);
  } else if (keep) {
    ROWS_DETAIL(concat_trace, "Preserving FILTER REPLACE value for attribute <%s>\n",
                attribute->AttrName);
    value = current;
  } else {
    value.append(first).append(second);
  }
  xdpudp::rows::SetValueText(attribute, value);
  attribute->ValueReplaced = 0;
}
