// Column schema: description of every column, the output layout and the row conversion.
#include "qys/schema.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "qlctext/nls2.h"

namespace {

// Puts up to four bytes together, lowest first, on any host. Shorter values are not sign-extended:
// FF FF with length 2 gives 65535, and transferDisplay casts to int16_t to get -1.
int32_t ReadLe(const uint8_t* p, int length) {
  uint32_t v = 0;
  for (int i = 0; i < length && i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return static_cast<int32_t>(v);
}

// Clearing the low bit folds each odd code onto the even one below it, so 453 is treated as 452.
bool IsCharType(int16_t t) {
  int16_t even = static_cast<int16_t>(t & ~1);
  return even == 392 || even == 448 || even == 452 || even == 460 || even == 1002;
}

// Types whose text must be filled with blanks up to its width. transferBinary and the row plan
// both rely on this test; if they used different ones, a row copied in bulk could differ from one
// converted column by column.
bool IsPaddedType(int16_t t) {
  int16_t even = static_cast<int16_t>(t & ~1);
  return even == 392 || even == 448 || even == 452 || even == 460 || even == 1018 || even == 1022;
}

bool IsCountedType(int16_t t) { return (t & ~1) == 460; }

// The text of a counted string (a 16-bit length in this machine's order, then the
// characters) laid into the field's width and padded with blanks. The text ends at its
// length, at the field's end or at a NUL, whichever comes first.
void CountedText(const uint8_t* field, size_t size, uint8_t* text) {
  // A field under two bytes cannot hold its length prefix, so it is all blanks.
  if (size < 2) {
    std::memset(text, ' ', size);
    return;
  }
  uint16_t length = 0;
  std::memcpy(&length, field, sizeof length);
  // The length is capped by what the field can hold: a field of 10 bytes claiming 20 characters
  // yields 8. If a NUL follows the second character, 2 are copied and 8 blanks complete the width.
  size_t available = std::min<size_t>(length, size - 2);
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(field + 2, 0, available));
  size_t copied = nul != nullptr ? static_cast<size_t>(nul - (field + 2)) : available;
  std::memmove(text, field + 2, copied);
  std::memset(text + copied, ' ', size - copied);
}

// printf's "%#.*f" of `value` with `scale` places, the decimal point a '.' whatever the
// locale; the length of the text in `text` (64 bytes, truncated as snprintf would).
size_t FormatScaled(double value, int scale, char (&text)[64]) {
  // An int32 scaled by up to 40 places fits: sign, 10 digits, point and 40 places.
  if (scale >= 0 && scale <= 40) {
    // The end is held back by two bytes, for the point added at scale 0 and for the NUL. 123.45 at
    // scale 2 gives "123.45"; 12 at scale 0 gives "12.".
    std::to_chars_result r =
        std::to_chars(text, text + sizeof text - 2, value, std::chars_format::fixed, scale);
    if (r.ec == std::errc()) {
      if (scale == 0) *r.ptr++ = '.';  // the '#' flag keeps the point
      *r.ptr = '\0';
      return static_cast<size_t>(r.ptr - text);
    }
  }
  // Reached for scales outside 0 to 40 or when to_chars runs out of room. snprintf follows the
  // locale, hence the comma replacement, and strlen is used because snprintf's own result could
  // exceed the buffer.
  std::snprintf(text, sizeof text, "%#.*f", scale, value);
  if (char* comma = std::strchr(text, ',')) *comma = '.';
  return std::strlen(text);
}

// printf's " %*d": a blank, then the number right-aligned in `width` places; the length
// of the text in `text` (64 bytes, truncated as snprintf would).
size_t FormatAligned(int32_t value, int width, char (&text)[64]) {
  // Up to width 48 the blank, the padding and the NUL take at most 50 of the 64 bytes.
  if (width >= 0 && width <= 48) {
    char digits[16];
    std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
    size_t n = static_cast<size_t>(r.ptr - digits);
    // A number wider than the width is kept whole. For -5 in width 7 the padding is 5, giving 8
    // characters with the leading blank.
    size_t pad = static_cast<size_t>(width) > n ? static_cast<size_t>(width) - n : 0;
    text[0] = ' ';
    std::memset(text + 1, ' ', pad);
    std::memcpy(text + 1 + pad, digits, n);
    text[1 + pad + n] = '\0';
    return 1 + pad + n;
  }
  std::snprintf(text, sizeof text, " %*d", width, value);
  return std::strlen(text);
}

}  // namespace

