// The generic reader of one group of a path text.
#include <cstring>

#include "qfn/ras1.h"
#include "qlbcore/path_spec.h"

namespace {

// The unread part of the text; `left` never goes below 0.
struct Cursor {
  const char* at;
  uint32_t left;

  void Advance(uint32_t n) {
    if (n > left) n = left;
    at += n;
    left -= n;
  }
  void SkipBlanks() {
    while (left > 0 && *at == ' ') Advance(1);
  }
  const char* Find(char c) const {
    return left > 0 ? static_cast<const char*>(std::memchr(at, c, left)) : nullptr;
  }
  const char* FindBefore(char c, const char* end) const {
    return end > at ? static_cast<const char*>(std::memchr(at, c, end - at)) : nullptr;
  }
};

// Finds the body of the group (or the bare body): [body, end) and whether it was braced.
int32_t FindBody(Cursor& cursor, const char* name, uint32_t nameLength, const char** end,
                 bool* braced) {
  bool skipped = false;
  for (;;) {
    cursor.SkipBlanks();
    // Blanks may end a path text: after a skipped group they leave no group to find.
    if (skipped && cursor.left == 0) return QLBPA_NO_GROUP;
    if (cursor.left > nameLength && std::memcmp(cursor.at, name, nameLength) == 0 &&
        cursor.at[nameLength] == ':') {
      cursor.Advance(nameLength + 1);
      cursor.SkipBlanks();
      if (cursor.left == 0 || *cursor.at != '{') return QLBPA_BAD_FORM;
      cursor.Advance(1);
      cursor.SkipBlanks();
      const char* close = cursor.Find('}');
      if (close == nullptr) return QLBPA_BAD_FORM;
      *end = close;
      *braced = true;
      return QLBPA_OK;
    }
    const char* open = cursor.Find('{');
    if (open != nullptr) {
      Cursor afterOpen = cursor;
      afterOpen.Advance(static_cast<uint32_t>(open - cursor.at) + 1);
      const char* close = afterOpen.Find('}');
      if (close == nullptr) return QLBPA_BAD_FORM;
      skipped = true;
      cursor.Advance(static_cast<uint32_t>(close - cursor.at) + 1);
      if (cursor.left == 0) return QLBPA_NO_GROUP;
      continue;
    }
    if (cursor.Find('}') != nullptr || skipped) return QLBPA_BAD_FORM;
    *end = cursor.at + cursor.left;
    *braced = false;
    return QLBPA_OK;
  }
}

QLBPA_Descriptor Describe(const char* text, size_t length) {
  return {text, static_cast<uint16_t>(length), static_cast<uint16_t>(length)};
}

int32_t Read(const char* text, uint32_t length, int32_t maxEntries, const char* name,
             uint32_t nameLength, int32_t* count, QLBPA_Descriptor* keywords,
             QLBPA_Descriptor* values) {
  Cursor cursor{text, text != nullptr ? length : 0};
  const char* end = nullptr;
  bool braced = false;
  if (int32_t status = FindBody(cursor, name, nameLength, &end, &braced)) {
    if (count != nullptr) *count = 0;
    return status;
  }
  int32_t read = 0;
  while (cursor.at < end && read < maxEntries) {
    // The keyword ends at the first "=" of the body; none makes the rest one bare value.
    const char* equals = cursor.FindBefore('=', end);
    if (equals == nullptr) {
      keywords[read] = Describe("", 0);
      values[read] = Describe(cursor.at, static_cast<size_t>(end - cursor.at));
      ++read;
      cursor.Advance(static_cast<uint32_t>(end - cursor.at));
      break;
    }
    keywords[read] = Describe(cursor.at, static_cast<size_t>(equals - cursor.at));
    const char* value = equals + 1;
    const char* valueEnd = value;
    while (valueEnd < end && *valueEnd != ' ' && *valueEnd != '}') ++valueEnd;
    values[read] = Describe(value, static_cast<size_t>(valueEnd - value));
    ++read;
    cursor.Advance(static_cast<uint32_t>(valueEnd - cursor.at));
    while (cursor.at < end && *cursor.at == ' ') cursor.Advance(1);
  }
  if (cursor.at >= end) {
    if (count != nullptr) *count = read;
    return QLBPA_OK;
  }
  if (maxEntries == 0 && braced) return QLBPA_OK;
  return QLBPA_TOO_MANY_ENTRIES;
}

}  // namespace

extern "C" {

int32_t qlbpapar(const char* text, uint32_t length, int32_t maxEntries, const char* groupName,
                 uint32_t groupNameLength, int32_t* count, QLBPA_Descriptor* keywords,
                 QLBPA_Descriptor* values) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (groupName == nullptr || keywords == nullptr || values == nullptr || maxEntries < 0)
    return flow.Exit(__LINE__, static_cast<int32_t>(QLBPA_ABEND));
  try {
    return flow.Exit(__LINE__, Read(text, length, maxEntries, groupName, groupNameLength, count,
                                    keywords, values));
  } catch (...) {
    return flow.Exit(__LINE__, static_cast<int32_t>(QLBPA_ABEND));
  }
}

}  // extern "C"
