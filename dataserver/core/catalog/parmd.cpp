// The parameter text of a parameter record (ParmD) and its compiled form: two digits
// and bytes, a zero byte and a length byte and bytes, a "*0" list of field entries
// or a "*1" binary table. Every read stays inside the text the caller gave.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "qfn/bytes.h"
#include "qlbcore/catalog_records.h"
#include "trace.h"

namespace qlbcore::catalog {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes from at on for a message, at most width of them and never past the end.
int Shown(const uint8_t* at, const uint8_t* end, int width) {
  // Used as the precision of "%.*s", because the parameter text has no ending zero to stop the
  // print.
  return static_cast<int>(std::min<ptrdiff_t>(width, end - at));
}

// Compiles a "*0" list into compiled (at most kParmDMaximum bytes). 0, or 1 after the
// first error, with its message.
int CompileFieldList(const uint8_t* text, const uint8_t* end, uint8_t* compiled, size_t* size) {
  // Column numbers in the trace count from here, after the "*0".
  const uint8_t* const start = text + 2;
  const uint8_t* at = start;
  *size = 0;
  // The eight spare bytes let a number that starts just below or at the limit be stored whole
  // before the size check at the end of the loop rejects it. The result reaches compiled only
  // after that check.
  uint8_t work[kParmDMaximum + 8];
  while (at < end) {
    if (end - at < 2 || !IsDigit(at[0]) || !IsDigit(at[1])) {
      // A blank or zero where a length should stand ends the list without an error. As one
      // separator is skipped after each field, two blanks in a row end the list, and blank padding
      // after the last field does no harm.
      if (*at == ' ' || *at == '\0') {
        CAT_TRACE(RAS1_DETAIL, "End of Input ParmD data detected at column %d.",
                  static_cast<int>(at - start));
        break;
      }
      CAT_ERROR("ParmD field at \"%.*s\" does not begin w ith a valid 2-digit length",
                Shown(at, end, 7), reinterpret_cast<const char*>(at));
      return 1;
    }
    const size_t n = (at[0] - '0') * 10 + (at[1] - '0');
    // Kept for the messages, which show the field from its length digits on, while at moves ahead.
    const uint8_t* const spec = at;
    at += 2;
    const uint8_t type = at < end ? *at : 0;
    // The data of a known type must lie inside the text.
    const bool known = std::strchr("CcFfHhXx", type) != nullptr && type != 0;
    // The letter itself takes one byte, hence the - 1. The cases below read n bytes without
    // further tests and depend on this one.
    if (known && static_cast<size_t>(end - at - 1) < n) {
      CAT_ERROR("ParmD field at \"%.*s\" runs past the end of the parameter text",
                Shown(spec, end, 9), reinterpret_cast<const char*>(spec));
      return 1;
    }
    switch (type) {
      case 'C':
      case 'c':
        // Too much for the aggregate is counted, not copied: the check below reports it.
        if (*size + n <= kParmDMaximum) std::memcpy(work + *size, at + 1, n);
        *size += n;
        at += 1 + n;
        break;
      case 'F':
      case 'f':
      case 'H':
      case 'h': {
        const uint8_t* digits = at + 1;
        int64_t value = 0;
        // A length of 00 has no digits and is refused as a number, while "00C" is accepted and
        // adds nothing.
        bool all = n > 0;
        for (size_t i = 0; i < n; ++i) {
          if (!IsDigit(digits[i])) {
            all = false;
            break;
          }
          // A field may have up to 99 digits. Once another digit could overflow 64 bits the rest
          // are ignored; the value is by then far above both limits, so the range checks still
          // reject it.
          if (value <= INT64_MAX / 10 - 10) value = value * 10 + (digits[i] - '0');
        }
        if (!all) {
          CAT_ERROR("ParmD numeric field at \"%.*s\" is not all decimal digits",
                    Shown(spec, end, 9), reinterpret_cast<const char*>(spec));
          return 1;
        }
        const bool fullword = type == 'F' || type == 'f';
        if (fullword && value > INT32_MAX) {
          CAT_ERROR("ParmD numeric data at \"%.*s\" exceeds fullword storage", Shown(spec, end, 9),
                    reinterpret_cast<const char*>(spec));
          return 1;
        }
        if (!fullword && value > INT16_MAX) {
          CAT_ERROR("ParmD numeric data at \"%.*s\" exceeds halfword storage", Shown(spec, end, 9),
                    reinterpret_cast<const char*>(spec));
          return 1;
        }
        const size_t width = fullword ? 4 : 2;
        // The stored width depends on the letter and not on the number of digits: "02H14" gives
        // the two bytes 0E 00, and "02F14" gives 0E 00 00 00. The low byte comes first.
        if (*size + width <= kParmDMaximum + 4) {
          if (fullword)
            qfn::StoreLE32(work + *size, static_cast<uint32_t>(value));
          else
            qfn::StoreLE16(work + *size, static_cast<uint16_t>(value));
        }
        *size += width;
        at = digits + n;
        break;
      }
      case 'X':
      case 'x': {
        at += 1;
        // n counts hex digits, not bytes, and two digits make one byte: "04X0AFF" adds 0A FF.
        if (n % 2 != 0) {
          CAT_ERROR("ParmD hex field length at \"%.*s\" is not an even number", Shown(spec, end, 7),
                    reinterpret_cast<const char*>(spec));
          return 1;
        }
        for (size_t i = 0; i < n; i += 2) {
          const int high = HexValue(at[0]), low = HexValue(at[1]);
          if (high < 0 || low < 0) {
            CAT_ERROR("ParmD hex field at \"%.*s\" is not all hex digits", Shown(spec, end, 8),
                      reinterpret_cast<const char*>(spec));
            return 1;
          }
          // Past the limit bytes are counted but no longer stored, so the check after the switch
          // sees the excess and work is not overrun.
          if (*size < kParmDMaximum + 1) work[*size] = static_cast<uint8_t>(high << 4 | low);
          ++*size;
          at += 2;
        }
        break;
      }
      default:
        break;  // consumes nothing: the separator check rejects the letter
    }
    // Runs after each field, so the next one starts with *size at or below the maximum. The bounds
    // on work in the cases above build on that.
    if (*size > kParmDMaximum) {
      CAT_ERROR("ParmD data in aggregate exceeds maximum parm length of %d",
                static_cast<int>(kParmDMaximum));
      return 1;
    }
    // The last field needs no separator after it.
    if (at >= end) break;
    if (*at == ' ' || *at == ',') {
      ++at;
    } else if (*at == '\r') {
      // A carriage return ends the list, and what follows it is not looked at.
      break;
    } else {
      CAT_ERROR("ParmD field separator at \"%.*s\" must be ' ' or ','", static_cast<int>(end - at),
                reinterpret_cast<const char*>(at));
      return 1;
    }
  }
  std::memcpy(compiled, work, *size);
  return 0;
}

// The caller must know that n bytes can be read. *value is set only on success, so a caller's
// starting value is what appears in a message after a failure.
int ReadDigits(const uint8_t* at, size_t n, int* value) {
  int number = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!IsDigit(at[i])) return 1;
    number = number * 10 + (at[i] - '0');
  }
  *value = number;
  return 0;
}

}  // namespace