// Accepts a column name, a property name or both, and looks up the missing one. Only a column name
// can lead to hiding here; a property given by the caller is taken as it stands.
JQExporterColumn::JQExporterColumn(uint32_t options, int16_t ds, int16_t sql, const char* object,
                                   const char* property, const char* table, const char* column, int16_t length,
                                   int16_t sc, int16_t prec, int16_t rowOffset) {
  RAS1_DECLARE("QYS");
  flags = options;
  dataLength = length;
  inputLength = outputLength = length;
  inputOffset = rowOffset;
  outputOffset = rowOffset;
  scale = sc;
  precision = prec;
  dsType = ds;
  sqlType = sql;
  if (column != nullptr && *column != '\0' && (property == nullptr || *property == '\0')) {
    columnName = column;
    if (strcasecmp(column, "ZATTRIB") == 0 || strcasecmp(column, "ZVALUE") == 0) {
      flags |= QYS_COL_HIDDEN;
      RAS1_TRACE(RAS1_DETAIL, "Column %s excluded from export", column);
    } else {
      char attribute[65] = {};
      int16_t attributeLength = 0;
      // The lookup can also replace scale and precision. That is why it has to run before
      // convertTypes, which picks the SQL type from the scale.
      if (convertColumnToProperty(table, 0, column, 0, attribute, &attributeLength, &scale, &precision) == 0) {
        propertyName = attribute;
      } else if (strcasecmp(column, "TMZDIFF") == 0 || strcasecmp(column, "WRITETIME") == 0) {
        RAS1_TRACE(RAS1_DETAIL, "Column %s included in export", column);
        propertyName = column;
      } else {
        // A column without an attribute is hidden under its own name. TMZDIFF and WRITETIME are
        // let through above although the lookup fails for them as well.
        flags |= QYS_COL_HIDDEN;
        propertyName = column;
      }
    }
  } else if (property != nullptr && *property != '\0') {
    propertyName = property;
    if (column != nullptr && *column != '\0') {
      columnName = column;
    } else if (object != nullptr && *object != '\0') {
      char found[65] = {};
      int16_t n = 0;
      // If the lookup fails, columnName stays empty and the column can be found by property only.
      if (convertPropertyToColumn(object, 0, property, 0, found, &n) == 0) columnName = found;
    } else {
      RAS1_TRACE(RAS1_ERROR, "Null input object parm, can't convert property.");
    }
  }
  outputName = columnName;
  convertTypes(table);
  // Wide output holds two bytes per input byte.
  if (flags & QYS_COL_WIDE) displayLength = 2 * dataLength;
}

// Works in two stages. A nonzero dsType first decides sqlType, overriding the caller's; then
// sqlType decides cType and displayLength and supplies a dsType if none was given.
void JQExporterColumn::convertTypes(const char* table) {
  RAS1_DECLARE("QYS");
  if (dsType != 0) {
    switch (dsType & ~1) {
      case 2:
      // Integers with decimal places become type 2: code 500 with scale 0 gives 5, with scale 2 it
      // gives 2.
      case 500: sqlType = scale < 1 ? 5 : 2; break;
      case 392: case 448: case 452: case 460: case 1002: sqlType = 1; break;
      case 480: sqlType = 6; break;
      case 496: sqlType = scale < 1 ? 4 : 2; break;
      case 1000: sqlType = 8; break;
      case 1008:
        if (dataLength == 1) sqlType = -6;
        else
          RAS1_TRACE(RAS1_ERROR, "Unsupported sql_bitstring dtype - %d, len=%d, column \"%s %s\"", dsType, dataLength,
                     table ? table : "", columnName.c_str());
        break;
      case 1018: case 1022: sqlType = -8; break;
      // An unknown code leaves the caller's sqlType in place, and the second stage goes on with
      // that.
      default:
        RAS1_TRACE(RAS1_ERROR, "Unknown DS Datatype - %d, column \"%s %s\"", dsType, table ? table : "",
                   columnName.c_str());
    }
  }
  // Remembered before the switch, because its branches fill in dsType and the test would then be
  // true for every column.
  bool knewDs = dsType != 0;
  switch (sqlType) {
    case -8: cType = -8; displayLength = dataLength; if (!knewDs) dsType = 1022; break;
    case -6: cType = -28; displayLength = 4; if (!knewDs) dsType = 1008; break;
    case 1: cType = 1; displayLength = dataLength; if (!knewDs) dsType = 452; break;
    case 2:
      cType = 2;
      // Two-byte values get 10 places and wider ones 15. Without a dsType the data length decides,
      // so this must be worked out before the next statement assigns one.
      displayLength = (dsType & ~1) == 500 || (!knewDs && dataLength == 2) ? 10 : 15;
      if (!knewDs) dsType = dataLength == 2 ? 500 : 496;
      break;
    case 4: cType = -16; displayLength = 12; if (!knewDs) dsType = 496; break;
    case 5: cType = -15; displayLength = 7; if (!knewDs) dsType = 500; break;
    case 6: cType = 7; displayLength = 17; if (!knewDs) dsType = 480; break;
    case 8: cType = 8; displayLength = 17; if (!knewDs) dsType = 1000; break;
    // An unknown SQL type is traced but not refused: the column keeps its place with a display
    // width equal to its data length.
    default:
      cType = 99;
      displayLength = dataLength;
      RAS1_TRACE(RAS1_ERROR, "Unknown SQL Datatype - %d, column \"%s %s\"", sqlType, table ? table : "",
                 columnName.c_str());
  }
}

