// The values of SET requests and the process-wide SET request ids.
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xdpudp/ber.h"
#include "xdpudp/model.h"
#include "xdpudp/snmp_set.h"

namespace {

std::string Upper(const char* text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return out;
}

bool Digits(const char* text) {
  const char* at = text;
  if (*at == 0) return false;
  for (; *at != 0; ++at)
    if (!isdigit(static_cast<unsigned char>(*at))) return false;
  return true;
}

}  // namespace

int32_t QAVP_NextSetRequestId() {
  static std::atomic<int32_t> last{0};
  int32_t current = last.load();
  int32_t next = 0;
  do {
    next = current >= INT32_MAX ? 1 : current + 1;
  } while (!last.compare_exchange_weak(current, next));
  return next;
}

int QAVP_GetEnumeratedValue(const AttributeEntry* attribute, const char* value, int32_t* number) {
  if (attribute == nullptr || attribute->AttrEnum == nullptr || value == nullptr || *value == 0)
    return 0;
  const std::string list = Upper(attribute->AttrEnum);
  const std::string name = Upper(value);
  for (size_t at = list.find(name); at != std::string::npos; at = list.find(name, at + 1)) {
    const size_t after = at + name.size();
    const bool blankBefore = at == 0 || list[at - 1] == ' ';
    if (!blankBefore || after >= list.size() || list[after] != '(') continue;
    char* end = nullptr;
    errno = 0;
    const long long found = strtoll(list.c_str() + after + 1, &end, 10);
    if (errno != 0 || *end != ')' || found < INT32_MIN || found > INT32_MAX) continue;
    *number = static_cast<int32_t>(found);
    return 1;
  }
  return 0;
}

int QAVP_CalculatePrintOffset(const char* text) {
  if (text == nullptr) return 0;
  const char* logon = strstr(text, " LOGONID=");
  const char* community = strstr(text, " COMMUNITY=");
  const char* first = logon == nullptr       ? community
                      : community == nullptr ? logon
                                             : (logon < community ? logon : community);
  return first == nullptr ? 0 : static_cast<int>(first - text);
}

int QAVP_EncodeSetValue(const AttributeEntry* attribute, const char* value, uint8_t* buffer,
                        int size, int* resultText) {
  *resultText = 0;
  if (value == nullptr || *value == 0) {
    *resultText = 28;
    return 0;
  }
  uint8_t* cursor = buffer;
  const uint8_t* end = buffer + size;
  const char type = attribute->AttrType;
  if (type == 'D' || type == 'N') {
    const int written = QAV0_FormatBERoctetstringType(&cursor, end, 0x04, value,
                                                      static_cast<int32_t>(strlen(value)));
    if (written == 0) *resultText = 29;
    return written;
  }
  if (type != 'G' && type != 'C') {
    *resultText = 29;
    return 0;
  }
  int32_t number = 0;
  if (Digits(value)) {
    // A number outside the INTEGER's 32 bits is refused, not wrapped into another.
    char* rest = nullptr;
    errno = 0;
    const long long parsed = strtoll(value, &rest, 10);
    if (errno != 0 || parsed < INT32_MIN || parsed > INT32_MAX) {
      *resultText = 29;
      return 0;
    }
    number = static_cast<int32_t>(parsed);
  } else if (QAVP_GetEnumeratedValue(attribute, value, &number) == 0) {
    *resultText = attribute->AttrEnum != nullptr && *attribute->AttrEnum != 0 ? 38 : 30;
    return 0;
  }
  const int written = QAV0_FormatBERintegerType(&cursor, end, 0x02, number);
  if (written == 0) *resultText = 29;
  return written;
}