// The first byte, and after a '*' the second, choose the form. length counts the bytes after those
// two, so text must have length + 2 readable bytes. output and *compiledLength are written only on
// success, and output needs room for kParmDMaximum bytes.
int CompileParmD(const uint8_t* text, uint16_t length, uint8_t* output, int16_t* compiledLength) {
  if (text == nullptr || output == nullptr || compiledLength == nullptr) return 1;
  const uint8_t* const end = text + 2 + length;
  const uint8_t first = text[0], second = text[1];
  if (IsDigit(first)) {
    int n = 0;
    // For "05HELLO" n is 5 and the five letters are copied as they are. Text after the promised
    // bytes is ignored, and "00" gives an empty result.
    if (ReadDigits(text, 2, &n) != 0 || static_cast<size_t>(n) > length) {
      // Two digits promising more bytes than the record holds.
      CAT_ERROR("ParmD length byte x'%02x' is invalid", first);
      return 1;
    }
    std::memcpy(output, text + 2, n);
    *compiledLength = static_cast<int16_t>(n);
    return 0;
  }
  if (first == 0) {
    // Here the second byte is the length itself in binary, not a digit, so it can be as high as
    // 255 and is tested against the maximum as well as the text.
    if (second >= kParmDMaximum || second > length) {
      CAT_ERROR("ParmD length byte x'%02x' is invalid", second);
      return 1;
    }
    std::memcpy(output, text + 2, second);
    *compiledLength = second;
    return 0;
  }
  if (first == '*' && second == '0') {
    uint8_t compiled[kParmDMaximum];
    size_t size = 0;
    if (CompileFieldList(text, end, compiled, &size) != 0) return 1;
    std::memcpy(output, compiled, size);
    *compiledLength = static_cast<int16_t>(size);
    return 0;
  }
  if (first == '*' && second == '1') {
    int total = 0, number = 0;
    // After "*1" come two digits for the total and four for the number, six bytes that must be
    // there before they are read.
    if (length < 6 || ReadDigits(text + 2, 2, &total) != 0 ||
        ReadDigits(text + 4, 4, &number) != 0) {
      CAT_ERROR("ParmD length of %d exceeds the maximum of %d", total,
                static_cast<int>(length) + 2);
      return 1;
    }
    if (total > static_cast<int>(kParmDMaximum)) {
      CAT_ERROR("ParmD length of %d exceeds the maximum of %d", total,
                static_cast<int>(kParmDMaximum));
      return 1;
    }
    // The total counts a 6-byte head and 8 bytes per entry: 22 gives (22 - 6) / 8 = 2 entries. A
    // remainder is dropped, and a total below 14 gives none, which also keeps a total under 6 from
    // going negative.
    const int entries = total - 6 >= 8 ? (total - 6) / 8 : 0;
    // The entries start after "*1", L and N; they must all lie inside the record.
    if (8 + static_cast<size_t>(entries) * 8 > static_cast<size_t>(length) + 2) {
      CAT_ERROR("ParmD length of %d exceeds the maximum of %d", total,
                static_cast<int>(length) + 2);
      return 1;
    }
    // Zeroed because bytes 2 and 3 of the head are not set below, and because the whole table is
    // copied out. The entries fit, as 6 + entries * 8 is not above total whenever there are
    // entries.
    uint8_t table[kParmDMaximum] = {};
    for (int i = 0; i < entries; ++i) {
      const uint8_t* entry = text + 8 + i * 8;
      int value = 0;
      if (ReadDigits(entry + 4, 4, &value) != 0) {
        CAT_ERROR("ParmD numeric field at \"%.*s\" is not all decimal digits", 8,
                  reinterpret_cast<const char*>(entry));
        return 1;
      }
      // The first four bytes of an entry are kept as they stand; its four digits become a 4-byte
      // number, so the entry is 8 bytes in both forms.
      std::memcpy(table + 6 + i * 8, entry, 4);
      qfn::StoreLE32(table + 10 + i * 8, static_cast<uint32_t>(value));
    }
    qfn::StoreLE16(table, static_cast<uint16_t>(total));
    qfn::StoreLE16(table + 4, static_cast<uint16_t>(number));
    std::memcpy(output, table, kParmDMaximum);
    *compiledLength = static_cast<int16_t>(6 + entries * 8);
    return 0;
  }
  if (first == '*') {
    CAT_ERROR("ParmD format type \"%.2s\" is undefined", reinterpret_cast<const char*>(text));
    return 1;
  }
  // This also catches a blank, so a parameter record whose text was left empty is an error and not
  // an empty parameter.
  CAT_ERROR("ParmD length byte x'%02x' is invalid", first);
  return 1;
}