ColumnSchema::ColumnSchema(int32_t format) : format_(format) {}

ColumnSchema::ColumnSchema(int32_t format, const char* appl, const char* table, const char* object)
    : format_(format) {
  setNames(1, appl, table, object);
}

// The schema owns its columns, so pointers from describeProperty and the find methods end with it.
ColumnSchema::~ColumnSchema() {
  for (JQExporterColumn* c : columns_) delete c;
}

// With update 1 a given value replaces the current one; otherwise it only fills an empty name.
// Null or empty arguments never clear a name. Names still missing afterwards are derived from the
// others where the conversion succeeds.
void ColumnSchema::setNames(int update, const char* appl, const char* table, const char* object) {
  auto take = [update](std::string* field, const char* value, size_t limit) {
    if (value == nullptr || *value == '\0') return;
    if (update == 1 || field->empty()) *field = std::string(value).substr(0, limit);
  };
  // The limits match the lookup buffers below, which hold 10 or 64 characters and a NUL.
  take(&appl_, appl, 10);
  take(&table_, table, 64);
  take(&object_, object, 64);
  if (object_.empty() && !table_.empty()) {
    char group[65] = {};
    int16_t n = 0;
    if (convertTableToObject(table_.c_str(), 0, group, &n) == 0) object_.assign(group, static_cast<size_t>(n));
  }
  // Runs after the object lookup on purpose: given only a table, the step above finds the object,
  // and that object can then supply the missing appl. Names already set are kept.
  if ((appl_.empty() || table_.empty()) && !object_.empty()) {
    char a[11] = {}, t[11] = {};
    int16_t an = 0, tn = 0;
    if (convertObjectToTable(object_.c_str(), 0, a, &an, t, &tn) == 0) {
      if (appl_.empty()) appl_ = a;
      if (table_.empty()) table_ = t;
    }
  }
}

// Creates a column, appends it and updates the row totals. The schema keeps ownership; the pointer
// in out is only lent. Describe all columns before binding, because the bind methods visit only
// the columns present at that time.
JQXCode ColumnSchema::describeProperty(uint32_t options, int16_t dsType, int16_t sqlType, const char* object,
                                       const char* property, const char* appl, const char* table,
                                       const char* column, int16_t dataLength, int16_t scale, int16_t precision,
                                       int16_t rowOffset, JQExporterColumn** out) {
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_DETAIL, "describeProperty: object %s, property %s, table %s, column %s, ds %d, sql %d, len %d, off %d",
             object ? object : "", property ? property : "", table ? table : "", column ? column : "", dsType,
             sqlType, dataLength, rowOffset);
  auto* c = new (std::nothrow) JQExporterColumn(options, dsType, sqlType, object, property, table, column,
                                                dataLength, scale, precision, rowOffset);
  if (c == nullptr) return JQX_NoMemory;
  c->sequence = static_cast<uint16_t>(columnCount_);
  ++columnCount_;
  ++exportedCount_;
  // The row reaches to the furthest column end, so columns may be described in any order: offset
  // 40 with length 8 makes at least 48.
  inputRowLength_ = std::max<int32_t>(inputRowLength_, rowOffset + dataLength);
  if (c->visible()) {
    if (!(c->flags & QYS_COL_NUMERIC_TEXT)) {
      // A running total for use before binding; bindOutputColumns replaces it with the length it
      // really lays out.
      outputRowLength_ += dataLength + ((flags_ & QYS_SCH_NUL_AFTER) ? 1 : 0);
      displayRowLength_ += c->displayLength;
      ++propertyCount_;
    } else {
      outputRowLength_ += c->displayLength;
    }
  }
  columns_.push_back(c);
  rowPlanned_ = false;
  // Update 0 lets a column fill names that are still empty but not change those already set.
  setNames(0, appl, table, object);
  const std::string& p = c->propertyName;
  // Keeps direct pointers to four special columns. If a property name is described twice, the
  // later column wins.
  if (p == "WRITETIME") writeTime_ = c;
  else if (p == "TMZDIFF") tmzDiff_ = c;
  else if (p == "Global_Timestamp") globalTimestamp_ = c;
  else if (p == "SAMPLES") samples_ = c;
  if (out != nullptr) *out = c;
  return 0;
}

// Can be done once per schema. The columns keep pointers into this buffer, so it must stay in
// place and each new row has to be read into it.
JQXCode ColumnSchema::bindInputColumns(uint8_t* buffer) {
  if (flags_ & QYS_SCH_INPUT_BOUND) return JQX_ColumnsAlreadyBound;
  for (JQExporterColumn* c : columns_) c->inputData = buffer + c->inputOffset;
  flags_ |= QYS_SCH_INPUT_BOUND;
  rowPlanned_ = false;
  return 0;
}

