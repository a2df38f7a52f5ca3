/*
 * Describes a finished compare in one trace line, followed for text compares by dumps of both
 * operands, and hands the status back unchanged. The line has a head with name, outcome and
 * element ids, and a tail whose layout depends on the writer. Lengths, converted numbers and the
 * compare result come from the element's scratch area and lastCompare, so the line has to be
 * written after the compare and before the same element tests another row. Secret columns are
 * handled last, once the final writer is known: their values are replaced by a mask and the dumps
 * are skipped.
 */
#include "trace_writers.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "convert_compare.h"
#include "qfn/bytes.h"
#include "qfn/safety.h"
#include "sys_seam.h"

namespace qlbsieve {

namespace {

// Serves callers that pass no name of their own. Without a default case, the empty name is reached
// only by a value that is none of the listed writers.
const char* defaultName(Writer w) {
  switch (w) {
    case Writer::Fix1:
    case Writer::Var1:
    case Writer::LongColLit:
    case Writer::ShortColLit:
    case Writer::FloatColLit:
      return "ColToLit";
    case Writer::Fix2:
    case Writer::Var2:
    case Writer::Num:
      return "ColToCol";
    case Writer::Fix4:
      return "FuncLitToLit";
    case Writer::FxStr1:
    case Writer::VrStr1:
      return "ColStrLit";
    case Writer::ChgNum:
      return "ChgNum";
    case Writer::LongColResult:
    case Writer::ShortColResult:
    case Writer::FloatColResult:
      return "ColToResult";
    case Writer::LongResultResult:
    case Writer::ShortResultResult:
    case Writer::FloatResultResult:
      return "ResultToResult";
    case Writer::LongResultLit:
    case Writer::ShortResultLit:
      return "ResultToLit";
  }
  return "";
}

// Any type byte not listed is named as a long, matching the default case of the change line, which
// reads four signed bytes.
const char* chgName(uint8_t type) {
  switch (type) {
    case 0x82:
      return "ChgUShort";
    case 0x02:
      return "ChgShort";
    case 0x84:
      return "ChgULong";
    case 0x08:
      return "ChgFloat";
    default:
      return "ChgLong";
  }
}

// The trailing blank belongs to the mark, because some formats put the next text directly behind
// it.
const char* nlsMark(uint16_t flags) { return (flags & kFlLocale) ? "/NLS " : ""; }

// Both the table option and the element's own flag are needed; either alone leaves the compare
// bytewise for the trace.
bool localeElement(const Element& e) {
  return (e.filter->tableOptions & kTableLocaleCompare) && (e.flags1 & kFlLocale);
}

std::string secondName(const Element& e) {
  // value2 is read as a column descriptor only if the flag says so and it is large enough to be
  // one. The name may fill its field without a terminator, hence strnlen.
  if (e.value2 && e.value2.capacity >= layout::kDescSize && (e.flags2 & kFlSecondColumn)) {
    const char* n = reinterpret_cast<const char*>(e.value2.data + layout::kDescName);
    return std::string(n, strnlen(n, layout::kColumnNameSize));
  }
  return "COL2";
}

// Row bytes, never past the end of the record.
void dumpRow(const Element& e, const uint8_t* row, uint32_t offset, int32_t len) {
  // Computed in 64 bits so that an offset past the record turns negative instead of wrapping. In a
  // record of 80, a dump of 8 bytes at offset 76 is cut to 4.
  const int64_t room = int64_t(e.filter->recordLength) - offset;
  if (room <= 0 || len <= 0) return;
  sys::traceDump(row + offset, int32_t(len < room ? len : room));
}

// The first operand as the member compared it.
void dumpFirst(const Element& e, const uint8_t* row, int32_t status, bool variable) {
  static const uint8_t blank[1] = {' '};
  // The length the member left in scratch, not one read again from the row. For a variable column
  // at offset 28 with overhead 2 and length 5, the dump is 5 bytes from offset 30; with a
  // substring start of 3 it is 2 bytes from offset 33.
  const int32_t len = e.scratch.varLen1Used;
  const int32_t overhead = e.scratch.overhead;
  // A prefix that did not fit, or an error: the whole column.
  if (!variable || status == kBadLength || status == kSubstrBeyond || len < 0 ||
      len > e.colLen - overhead) {
    // The stored length cannot be relied on here, so the column is shown from its first byte,
    // including any length prefix.
    dumpRow(e, row, e.colOffset, e.colLen);
    return;
  }
  const uint32_t data = e.colOffset + uint32_t(overhead);
  if (e.function == kFnSubstr) {
    // A value that ends before the substring was compared as a single blank, so a blank is what
    // the dump shows.
    if (len <= int64_t(e.substrStart))
      sys::traceDump(blank, 1);
    else
      dumpRow(e, row, data + e.substrStart, int32_t(len - e.substrStart));
  } else {
    dumpRow(e, row, data, len);
  }
}

void dumpValue(const Value& v, int32_t len) {
  // An empty value is skipped, and the capacity bounds the dump if the length claims more.
  if (v && len > 0) sys::traceDump(v.data, len < v.capacity ? len : v.capacity);
}

// The operand text of a column-against-column numeric line.
std::string operandText(const Element& e, int which) {
  // A which of 0 selects the first operand, anything else the second. Large doubles such as 1e300
  // need over 300 digits in this format; snprintf then cuts the text to the buffer.
  const uint16_t flags = which == 0 ? e.flags1 : e.flags2;
  const auto& s = e.scratch;
  char buf[96];
  // Without the column-pair flag both operands share the element's data type, so that type, not
  // the flags, selects the format.
  if (!(e.flags1 & kFlColCol)) {
    const int64_t v = which == 0 ? s.int1 : s.int2;
    switch (baseType(e.dataType)) {
      case kTyLong:
        std::snprintf(buf, sizeof buf, "sl=% 11" PRId32, int32_t(v));
        break;
      case kTyShort:
        std::snprintf(buf, sizeof buf, "ss=% 11" PRId16, int16_t(v));
        break;
      case kTyUShort:
        std::snprintf(buf, sizeof buf, "us=%11" PRIu16, uint16_t(v));
        break;
      case kTyULong:
        std::snprintf(buf, sizeof buf, "ul%11" PRIu32, uint32_t(v));
        break;
      case kTyFloat480:
      case kTyDouble:
        std::snprintf(buf, sizeof buf, "sd% 20f", which == 0 ? s.work1 : s.work2);
        break;
      default:
        std::snprintf(buf, sizeof buf, "UN %d Type Undefined", int(e.dataType));
    }
    return buf;
  }
  // Once converted, an operand is held as a double whatever its column type, so the flags only
  // choose the label and the number of decimals.
  if (flags & kFlConvert) {
    const double v = which == 0 ? s.work1 : s.work2;
    const int32_t conv = which == 0 ? s.conv1 : s.conv2;
    int d = which == 0 ? int8_t(e.firstScale & 0xFF) : int8_t(e.secondLen & 0xFF);
    // Text has no scale of its own and borrows that of the other operand, so both sides print with
    // the same number of decimals.
    if (flags & (kFlChar | kFlLocale))
      d = which == 0 ? int8_t(e.secondLen & 0xFF) : int8_t(e.firstScale & 0xFF);
    if (d < 0) d = 0;
    // The width shrinks by the decimals: a scale of 2 gives width 18. Above 20 it becomes 0, since
    // a negative width would mean left alignment.
    const int w = d > 20 ? 0 : 20 - d;
    const bool u = flags & kFlUnsigned;
    if (flags & kFlShort)
      std::snprintf(buf, sizeof buf, u ? "us.%d=% *.*f" : "ss.%d=% *.*f", d, w, d, v);
    else if (flags & kFlLong)
      std::snprintf(buf, sizeof buf, u ? "ul.%d=% *.*f" : "sl.%d=% *.*f", d, w, d, v);
    else if (flags & kFlFloat)
      std::snprintf(buf, sizeof buf, "sf=% 20f", v);
    else if (flags & (kFlChar | kFlLocale)) {
      // A nonzero conversion status means there is no number to print, so the text says so instead
      // of showing a leftover double.
      if (conv == 0)
        std::snprintf(buf, sizeof buf, "cv=% *.*f", w, d, v);
      else if (flags & kFlLocale)
        std::snprintf(buf, sizeof buf, "err NLS is not numeric");
      else
        std::snprintf(buf, sizeof buf, "er=%s", "not numeric");
    } else
      std::snprintf(buf, sizeof buf, "UN 0x%.04X Type Undefined", unsigned(flags));
    return buf;
  }
  const int64_t v = which == 0 ? s.int1 : s.int2;
  // The 64-bit value is narrowed to the column's own width and sign before printing, as the format
  // macros require.
  const bool u = flags & kFlUnsigned;
  if (flags & kFlLong) {
    if (u)
      std::snprintf(buf, sizeof buf, "ul=%11" PRIu32, uint32_t(v));
    else
      std::snprintf(buf, sizeof buf, "sl=% 11" PRId32, int32_t(v));
  } else if (flags & kFlShort) {
    if (u)
      std::snprintf(buf, sizeof buf, "us=%11" PRIu16, uint16_t(v));
    else
      std::snprintf(buf, sizeof buf, "ss=% 11" PRId16, int16_t(v));
  } else if (flags & kFlFloat) {
    std::snprintf(buf, sizeof buf, "sd=% 20f", which == 0 ? s.work1 : s.work2);
  } else {
    std::snprintf(buf, sizeof buf, "UN 0x%.04X Type Undefined", unsigned(flags));
  }
  return buf;
}

// Writers whose line itself shows the compared values (numbers, changes, results); the
// text writers show theirs in the dumps that follow the line.
bool showsValuesInLine(Writer w) {
  // A writer missing from this list counts as showing its values, so for a secret column its tail
  // is replaced rather than printed.
  switch (w) {
    case Writer::Fix1:
    case Writer::Fix2:
    case Writer::Fix4:
    case Writer::Var1:
    case Writer::Var2:
    case Writer::FxStr1:
    case Writer::VrStr1:
      return false;
    default:
      return true;
  }
}

// Whether either column the element compares is one whose values traces mask.
bool comparesSecret(const Element& e, Writer w) {
  // Expects the writer after any switch to Num. The first column's name is checked for all
  // writers, the second only for column pairs that carry a second-column flag, as secondName
  // otherwise returns just a placeholder.
  if (isSecretColumn(*e.filter, e.columnName)) return true;
  const bool secondColumn = w == Writer::Fix2 || w == Writer::Var2 || w == Writer::Num;
  return secondColumn && (e.flags2 & kFlSecondColumn) &&
         isSecretColumn(*e.filter, secondName(e).c_str());
}

}  // namespace

const char* outcomeLabel(int32_t status) {
  // All labels are five characters wide, so the fields behind them line up. kNotFound reads as
  // false; a status not named here, such as kBadLength, reads as an error.
  if (status == kTrue) return "True ";
  if (status == kFalse || status == kNotFound) return "False";
  if (status == kNlsFailed) return "NLSer";
  return "Error";
}

int32_t writeTrace(Writer w, Element& e, const uint8_t* row, int32_t status, const char* name) {
  // Leaves before any formatting when neither detail nor error tracing is on, which keeps the cost
  // per row low.
  if (!sys::traceOn(sys::kDetail | sys::kError)) return status;
  // A column pair that the conversion decided is described by the numeric writer.
  if ((w == Writer::Fix2 || w == Writer::Var2) && (e.flags1 & kFlColCol) &&
      secondNeedsConversion(e.flags2)) {
    // Has to happen before the tail is built and before the secret check, as both go by w.
    w = Writer::Num;
  }
  const bool locale = localeElement(e);
  const bool localeSub =
      locale && e.function == kFnSubstr && (w == Writer::Fix1 || w == Writer::Var1);
  // A name given by the caller is printed alone, a default name with the eyecatcher behind it:
  // ColEQLit against ColToColELEM. A locale substring compare overrides even a given name.
  const char* shown = name;
  const char* eye = "";
  if (localeSub) {
    shown = "SubColToLit ";
    eye = e.eyecatcher;
  } else if (!name) {
    shown = w == Writer::ChgNum ? chgName(uint8_t(e.flags1 & 0xFF)) : defaultName(w);
    eye = e.eyecatcher;
  }
  char head[256];
  // Only kTrue leads to idTrue; errors show idFalse just as false does. With id 0x11 and idTrue
  // 0x22, a true compare prints 11->  22.
  std::snprintf(head, sizeof head, "%s%s%.4s %s id=%2hx->%4hx st=%d cc=%2d %s", shown, "", eye,
                outcomeLabel(status), e.id, status == kTrue ? e.idTrue : e.idFalse, int(status),
                int(e.lastCompare), e.columnName);

  const auto& s = e.scratch;
  char tail[512] = "";
  const int l = e.colLen, o = int(e.colOffset), t = e.dataType;
  const unsigned f1 = e.flags1, f2 = e.flags2;
  // Only function elements name a target (checked at compile time).
  const int64_t targetIndex = int64_t(e.index) + e.resultTarget;
  const bool hasTarget = w == Writer::FxStr1 || w == Writer::VrStr1 || w == Writer::ChgNum;
  // The target is counted from this element: index 1 with resultTarget 2 means element 3. If that
  // lies outside the filter, or the writer has no target, the element itself stands in, so the
  // reference is always valid.
  const Element& target = hasTarget && targetIndex >= 0 && targetIndex < e.filter->elementCount
                              ? e.filter->elements[size_t(targetIndex)]
                              : e;
  switch (w) {
    case Writer::Fix1:
      if (localeSub) {
        std::snprintf(
            tail, sizeof tail,
            "/l%d/o%d/t%d/x%.04x%sparms off/len=%d/%d col byte off/len=%d/%d char len %d lit byte "
            "len=%d",
            l, o, t, f1, nlsMark(e.flags1), int(e.substrStart), int(e.cmpLen), s.subByteOff,
            s.subByteLen, s.subChars, int(e.secondLen));
      } else {
        // Locale compares and LIKE keep the literal's length in secondLen, other compares in
        // valueLen. The dump after the line makes the same choice; change both together.
        const int cmp = (locale || e.op == kOpLike) ? e.secondLen : e.valueLen;
        std::snprintf(tail, sizeof tail, "/l%d/o%d/t%d/x%.04x%s suboff=%d sub/litlen=%d", l, o, t,
                      f1, nlsMark(e.flags1), int(e.substrStart), cmp);
      }
      break;
    case Writer::Fix2:
    case Writer::Var2: {
      // Only a second operand that is variable text has a length of its own to report. The compare
      // members store it before checking it, so a refused length is shown too.
      const bool var2 = (f2 & (kFlColCol | kFlVariable)) == (kFlColCol | kFlVariable) &&
                        (f2 & (kFlChar | kFlLocale));
      const int len2 = (f2 & kFlSecondColumn) ? e.secondLen : e.colLen;
      const std::string n2 = secondName(e);
      if (w == Writer::Fix2) {
        if (var2)
          std::snprintf(tail, sizeof tail, "/l%d/o%d/t%d/x%.04x%s%s/l%d/o%d/x%.04X%svlen=%d", l, o,
                        t, f1, nlsMark(e.flags1), n2.c_str(), len2, int(e.col2Offset), f2,
                        nlsMark(e.flags2), s.varLen2);
        else
          std::snprintf(tail, sizeof tail, "/l%d/o%d/t%d/x%.04x%s%s/l%d/o%d/x%.04X%s", l, o, t, f1,
                        nlsMark(e.flags1), n2.c_str(), len2, int(e.col2Offset), f2,
                        nlsMark(e.flags2));
      } else {
        if (var2)
          std::snprintf(tail, sizeof tail,
                        "/l%d/o%d/t%d/x%.04x%svlen=%d %s/l%d/o%d/x%.04X%svlen=%d", l, o, t, f1,
                        nlsMark(e.flags1), s.varLen1, n2.c_str(), len2, int(e.col2Offset), f2,
                        nlsMark(e.flags2), s.varLen2);
        else
          std::snprintf(tail, sizeof tail, "/l%d/o%d/t%d/x%.04x%svlen=%d %s/l%d/o%d/x%.04X%s", l, o,
                        t, f1, nlsMark(e.flags1), s.varLen1, n2.c_str(), len2, int(e.col2Offset),
                        f2, nlsMark(e.flags2));
      }
      break;
    }
    case Writer::Fix4:
      // For a locale compare the two lengths are kept in firstScale and secondLen; otherwise both
      // operands share valueLen.
      std::snprintf(tail, sizeof tail, "/l%d/o%d/t%d/x%.04x%slen[0/1]=%d/%d function=%d", l, o, t,
                    f1, nlsMark(e.flags1), locale ? int(e.firstScale) : int(e.valueLen),
                    locale ? int(e.secondLen) : int(e.valueLen), int(e.function));
      break;
    case Writer::Var1:
      if (localeSub) {
        std::snprintf(tail, sizeof tail,
                      "/l%d/o%d/t%d/x%.04x%svlen=%d parms off/len=%d/%d col byte off/len=%d/%d "
                      "char len %d lit "
                      "byte len=%d",
                      l, o, t, f1, nlsMark(e.flags1), s.varLen1, int(e.substrStart), int(e.cmpLen),
                      s.subByteOff, s.subByteLen, s.subChars, int(e.secondLen));
      } else {
        const int cmp = (locale || e.op == kOpLike) ? e.secondLen : e.valueLen;
        std::snprintf(tail, sizeof tail,
                      "/l%d/o%d/t%d/x%.04x%svlen=%d/%d off1=%d varovh=%d suboff=%d sub/litlen=%d",
                      l, o, t, f1, nlsMark(e.flags1), s.varLen1, s.varLen1Used, o, s.overhead,
                      int(e.substrStart), cmp);
      }
      break;
    case Writer::FxStr1:
      // The search outcome is read from the target element, which need not be the one being
      // traced.
      std::snprintf(tail, sizeof tail, "/l%d/o%d/t%d/x%.04x%slitlen[0]=%d bool=%d", l, o, t, f1,
                    nlsMark(e.flags1), locale ? int(e.firstScale) : int(e.cmpLen),
                    int(target.result1));
      break;
    case Writer::VrStr1:
      std::snprintf(tail, sizeof tail,
                    "/l%d/o%d/t%d/x%.04x%svlen=%d/%d off1=%d varovh=%d litlen[0]=%d bool=%d", l, o,
                    t, f1, nlsMark(e.flags1), s.varLen1, s.varLen1Used, o, s.overhead,
                    locale ? int(e.firstScale) : int(e.cmpLen), int(target.result1));
      break;
    case Writer::Num: {
      // A second operand that is not numeric is shown as COL2 here. This does not affect masking,
      // since comparesSecret looks up the real name itself.
      const bool numeric2 = (f2 & (kFlShort | kFlLong | kFlFloat)) != 0;
      const std::string n2 = numeric2 ? secondName(e) : std::string("COL2");
      auto typeOf = [&](uint16_t flags, int16_t type) {
        // Locale operands are shown with a type derived from the flags, 1018 for variable and 1022
        // for fixed, in place of the stored one.
        if (flags & kFlLocale) return (flags & kFlVariable) ? 1018 : 1022;
        return int(type);
      };
      int type2 = e.dataType2;
      // A descriptor in value2 takes precedence over dataType2 as the source of the second type.
      if (e.value2 && e.value2.capacity >= layout::kDescSize)
        type2 = qfn::LoadNative<int16_t>(e.value2.data + layout::kDescType);
      std::snprintf(tail, sizeof tail, " %s %s %s off=%d %d type=%d/%d 0x%.04X 0x%.04X",
                    operandText(e, 0).c_str(), n2.c_str(), operandText(e, 1).c_str(), o,
                    int(e.col2Offset), typeOf(e.flags1, e.dataType),
                    (f2 & kFlLocale) ? typeOf(e.flags2, 0) : type2, f1, f2);
      break;
    }
    case Writer::ChgNum: {
      const uint8_t type = uint8_t(e.flags1 & 0xFF);
      // The word real is left out when bit 0x4000 is set in the first word of value2.
      const bool pct = e.value2 && (qfn::LoadNative<uint32_t>(e.value2.data) & 0x4000);
      const char* real = pct ? "" : "real";
      const KeyRecord* rec = e.change ? e.change->last : nullptr;
      const uint8_t* col = row + e.colOffset;
      static const uint8_t zero[8] = {};
      // Without a record the previous value is shown as zero. The substitute has 8 bytes because
      // the widest read below is a double.
      const uint8_t* prev = rec ? rec->previous : zero;
      switch (type) {
        case 0x82:
          std::snprintf(tail, sizeof tail,
                        " us=%11" PRIu16 " - us=%11" PRIu16 " chg%.4s us=%11" PRIu16
                        " off=%d type=%d 0x%.04X",
                        qfn::LoadNative<uint16_t>(col), qfn::LoadNative<uint16_t>(prev), real,
                        uint16_t(target.result1), o, t, f1);
          break;
        case 0x02:
          std::snprintf(tail, sizeof tail,
                        " ss=% 11" PRId16 " ss=% 11" PRId16 " chg%.4s ss=% 11" PRId16
                        " off=%d type=%d 0x%.04X",
                        qfn::LoadNative<int16_t>(col), qfn::LoadNative<int16_t>(prev), real,
                        int16_t(target.result1), o, t, f1);
          break;
        case 0x84:
          std::snprintf(tail, sizeof tail,
                        " ul=%11" PRIu32 " - ul=%11" PRIu32 " chg%.4s ul=%11" PRIu32
                        " off=%d type=%d 0x%.04X",
                        qfn::LoadNative<uint32_t>(col), qfn::LoadNative<uint32_t>(prev), real,
                        uint32_t(target.result1), o, t, f1);
          break;
        case 0x08:
          std::snprintf(tail, sizeof tail,
                        " sf=% 20f - sf=% 20f chg%.4s sf=% 20f off=%d type=%d 0x%.04X",
                        qfn::LoadNative<double>(col), qfn::LoadNative<double>(prev), real,
                        target.resultFloat, o, t, f1);
          break;
        default:
          std::snprintf(tail, sizeof tail,
                        " sl=% 11" PRId32 " - sl=% 11" PRId32 " chg%.4s sl=% 11" PRId32
                        " off=%d type=%d 0x%.04X",
                        qfn::LoadNative<int32_t>(col), qfn::LoadNative<int32_t>(prev), real,
                        target.result1, o, t, f1);
      }
      break;
    }
    case Writer::LongColLit:
      // The flag selects both the read and the format: four bytes of 0xFF print as 4294967295 when
      // unsigned and as -1 when signed.
      if (f1 & kFlUnsigned)
        std::snprintf(
            tail, sizeof tail, " ul=%11" PRIu32 " lit ul=%11" PRIu32 " off=%d type=%d 0x%.04X",
            qfn::LoadNative<uint32_t>(row + o), qfn::LoadNative<uint32_t>(e.value2.data), o, t, f1);
      else
        std::snprintf(
            tail, sizeof tail, " sl=% 11" PRId32 " lit sl=% 11" PRId32 " off=%d type=%d 0x%.04X",
            qfn::LoadNative<int32_t>(row + o), qfn::LoadNative<int32_t>(e.value2.data), o, t, f1);
      break;
    case Writer::LongColResult:
      // The result is printed as signed even beside an unsigned column, because result1 is.
      if (f1 & kFlUnsigned)
        std::snprintf(tail, sizeof tail,
                      " ul=%11" PRIu32 " res sl=% 11" PRId32 " off=%d type=%d 0x%.04X",
                      qfn::LoadNative<uint32_t>(row + o), e.result1, o, t, f1);
      else
        std::snprintf(tail, sizeof tail,
                      " sl=% 11" PRId32 " res sl=% 11" PRId32 " off=%d type=%d 0x%.04X",
                      qfn::LoadNative<int32_t>(row + o), e.result1, o, t, f1);
      break;
    case Writer::LongResultResult:
    case Writer::ShortResultResult:
      // Long and short share one layout, as both results are printed at 32 bits. No offset is
      // shown because no row bytes are read.
      std::snprintf(tail, sizeof tail,
                    "res1 sl=% 11" PRId32 " res2 sl=% 11" PRId32 " type=%d 0x%.04X", e.result1,
                    e.result2, t, f1);
      break;
    case Writer::LongResultLit:
      std::snprintf(tail, sizeof tail,
                    " res sl=% 11" PRId32 " lit sl=% 11" PRId32 " type=%d 0x%.04X", e.result1,
                    qfn::LoadNative<int32_t>(e.value2.data), t, f1);
      break;
    case Writer::ShortColLit:
      if (f1 & kFlUnsigned)
        std::snprintf(
            tail, sizeof tail, " us=%11" PRIu16 " lit us=%11" PRIu16 " off=%d type=%d 0x%.04X",
            qfn::LoadNative<uint16_t>(row + o), qfn::LoadNative<uint16_t>(e.value2.data), o, t, f1);
      else
        std::snprintf(
            tail, sizeof tail, " ss=% 11" PRId16 " lit ss=% 11" PRId16 " off=%d type=%d 0x%.04X",
            qfn::LoadNative<int16_t>(row + o), qfn::LoadNative<int16_t>(e.value2.data), o, t, f1);
      break;
    case Writer::ShortColResult:
      if (f1 & kFlUnsigned)
        std::snprintf(tail, sizeof tail,
                      " us=%11" PRIu16 " res sl=% 11" PRId32 " off=%d type=%d 0x%.04X",
                      qfn::LoadNative<uint16_t>(row + o), e.result1, o, t, f1);
      else
        std::snprintf(tail, sizeof tail,
                      " ss=% 11" PRId16 " res sl=% 11" PRId32 " off=%d type=%d 0x%.04X",
                      qfn::LoadNative<int16_t>(row + o), e.result1, o, t, f1);
      break;
    case Writer::ShortResultLit:
      // The result is printed at 32 bits, but the literal is read as two bytes only.
      std::snprintf(tail, sizeof tail,
                    " res sl=% 11" PRId32 " lit ss=% 11" PRId16 " type=%d 0x%.04X", e.result1,
                    qfn::LoadNative<int16_t>(e.value2.data), t, f1);
      break;
    case Writer::FloatColLit:
      std::snprintf(tail, sizeof tail, " sd=% 20f lit sd=% 20f off=%d type=%d 0x%.04X",
                    qfn::LoadNative<double>(row + o), qfn::LoadNative<double>(e.value2.data), o, t,
                    f1);
      break;
    case Writer::FloatColResult:
      std::snprintf(tail, sizeof tail, " sd=% 20f res sd=% 20f off=%d type=%d 0x%.04X",
                    qfn::LoadNative<double>(row + o), qfn::LoadNative<double>(e.value2.data), o, t,
                    f1);
      break;
    case Writer::FloatResultResult:
      std::snprintf(tail, sizeof tail, " res1 sd=% 20f res2 sd=% 20f off=%d type=%d 0x%.04X",
                    qfn::LoadNative<double>(row + o), qfn::LoadNative<double>(e.value2.data), o, t,
                    f1);
      break;
  }
  // A compare with a secret column shows neither operand: not in the line, not dumped.
  if (comparesSecret(e, w)) {
    const std::string mask = qfn::MaskSecret("x");
    // Numeric tails contain the operands and are overwritten whole; text tails hold lengths,
    // offsets and types and can stay. The mask is made from a fixed text, so the real value never
    // enters it.
    if (showsValuesInLine(w))
      std::snprintf(tail, sizeof tail, " %s off=%d type=%d 0x%.04X", mask.c_str(), o, t, f1);
    sys::tracef("%s%s", head, tail);
    if (!showsValuesInLine(w)) sys::tracef("%s", mask.c_str());
    // Returning here is what keeps the operand dumps below from running for a secret column.
    return status;
  }
  sys::tracef("%s%s", head, tail);

  // Text writers show both operands.
  switch (w) {
    case Writer::Fix1:
      // A fixed column is dumped whole, even when only a substring of it was compared.
      dumpFirst(e, row, status, false);
      dumpValue(e.value2, (locale || e.op == kOpLike) ? e.secondLen : e.valueLen);
      break;
    case Writer::Var1:
      dumpFirst(e, row, status, true);
      dumpValue(e.value2, (locale || e.op == kOpLike) ? e.secondLen : e.valueLen);
      break;
    case Writer::Fix2:
    case Writer::Var2:
      dumpFirst(e, row, status, w == Writer::Var2);
      // Starts at the column itself, so a variable second operand is dumped with its length
      // prefix.
      dumpRow(e, row, e.col2Offset, (f2 & kFlSecondColumn) ? e.secondLen : e.cmpLen);
      break;
    case Writer::Fix4:
      // Both operands are values of the element, so nothing is dumped from the row.
      dumpValue(e.value1, locale ? e.firstScale : e.valueLen);
      dumpValue(e.value2, locale ? e.secondLen : e.valueLen);
      break;
    case Writer::FxStr1:
    case Writer::VrStr1:
      dumpFirst(e, row, status, w == Writer::VrStr1);
      // The searched text is in value1 here, and its length follows the same choice as litlen in
      // the tail.
      dumpValue(e.value1, locale ? e.firstScale : e.cmpLen);
      break;
    default:
      break;
  }
  return status;
}

}  // namespace qlbsieve
