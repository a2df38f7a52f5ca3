// Typed threshold comparisons: the row's value is the left operand.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qgn/request.h"

namespace {

template <typename T>
int Compare(_IntfOper op, T value, T threshold) {
  switch (op) {
    case IntfEQ: return value == threshold;
    case IntfNE: return value != threshold;
    case IntfGE: return value >= threshold;
    case IntfLE: return value <= threshold;
    case IntfLT: return value < threshold;
    case IntfGT: return value > threshold;
  }
  return 0;
}

int FromStrcmp(_IntfOper op, int order) { return Compare(op, order, 0); }

constexpr size_t kMaxUnpad = 1023;

}  // namespace

int vexo::GetUnpadStringLength(const char* text) {
  size_t n = strnlen(text, kMaxUnpad);
  while (n > 0 && text[n - 1] == ' ') --n;
  return static_cast<int>(n);
}

char* vexo::StringCopyUnpad(char* target, char* source, int length) {
  size_t n = length > 0 ? static_cast<size_t>(length) : strlen(source);
  size_t used = strnlen(source, n);
  while (used > 0 && source[used - 1] == ' ') --used;
  if (target == nullptr) {
    source[used] = '\0';
    return source;
  }
  memmove(target, source, used);
  target[used] = '\0';
  return target;
}

int vexo::IsException(_IntfOper op, const char* value, const char* threshold) {
  char left[kMaxUnpad + 1];
  char right[kMaxUnpad + 1];
  size_t l = static_cast<size_t>(GetUnpadStringLength(value));
  size_t r = static_cast<size_t>(GetUnpadStringLength(threshold));
  memcpy(left, value, l);
  left[l] = '\0';
  memcpy(right, threshold, r);
  right[r] = '\0';
  return FromStrcmp(op, strcmp(left, right));
}

int vexo::IsException(_IntfOper op, const char* value, const char* threshold, int length) {
  if (length <= 0) return FromStrcmp(op, 0);
  size_t n = static_cast<size_t>(length);
  std::vector<char> left(n, ' ');
  std::vector<char> right(n, ' ');
  memcpy(left.data(), value, strnlen(value, n));
  memcpy(right.data(), threshold, strnlen(threshold, n));
  return FromStrcmp(op, strncmp(left.data(), right.data(), n));
}

int vexo::IsException(_IntfOper op, int32_t value, int32_t threshold) {
  return Compare(op, value, threshold);
}
int vexo::IsException(_IntfOper op, uint32_t value, uint32_t threshold) {
  return Compare(op, value, threshold);
}
int vexo::IsException(_IntfOper op, int16_t value, int16_t threshold) {
  return Compare(op, value, threshold);
}
int vexo::IsException(_IntfOper op, uint16_t value, uint16_t threshold) {
  return Compare(op, value, threshold);
}
int vexo::IsException(_IntfOper op, float value, float threshold) {
  return Compare(op, value, threshold);
}
int vexo::IsException(_IntfOper op, double value, double threshold) {
  return Compare(op, value, threshold);
}
int vexo::IsException(_IntfOper op, int32_t value, const char* threshold) {
  return Compare(op, value, static_cast<int32_t>(atoi(threshold)));
}
int vexo::IsException(_IntfOper op, uint32_t value, const char* threshold) {
  return Compare(op, value, static_cast<uint32_t>(atoi(threshold)));
}
int vexo::IsException(_IntfOper op, int16_t value, const char* threshold) {
  return Compare(op, value, static_cast<int16_t>(atoi(threshold)));
}
int vexo::IsException(_IntfOper op, uint16_t value, const char* threshold) {
  return Compare(op, value, static_cast<uint16_t>(atoi(threshold)));
}
int vexo::IsException(_IntfOper op, float value, const char* threshold) {
  return Compare(op, value, static_cast<float>(atof(threshold)));
}
int vexo::IsException(_IntfOper op, double value, const char* threshold) {
  return Compare(op, value, atof(threshold));
}

int vexo::findDataLength(const ColumnInfo* column, const char* row) {
  if (column->type == IntfChar || column->type == IntfString || column->type == IntfUtf8) {
    int n = column->length;
    const char* value = row + column->offset;
    while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\0')) --n;
    return n;
  }
  return column->length;
}