// Lays the exported columns out back to back from the buffer's start. Widths and export flags are
// read now, so conversions and removals should be settled first; later changes do not move any
// field.
JQXCode ColumnSchema::bindOutputColumns(uint8_t* buffer) {
  if (flags_ & QYS_SCH_OUTPUT_BOUND) return JQX_ColumnsAlreadyBound;
  uint8_t* cursor = buffer;
  for (JQExporterColumn* c : columns_) {
    if (!c->exported()) continue;
    c->outputData = cursor;
    c->outputOffset = static_cast<int16_t>(cursor - buffer);
    bool longVar = c->flags & QYS_COL_LONGVARCHAR;
    if (format_ == QYS_FORMAT_DISPLAY) {
      // The extra byte matches FormatAligned, which writes one blank ahead of a number of
      // displayLength places.
      cursor += c->displayLength + 1;
    } else {
      // Together with the byte added below, a long column takes displayLength + 2: a narrow one of
      // 100 bytes gets 102, a wide one 202. The wide terminator needs two bytes.
      if (longVar) cursor += c->displayLength + 1;
      else if (c->flags & (QYS_COL_WIDE | QYS_COL_NUMERIC_TEXT)) cursor += c->displayLength;
      else cursor += c->outputLength;
      if ((flags_ & QYS_SCH_NUL_AFTER) || longVar) cursor += 1;
    }
  }
  // From here on the length is exact and is what transferRowTo copies or writes per row.
  outputRowLength_ = static_cast<int32_t>(cursor - buffer);
  flags_ |= QYS_SCH_OUTPUT_BOUND;
  // planRow and transferColumnTo subtract this base from outputData to get a field's offset in any
  // other row buffer.
  outputBase_ = buffer;
  rowPlanned_ = false;
  return 0;
}

// Writes only the characters it has. The blanks around them come from transferData, which fills
// the fields beforehand.
void ColumnSchema::transferDisplay(JQExporterColumn* c) {
  RAS1_DECLARE("QYS");
  char text[64];
  int width = c->displayLength;
  switch (c->dsType & ~1) {
    case 2:
    case 500: {
      // The cast brings the sign back: FF FF is read as 65535 and becomes -1.
      size_t n = FormatAligned(static_cast<int16_t>(ReadLe(c->inputData, 2)), width, text);
      // The field is displayLength + 1 bytes, so a longer number is cut there and cannot run into
      // the next column. The NUL is not copied.
      std::memcpy(c->outputData, text, std::min<size_t>(n, static_cast<size_t>(width) + 1));
      return;
    }
    case 496: {
      size_t n = FormatAligned(ReadLe(c->inputData, 4), width, text);
      std::memcpy(c->outputData, text, std::min<size_t>(n, static_cast<size_t>(width) + 1));
      return;
    }
    case 480: RAS1_TRACE(RAS1_ERROR, "Unhandled datatype sql_float - %d", c->dsType); return;
    case 1000: RAS1_TRACE(RAS1_ERROR, "Unhandled datatype sql_double - %d", c->dsType); return;
    default:
      if (IsCharType(c->dsType)) {
        std::memcpy(c->outputData, c->inputData, static_cast<size_t>(c->inputLength));
        return;
      }
      RAS1_TRACE(RAS1_ERROR, "Unknown datatype - %d", c->dsType);
  }
}

