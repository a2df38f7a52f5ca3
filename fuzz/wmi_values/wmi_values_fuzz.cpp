// Fuzz entry of the WMI value conversions. The first byte picks the VARIANT type word
// (and the raw type of the mapping), the second the CIM type; the rest is the payload:
// UTF-16LE units of a BSTR, or the bytes of a number. The whole rest is also given to the
// date-time conversion as text of exactly its length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_wmi/wmi_value_mapping.h"
#include "gnxhost_wmi/wmi_values.h"

using namespace qwbem;

namespace {

constexpr VARTYPE kTypes[] = {VT_EMPTY, VT_NULL, VT_I1,  VT_I2,   VT_I4,   VT_INT,
                              VT_UI1,   VT_UI2,  VT_UI4, VT_UINT, VT_I8,   VT_UI8,
                              VT_BOOL,  VT_R4,   VT_R8,  VT_BSTR, VT_DATE, VT_ARRAY | VT_I4};
constexpr CIMTYPE kCimTypes[] = {CIM_STRING, CIM_DATETIME, CIM_UINT32, CIM_UINT64,
                                 CIM_SINT64, CIM_REAL32,   CIM_REAL64, CIM_SINT32};
constexpr int32_t kRawTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  VARTYPE vt = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
  CIMTYPE cim = kCimTypes[data[1] % (sizeof kCimTypes / sizeof kCimTypes[0])];
  int32_t raw = kRawTypes[(data[0] / 18) % (sizeof kRawTypes / sizeof kRawTypes[0])];
  data += 2;
  size -= 2;

  std::unique_ptr<char[]> text(new char[size ? size : 1]);
  if (size) std::memcpy(text.get(), data, size);
  std::string stamp = gnxhost::cimDateTimeToTimestamp(std::string_view(text.get(), size));
  if (size < 14 && !stamp.empty()) abort();

  VARIANT value;
  VariantInit(&value);
  value.vt = vt;
  Bstr owned;
  if (vt == VT_BSTR) {
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
      units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    owned = Bstr(units);
    value.bstrVal = owned.get();
  } else if ((vt & VT_ARRAY) == 0) {
    std::memcpy(&value.llVal, data, size < 8 ? size : 8);
  }
  gnxhost::convertVariantToInt(value, "f");
  int64_t wide = gnxhost::convertVariantToInt64(value, "f");
  if (gnxhost::convertVariantToUint64(value, "f") != static_cast<uint64_t>(wide)) abort();
  gnxhost::convertVariantToDouble(value, "f");
  gnxhost::convertVariantToString(value, "f");
  gnxhost::convertVariantToUnicodeString(value, "f");

  gnxhost::Metric metric;
  metric.setPortavaName("f");
  metric.setRawMetricType(raw);
  for (bool reduced : {false, true}) {
    VARIANT copy;
    VariantInit(&copy);
    if (vt & VT_ARRAY)
      copy.vt = vt;
    else
      VariantCopy(&copy, &value);
    auto result = reduced ? gnxhost::reducedValueMapping(metric, &copy, cim)
                          : gnxhost::wmiValueMapping(metric, S_OK, &copy, cim, "N/A");
    if (!result || copy.vt != VT_EMPTY) abort();
  }
  return 0;
}