void PrintCompiledParmD(const uint8_t* record, size_t recordLength, const uint8_t* compact) {
  // Leaves before any string is built when detail tracing is off. compact must start with the
  // length byte, as PrepareRecord lays it out.
  if (!CAT_TRACING(RAS1_DETAIL) || record == nullptr || compact == nullptr) return;
  std::string padded(reinterpret_cast<const char*>(record),
                     std::min<size_t>(recordLength, RecordTypeOf('P').recordLength));
  padded.resize(RecordTypeOf('P').recordLength, ' ');
  const int compiled = compact[0];
  CAT_TRACE(RAS1_DETAIL, "ParmD -- Name: %-16.16s  Target Length: %d", padded.c_str() + 9,
            compiled);
  if (padded[kParmDOffset] == '*') {
    std::string source = padded.substr(kParmDTextOffset, kParmDMaximum);
    size_t at = 0;
    // Steps from field to field to find where the list ends and the padding begins. A field takes
    // two digits, a letter, n bytes and a separator, so n + 4: "02H14," is 6. The bounds test must
    // stay first, since the others index the text.
    while (at + 2 < source.size() && std::strchr("CFHXcfhx", source[at + 2]) != nullptr &&
           source[at + 2] != '\0' && IsDigit(source[at]) && IsDigit(source[at + 1]))
      at += (source[at] - '0') * 10 + (source[at + 1] - '0') + 4;
    // The step over the last separator can carry at past the end of the text, and then there is
    // nothing to cut.
    if (at < source.size()) source.resize(at);
    CAT_TRACE(RAS1_DETAIL, "         Type: %-16.2s  Source Length: %d",
              padded.c_str() + kParmDOffset, static_cast<int>(source.size()));
    CAT_TRACE(RAS1_DETAIL, "Source: \"%s\" ", source.c_str());
  }
  std::string hex;
  for (int i = 0; i < compiled; ++i) {
    hex.push_back(kHexDigits[compact[1 + i] >> 4]);
    hex.push_back(kHexDigits[compact[1 + i] & 15]);
  }
  CAT_TRACE(RAS1_DETAIL, "Target: X'%s'", hex.c_str());
}

}  // namespace qlbcore::catalog