// The value is read in place; only a counted string or a padded text with a NUL is
// rewritten, into the schema's scratch buffer, which keeps its room from row to row.
JQXCode ColumnSchema::transferBinary(JQExporterColumn* c) {
  RAS1_DECLARE("QYS");
  const uint8_t* source = c->inputData;
  // For an indirect column the row holds a pointer to the value. memcpy reads it because it may
  // lie at an unaligned offset.
  if (c->flags & QYS_COL_INDIRECT) std::memcpy(&source, c->inputData, sizeof source);
  const size_t size = c->dataLength > 0 ? static_cast<size_t>(c->dataLength) : 0;
  const uint8_t* value = source;
  // size covers the two length bytes too, so the rewritten text is blank-padded over the full data
  // length.
  if ((flags_ & QYS_SCH_COUNTED_TEXT) && IsCountedType(c->dsType)) {
    scratch_.resize(size);
    CountedText(source, size, scratch_.data());
    value = scratch_.data();
  }
  if (IsPaddedType(c->dsType) && size > 0) {
    // The first NUL and all bytes after it become blanks, so "ab", NUL, "xyz" turns into "ab" and
    // four blanks. The work is done on a copy, which leaves the input row untouched.
    if (const void* nul = std::memchr(value, 0, size)) {
      size_t at = static_cast<size_t>(static_cast<const uint8_t*>(nul) - value);
      if (value != scratch_.data()) {
        scratch_.assign(value, value + size);
        value = scratch_.data();
      }
      std::memset(scratch_.data() + at, ' ', size - at);
      // The flag limits the trace to once per column; otherwise a badly padded column would be
      // reported for each row.
      if (!(c->flags & QYS_COL_PAD_REPORTED)) {
        c->flags |= QYS_COL_PAD_REPORTED;
        RAS1_TRACE(RAS1_ERROR, "Column %s (%s) from table %s.%s incorrectly padded", c->propertyName.c_str(),
                   c->columnName.c_str(), appl_.c_str(), table_.c_str());
      }
    }
  }
  bool longVar = c->flags & QYS_COL_LONGVARCHAR;
  if (c->flags & QYS_COL_NUMERIC_TEXT) {
    // Only the value's own bytes make the number.
    int32_t number = ReadLe(
        value, static_cast<int>(std::min<int64_t>(c->inputLength, static_cast<int64_t>(size))));
    double v = number;
    // The stored integer carries its decimals implied: 12345 with scale 2 becomes 123.45.
    for (int i = 0; i < c->scale; ++i) v /= 10.0;
    char text[64];
    size_t n = FormatScaled(v, c->scale, text);
    // Clears the whole field first, so digits of a longer number from the previous row do not
    // remain.
    std::memset(c->outputData, 0, static_cast<size_t>(c->displayLength));
    std::memcpy(c->outputData, text, std::min<size_t>(n, static_cast<size_t>(c->displayLength)));
  } else if (c->flags & QYS_COL_WIDE) {
    size_t n = size;
    if (longVar) {
      while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == 0)) --n;
    }
    // Sized for two bytes per input byte plus a two-byte terminator, and zeroed so that the part
    // after the text reads as NULs.
    wide_.assign(2 * size + 2, 0);
    int32_t consumed = 0, status = 0;
    // Text that is empty after trimming skips the translation; the 1 stands for success and the
    // field is filled with zeros.
    int32_t written = n == 0 ? 1
                             : NLS2_TranslateString(NLS2_UTF_16LE, wide_.data(),
                                                    static_cast<int32_t>(wide_.size()), NLS2_UTF_8,
                                                    reinterpret_cast<const char*>(value),
                                                    static_cast<int32_t>(n), &consumed, 0, &status);
    if (written < 1) return setError(200, JQX_Error, __func__, __LINE__, "Error when translating from UTF8 to UCS2");
    std::memcpy(c->outputData, wide_.data(),
                std::min<size_t>(wide_.size(), static_cast<size_t>(c->displayLength)));
  } else if (longVar) {
    // Trailing blanks and NULs are not part of a long text, so "ab" in a 10-byte column is written
    // as two characters followed by NULs.
    size_t n = size;
    while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == 0)) --n;
    // Clearing size + 1 bytes stays within the field and leaves a terminator even when the text
    // fills its full length.
    std::memset(c->outputData, 0, size + 1);
    std::memmove(c->outputData, value, n);
  } else {
    // The field holds the value's bytes; anything beyond them reads as NULs.
    size_t field = static_cast<size_t>(std::max(c->outputLength, 0));
    size_t copied = std::min(field, size);
    std::memmove(c->outputData, value, copied);
    std::memset(c->outputData + copied, 0, field - copied);
    // Uses the extra byte that bindOutputColumns reserved after the field under the same flag.
    if (flags_ & QYS_SCH_NUL_AFTER) c->outputData[c->outputLength] = 0;
  }
  return 0;
}

// Converts the bound input row into the bound output buffer. It stops at the first column that
// fails, leaving the columns after it unconverted.
JQXCode ColumnSchema::transferData() {
  if (!(flags_ & QYS_SCH_OUTPUT_BOUND) || !(flags_ & QYS_SCH_INPUT_BOUND)) return JQX_ColumnsNotBound;
  if (format_ == QYS_FORMAT_DISPLAY && !columns_.empty()) {
    // Bytes a conversion does not write read as blanks.
    for (JQExporterColumn* c : columns_)
      if (c->exported()) std::memset(c->outputData, ' ', static_cast<size_t>(c->displayLength) + 1);
  }
  for (JQExporterColumn* c : columns_) {
    if (!c->exported()) continue;
    if (format_ == QYS_FORMAT_DISPLAY) {
      transferDisplay(c);
    } else if (JQXCode status = transferBinary(c)) {
      return status;
    }
  }
  return 0;
}

// A column whose binary conversion is its bytes as they stand, in a field of their width.
bool ColumnSchema::isPlainColumn(const JQExporterColumn* c, size_t field) const {
  const uint32_t special =
      QYS_COL_INDIRECT | QYS_COL_NUMERIC_TEXT | QYS_COL_WIDE | QYS_COL_LONGVARCHAR;
  // Each of these flags changes bytes, length or location, and a NUL after the field makes it
  // wider than its data, so a straight copy would give the wrong result.
  if ((c->flags & special) || (flags_ & QYS_SCH_NUL_AFTER)) return false;
  if ((flags_ & QYS_SCH_COUNTED_TEXT) && IsCountedType(c->dsType)) return false;
  // The width check makes sure that copying dataLength bytes fills the field completely, with no
  // gap left unwritten in the target row.
  return c->dataLength > 0 && c->outputLength == c->dataLength &&
         field == static_cast<size_t>(c->dataLength) && c->inputData != nullptr;
}

// Turns the column list into few steps for transferRowTo. Plain columns that adjoin in both rows
// share one copy: fields of 4, 8 and 2 bytes in sequence become a single copy of 14. Both buffers
// must be bound, because the steps hold input pointers and output offsets.
void ColumnSchema::planRow() {
  rowSteps_.clear();
  fieldWidths_.assign(columns_.size(), 0);
  // Each exported column's field reaches to the next one's (or the row's end).
  size_t previous = columns_.size();
  // previous holds the last exported column seen; columns_.size() means none yet. A field's width
  // is known only once the next exported column is reached, so it is stored one round late.
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (!columns_[i]->exported()) continue;
    if (previous != columns_.size())
      fieldWidths_[previous] =
          static_cast<size_t>(columns_[i]->outputData - columns_[previous]->outputData);
    previous = i;
  }
  if (previous != columns_.size())
    fieldWidths_[previous] =
        static_cast<size_t>(outputBase_ + outputRowLength_ - columns_[previous]->outputData);
  // Two pieces merge only if they touch in the input and in the output alike. With a gap on either
  // side, one copy would move bytes to the wrong offset.
  auto joins = [](const RowStep& step, const uint8_t* input, size_t offset) {
    return step.input + step.length == input && step.outputOffset + step.length == offset;
  };
  std::vector<RowStep> checks;
  for (size_t i = 0; i < columns_.size(); ++i) {
    JQExporterColumn* c = columns_[i];
    if (!c->exported()) continue;
    const size_t offset = static_cast<size_t>(c->outputData - outputBase_);
    const size_t size = static_cast<size_t>(c->dataLength > 0 ? c->dataLength : 0);
    // Anything that needs conversion becomes a step of its own, which also ends the current run of
    // copies.
    if (format_ != QYS_FORMAT_BINARY || !isPlainColumn(c, fieldWidths_[i])) {
      rowSteps_.push_back({RowStep::kColumn, nullptr, offset, 0, i, i + 1});
      continue;
    }
    if (!rowSteps_.empty() && rowSteps_.back().kind == RowStep::kCopy &&
        joins(rowSteps_.back(), c->inputData, offset))
      rowSteps_.back().length += size;
    else
      rowSteps_.push_back({RowStep::kCopy, c->inputData, offset, size, i, i + 1});
    if (!IsPaddedType(c->dsType)) continue;
    // Checks only read the input, so adjacency there is enough to merge them. The range first to
    // last may span other columns, which transferRowTo filters out again.
    if (!checks.empty() && checks.back().input + checks.back().length == c->inputData) {
      checks.back().length += size;
      checks.back().last = i + 1;
    } else {
      checks.push_back({RowStep::kCheckText, c->inputData, offset, size, i, i + 1});
    }
  }
  // The text checks run after the copies, so that a column converted again overwrites them.
  rowSteps_.insert(rowSteps_.end(), checks.begin(), checks.end());
  // Stays set until a column is added or changed or a buffer is bound; those methods clear it to
  // force a new plan.
  rowPlanned_ = true;
}

// Converts into the bound output buffer and copies the field from there. out must be a different,
// non-overlapping row, as memcpy requires.
JQXCode ColumnSchema::transferColumnTo(size_t index, uint8_t* out) {
  JQExporterColumn* c = columns_[index];
  if (JQXCode status = transferBinary(c)) return status;
  // fieldWidths_ comes from planRow, so the plan has to exist before this is called. The width
  // includes terminators and padding bytes.
  std::memcpy(out + (c->outputData - outputBase_), c->outputData, fieldWidths_[index]);
  return 0;
}

// Writes the current input row to out, which needs room for outputRowLength_ bytes. In binary
// format the planned copies go straight from input to out, so the bound output buffer does not
// hold the complete row afterwards.
JQXCode ColumnSchema::transferRowTo(uint8_t* out) {
  if (!(flags_ & QYS_SCH_OUTPUT_BOUND) || !(flags_ & QYS_SCH_INPUT_BOUND) || outputBase_ == nullptr)
    return JQX_ColumnsNotBound;
  if (format_ != QYS_FORMAT_BINARY) {
    if (JQXCode status = transferData()) return status;
    std::memcpy(out, outputBase_, static_cast<size_t>(outputRowLength_));
    return 0;
  }
  if (!rowPlanned_) planRow();
  for (const RowStep& step : rowSteps_) {
    switch (step.kind) {
      case RowStep::kCopy:
        // The pointer is fixed in the plan, but the bytes are read now, so the same plan serves
        // each row loaded into the bound input buffer.
        std::memcpy(out + step.outputOffset, step.input, step.length);
        break;
      case RowStep::kCheckText:
        // One scan covers a whole run of text columns. Rows without a NUL are finished here, since
        // the plain copy was already correct.
        if (std::memchr(step.input, 0, step.length) == nullptr) break;
        for (size_t i = step.first; i < step.last; ++i) {
          // On a hit, each exported padded column in the range is converted again and overwrites
          // its copied bytes. Columns of other types may contain zero bytes legitimately and are
          // left alone.
          if (!columns_[i]->exported() || !IsPaddedType(columns_[i]->dsType)) continue;
          if (JQXCode status = transferColumnTo(i, out)) return status;
        }
        break;
      case RowStep::kColumn:
        if (JQXCode status = transferColumnTo(step.first, out)) return status;
        break;
    }
  }
  return 0;
}

// Compares case-sensitively and skips hidden columns; findAllColumn finds those too.
JQExporterColumn* ColumnSchema::findColumn(const char* name) const {
  for (JQExporterColumn* c : columns_)
    if (c->visible() && c->columnName == name) return c;
  return nullptr;
}

// Takes the name by length, so it need not end with a NUL and may point into a longer text.
JQExporterColumn* ColumnSchema::findAllColumn(const char* name, size_t length) const {
  for (JQExporterColumn* c : columns_)
    if (c->columnName.size() == length && std::memcmp(c->columnName.data(), name, length) == 0) return c;
  return nullptr;
}

JQExporterColumn* ColumnSchema::findProperty(const char* name) const {
  for (JQExporterColumn* c : columns_)
    if (c->visible() && c->propertyName == name) return c;
  return nullptr;
}

JQExporterColumn* ColumnSchema::findProperty(const char* object, const char* name) const {
  if (object == nullptr || object_ != object) return nullptr;
  return findProperty(name);
}

// Switches a column to number text and widens it to its display width. Only the difference is
// added to the row length: going from 4 to 12 adds 8. Bound fields are not moved, so this belongs
// before bindOutputColumns.
void ColumnSchema::setConvertNumeric(JQExporterColumn* c) {
  c->flags |= QYS_COL_NUMERIC_TEXT;
  outputRowLength_ += c->displayLength - c->outputLength;
  c->outputLength = c->displayLength;
  rowPlanned_ = false;
}

// The column stays in the list and is only flagged. Call it once per column, because each call
// lowers the exported count.
void ColumnSchema::setNotExported(JQExporterColumn* c) {
  c->flags |= QYS_COL_REMOVED;
  --exportedCount_;
  rowPlanned_ = false;
}

// Swaps the object names DISK and USER for the table name and renames the matching properties.
// Returns 92 when the object was replaced, the only case in which oldName and newName are written,
// and 91 when no table name is known.
JQXCode ColumnSchema::checkDownLevelServer(std::string* oldName, std::string* newName) {
  RAS1_DECLARE("QYS");
  JQXCode result = 0;
  if (strcasecmp(object_.c_str(), "DISK") == 0 || strcasecmp(object_.c_str(), "USER") == 0) {
    if (table_.empty()) {
      RAS1_TRACE(RAS1_ERROR, "Required table name not found for object name \"%s\".", object_.c_str());
      return 91;
    }
    RAS1_TRACE(RAS1_FLOW, "Converting object name \"%s\" to table name \"%s\".", object_.c_str(), table_.c_str());
    *oldName = object_;
    *newName = table_;
    object_ = table_;
    result = 92;
  }
  // Runs whatever the object is called, so a property rename alone still returns 0. Unlike the
  // object test, this comparison is case-sensitive.
  for (JQExporterColumn* c : columns_) {
    if (!c->visible()) continue;
    if (c->propertyName == "DISK") c->propertyName = "Disk_Name";
    else if (c->propertyName == "USER") c->propertyName = "User_Name";
  }
  return result;
}

// Goes the other way from checkDownLevelServer: it replaces a table name used as object name with
// the real object name, then restores the short property names where the attribute data lacks the
// long ones.
JQXCode ColumnSchema::checkDownLevelExporter(std::string* oldName, std::string* newName) {
  RAS1_DECLARE("QYS");
  JQXCode status = 0;
  bool renamed = false;
  if (strcasecmp(object_.c_str(), "UNIXDISK") == 0 || strcasecmp(object_.c_str(), "UNIXUSER") == 0) {
    char a[11] = {}, t[11] = {};
    // Only when the name is not known as an object is it tried as a table name. If that fails too,
    // the method ends with an error and the properties are not touched.
    if (!ATTR1_GetApplTable(object_.c_str(), a, t)) {
      char group[65] = {};
      int16_t n = 0;
      status = convertTableToObject(object_.c_str(), 0, group, &n);
      if (status == 0 && n > 0) {
        std::string found(group, static_cast<size_t>(n));
        RAS1_TRACE(RAS1_FLOW, "Replacing input object name \"%s\" with attr file object name \"%s\", len=%d.",
                   object_.c_str(), found.c_str(), n);
        *oldName = object_;
        *newName = found;
        object_ = found;
        renamed = true;
      } else if (status == 0) {
        return JQX_InternalError;
      } else {
        char text[256];
        std::snprintf(text, sizeof text,
                      "Can't verify current object name \"%s\" as a valid object or table name. Does warehouse "
                      "server have this product attribute file?",
                      object_.c_str());
        return setError(JQX_InternalError, JQX_Error, __func__, __LINE__, text);
      }
    }
  }
  // Must follow the object rename, because the lookup below asks for the property under object_ as
  // it is now.
  for (JQExporterColumn* c : columns_) {
    if (!c->visible()) continue;
    bool disk = strcasecmp(c->propertyName.c_str(), "DISK_NAME") == 0;
    bool user = strcasecmp(c->propertyName.c_str(), "USER_NAME") == 0;
    if (!disk && !user) continue;
    char column[65] = {};
    int16_t n = 0;
    status = convertPropertyToColumn(object_.c_str(), 0, c->propertyName.c_str(), 0, column, &n);
    // Only JQX_NameNotFound leads to a rename; any other failure leaves the property name alone.
    if (status == JQX_NameNotFound) c->propertyName = disk ? "Disk" : "User";
  }
  return renamed ? 92 : status;
}

void ColumnSchema::PrintSelf(bool withColumns) const {
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_DETAIL, "Schema appl %s table %s object %s: %d columns, %d exported, %d properties, in %d out %d display %d",
             appl_.c_str(), table_.c_str(), object_.c_str(), columnCount_, exportedCount_, propertyCount_,
             inputRowLength_, outputRowLength_, displayRowLength_);
  if (!withColumns) return;
  for (const JQExporterColumn* c : columns_)
    RAS1_TRACE(RAS1_DETAIL, "  %d %s (%s) ds %d sql %d c %d len %d in %d out %d disp %d flags %08X", c->sequence,
               c->columnName.c_str(), c->propertyName.c_str(), c->dsType, c->sqlType, c->cType, c->dataLength,
               c->inputOffset, c->outputOffset, c->displayLength, c->flags);
}

// Replaces the list with the contents of a file. The old entries go first, so a file that cannot
// be opened leaves an empty list and still returns 0, and editColumnList then removes nothing.
JQXCode ColumnEditList::buildList(const char* path) {
  RAS1_DECLARE("QYS");
  std::lock_guard<std::mutex> guard(mutex_);
  elements_.clear();
  lines_ = 0;
  FILE* file = qfn::OpenRegularStream(path);
  if (file == nullptr) {
    RAS1_TRACE(RAS1_FLOW, "Unable to open search list file \"%s\"", path);
    return 0;
  }
  char line[513];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    size_t len = std::strlen(line);
    bool whole = len > 0 && line[len - 1] == '\n';
    // fgets delivers a line of more than 512 characters in pieces. Counting only at the newline or
    // at the file's end makes that one line.
    if (whole || std::feof(file)) ++lines_;
    // Lines starting with a blank or an asterisk and empty lines are passed over.
    if (line[0] == ' ' || line[0] == '*' || line[0] == '\n') continue;
    // The item ends at the first semicolon, blank or newline, so "TAB.COL ; note" is read as
    // "TAB.COL". The item itself must therefore be written without blanks around the dot.
    line[std::strcspn(line, "; \n")] = '\0';
    char table[513] = {}, column[513] = {};
    // Table and column are split at the first dot, and both must be present. The limit of 512
    // leaves one byte of each buffer for the NUL.
    if (std::sscanf(line, "%512[^. ] . %512s", table, column) == 2) {
      elements_.push_back(ColumnListElement{table, column});
    } else {
      RAS1_TRACE(RAS1_ERROR, "Invalid Column Edit Item - \"%s\"", line);
    }
  }
  std::fclose(file);
  if (elements_.empty()) RAS1_TRACE(RAS1_FLOW, "Search list file \"%s\" contains zero valid entries", path);
  return 0;
}

bool ColumnEditList::findTable(const char* table) const {
  for (const ColumnListElement& e : elements_)
    if (e.table == table) return true;
  return false;
}

// An entry with the column "*" covers each column of its table. Names must match in case.
bool ColumnEditList::findColumn(const char* table, const char* column) const {
  for (const ColumnListElement& e : elements_)
    if (e.table == table && (e.column == "*" || e.column == column)) return true;
  return false;
}

// Keeps only the listed columns of an object the list mentions. Although the list speaks of tables
// and columns, the comparison is with the schema's object name and property names.
JQXCode ColumnEditList::editColumnList(ColumnSchema* schema) const {
  const char* object = schema->getObjectName();
  // Without this test an object absent from the list would lose all its columns, since none of
  // them would be found.
  if (!findTable(object)) return 0;
  for (JQExporterColumn* c : schema->columns())
    if (c->exported() && !findColumn(object, c->propertyName.c_str())) schema->setNotExported(c);
  return 0;
}
