/*
 * Builds a message's text and explanation from its definition and a variable argument list.
 * BuildMsg first has FormatParms print the arguments with the definition's formats, split the
 * result at tabs and store each piece as zero-terminated UTF-16 in the caller's block. BuildText
 * then expands each template with pointers into that block, so the block must stay unchanged until
 * both texts are done. Any failure stops the sequence and sets both lengths to 0.
 */
#include "msg_builder.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "msg_text.h"
#include "qbs_trace.h"
#include "qbscore/qbstr.h"

#define MSG_ERROR(...) qbstrerr(QBS_TRACE_BLOCK_, __LINE__, __VA_ARGS__)

namespace qbs::msg {

namespace {

// One less than the longest text the 1,024-byte buffer can hold with its terminator, so a result
// that passes this limit was not cut by vsnprintf.
constexpr std::size_t kFormattedMax = 1022;

// Changes each field's "U" conversion into "s" and marks it as UTF-8; counts
// the fields.
int32_t mark_utf8(std::string* formats, int32_t count, std::vector<bool>* utf8) {
  // For two parameters, "%s\t%U" becomes "%s\t%s" with marks false and true, and 2 is returned. U
  // is no printf conversion, so it must be gone before the formats are checked and printed.
  int32_t fields = 0;
  std::size_t at = 0;
  while (true) {
    std::size_t end = formats->find('\t', at);
    if (end == std::string::npos) end = formats->size();
    bool marked = false;
    std::size_t percent = formats->find('%', at);
    // Looks only at the first percent sign of the field, and only if it stands before the field's
    // tab.
    if (percent != std::string::npos && percent < end) {
      std::size_t k = percent + 1;
      while (k < end && std::strchr("0123456789.-+lhIL #", (*formats)[k])) ++k;
      if (k < end && (*formats)[k] == 'U') {
        (*formats)[k] = 's';
        marked = true;
      }
    }
    // Fields beyond count are still counted but not marked, as the vector has only count places;
    // FormatParms then reports the mismatch.
    if (fields < count) (*utf8)[static_cast<std::size_t>(fields)] = marked;
    ++fields;
    if (end >= formats->size()) break;
    at = end + 1;
  }
  // The loop counts an empty string as one field, but it describes no parameter.
  return formats->empty() ? 0 : fields;
}

// The formats come from a message base file, and one formatted print takes them all:
// each tab-separated field may hold at most one conversion of a parameter, with no "*"
// (it would take an argument of its own), no "n" (it would write through one) and no
// wide texts (a parameter is a narrow text).
bool one_conversion_per_field(const std::string& formats) {
  int conversions = 0;
  // Runs one step past the last character so that the last field, which no tab ends, is checked
  // too.
  for (std::size_t i = 0; i <= formats.size(); ++i) {
    if (i == formats.size() || formats[i] == '\t') {
      if (conversions > 1) return false;
      conversions = 0;
      continue;
    }
    if (formats[i] != '%') continue;
    if (i + 1 < formats.size() && formats[i + 1] == '%') {
      ++i;
      continue;
    }
    std::size_t k = i + 1;
    while (k < formats.size() && std::strchr("-+ #0123456789.", formats[k]) && formats[k] != '\0') ++k;
    const std::size_t modifiers = k;
    while (k < formats.size() && std::strchr("hlLqjzt", formats[k]) && formats[k] != '\0') ++k;
    // strchr also finds the terminating zero of its list, so a zero character in the formats has
    // to be excluded separately. A percent sign with no conversion after it is refused here as
    // well.
    if (k >= formats.size() || !std::strchr("diouxXcseEfgGaAp", formats[k]) || formats[k] == '\0') return false;
    // A length prefix before c or s, as in "%ls", would make printf expect a wide argument, while
    // parameters are narrow.
    if (k != modifiers && std::strchr("csp", formats[k])) return false;
    ++conversions;
    i = k;
  }
  return true;
}

}  // namespace

std::string used_formats(const std::string& formats) {
  std::string used = formats.substr(0, kFormatsUsed);
  while (!used.empty() && std::strchr(" \t\r\n\v\f", used.back())) used.pop_back();
  return used;
}

// Returns 6 for each failure. The block's size and the pointers may be relied on only after 0,
// since a later parameter can fail when earlier ones are already stored.
int32_t FormatParms(char16_t* block, uint32_t* block_bytes, int32_t count, const char16_t** pointers,
                    const std::string& formats, va_list arguments) {
  if (count > kMaxParameters) {
    MSG_ERROR("Specified number of parms (%d) exceeds maximum (25)", count);
    return 6;
  }
  std::string changed = formats;
  std::vector<bool> utf8(static_cast<std::size_t>(count > 0 ? count : 0), false);
  const int32_t fields = mark_utf8(&changed, count, &utf8);
  // The counts must match exactly. With fewer fields some parameters would get no text; with more,
  // the print could read arguments that were not passed.
  if (fields < count) {
    MSG_ERROR("Number of parms (%d) exceeds number of format specifiers %d)", count, fields);
    return 6;
  }
  if (fields > count) {
    MSG_ERROR("Number of format specifiers (%d) number of parms (%d)", fields, count);
    return 6;
  }
  // Has to follow mark_utf8, because a remaining U would be refused as an unknown conversion.
  if (!one_conversion_per_field(changed)) {
    MSG_ERROR("Message parameter formats \"%s\" do not hold one conversion per parameter", changed.c_str());
    return 6;
  }
  char formatted[1024];
  va_list copy;
  // Printing consumes the list, so it works on a copy and the caller's list stays usable.
  va_copy(copy, arguments);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // One print takes all fields, as each conversion must pick up its argument where the one before
  // stopped.
  int rc = std::vsnprintf(formatted, sizeof formatted, changed.c_str(), copy);
#pragma GCC diagnostic pop
  va_end(copy);
  if (rc < 0) {
    MSG_ERROR("Message PRINTF error %d", rc);
    return 6;
  }
  if (static_cast<std::size_t>(rc) > kFormattedMax) {
    MSG_ERROR("Message exceeds maximum length (%d)", 1023);
    return 6;
  }
  const uint32_t codepage = locale_codepage();
  const std::string_view all(formatted, static_cast<std::size_t>(rc));
  const std::size_t capacity_units = *block_bytes / 2;
  std::size_t used = 0;
  std::size_t at = 0;
  for (int32_t n = 0; n < count; ++n) {
    std::size_t end = all.find('\t', at);
    if (end == std::string_view::npos) end = all.size();
    std::u16string converted;
    // Fields marked by mark_utf8 are read as UTF-8, the others in the locale's code page.
    if (!to_utf16(utf8[static_cast<std::size_t>(n)] ? kUtf8 : codepage, all.substr(at, end - at), &converted)) {
      MSG_ERROR("Unable to translate parameter %d to Unicode", n + 1);
      return 6;
    }
    // The added 1 is the terminator's unit: "AB" takes three units of the block.
    if (used + converted.size() + 1 > capacity_units) {
      MSG_ERROR("Parameter %d would exceed maximum length of parm buffer.", n + 1);
      return 6;
    }
    std::memcpy(block + used, converted.data(), converted.size() * 2);
    block[used + converted.size()] = u'\0';
    pointers[n] = block + used;
    used += converted.size() + 1;
    // After the last tab at stays at the end of the text, so a field still expected there becomes
    // an empty string.
    at = end < all.size() ? end + 1 : all.size();
  }
  *block_bytes = static_cast<uint32_t>(used * 2);
  return 0;
}

int32_t BuildText(char16_t* output, uint32_t* length, const char* id, const std::u16string& text, int32_t count,
                  const char16_t* const* pointers) {
  const char* shown_id = id ? id : "";
  // The length is still in bytes here. A 9-character id and two blanks take 11 units, or 22 bytes,
  // so 25 leaves space after the prefix.
  if (*length < 25) {
    MSG_ERROR("No output buffer size provided for message %9.9s", shown_id);
    return 1;
  }
  // Clearing the whole output supplies the terminator, which no later step writes.
  std::memset(output, 0, *length);
  std::size_t room = *length;  // bytes left, the terminator included
  std::size_t out = 0;         // units written
  if (id) {
    std::u16string prefix;
    to_utf16(locale_codepage(), std::string_view(id, strnlen(id, kIdLength)), &prefix);
    // Pads a short id with blanks so that the text starts in the same column for every message.
    prefix.resize(kIdLength, u' ');
    prefix += u"  ";
    std::memcpy(output, prefix.data(), prefix.size() * 2);
    out = prefix.size();
    room -= prefix.size() * 2;
  }
  auto copy = [&](std::size_t from, std::size_t units) {
    std::memcpy(output + out, text.data() + from, units * 2);
    out += units;
    room -= units * 2;
  };
  std::size_t at = 0;
  while (true) {
    std::size_t amp = text.find(u'&', at);
    if (amp == std::u16string::npos) {
      std::size_t units = text.size() - at;
      // The rest after the last reference is cut to what fits, without an error: with 10 bytes
      // left, 4 units are copied and one is kept for the terminator. Text before a reference that
      // does not fit fails instead.
      std::size_t fits = room / 2 > 0 ? room / 2 - 1 : 0;
      copy(at, units < fits ? units : fits);
      break;
    }
    const std::size_t before = amp - at;
    if (amp + 1 < text.size() && text[amp + 1] == u'&') {
      if ((before + 1) * 2 >= room) {
        MSG_ERROR("Message %9.9s exceeds maximum length", shown_id);
        return 1;
      }
      copy(at, before + 1);  // the text and the first "&"
      // Skips both signs, so "A&&B" yields "A&B" and the second sign is not read as a reference.
      at = amp + 2;
      continue;
    }
    int32_t number = 0;
    std::size_t after = amp + 1;
    bool digit = false;
    if (after < text.size()) {
      UChar32 c;
      std::size_t k = after;
      // Reads a single code point, so a reference is one digit long: "&12" is parameter 1 followed
      // by the text "2". Digits of other scripts count too, by their decimal value.
      U16_NEXT(text.data(), k, text.size(), c);
      if (u_isdigit(c)) {
        digit = true;
        number = u_charDigitValue(c);
        after = k;
      }
    }
    if (!digit) {
      MSG_ERROR("Invalid parameter reference &%d in message %9.9s", 0, shown_id);
      return 1;
    }
    if (before * 2 >= room) {
      MSG_ERROR("Message %9.9s exceeds maximum length", shown_id);
      return 1;
    }
    copy(at, before);
    // "&0" fails here, as does a reference above the number of parameters passed; otherwise the
    // index below would leave the pointer array.
    if (number < 1 || number > count) {
      MSG_ERROR("Invalid parameter reference &%d in message %9.9s", number, shown_id);
      return 1;
    }
    const char16_t* parameter = pointers[number - 1];
    std::size_t units = units_of(parameter, SIZE_MAX);
    // A parameter that is too long is shortened and the message still built. With 20 bytes left, 9
    // units fit, but 10 are cut to 19 / 2 - 2 = 7, which leaves space for a little more text.
    if (units * 2 >= room - 1) {
      const long cut = (static_cast<long>(room) - 1) / 2 - 2;
      MSG_ERROR("parameter %d would cause message %9.9s to exceed maximum length. length %i changed to %i", number,
                shown_id, static_cast<int>(units), static_cast<int>(cut < 0 ? 0 : cut));
      units = cut < 1 ? 0 : static_cast<std::size_t>(cut);
    }
    std::memcpy(output + out, parameter, units * 2);
    out += units;
    room -= units * 2;
    at = after;
  }
  *length = static_cast<uint32_t>(out);
  return 0;
}

int32_t BuildMsg(int32_t count, va_list arguments, const MessageEntry& entry, char16_t* text, uint32_t* text_length,
                 char16_t* explanation, uint32_t* explanation_length, char16_t* block, uint32_t* block_bytes) {
  // A count of zero or less gives an empty array and skips the formatting; any reference in the
  // texts then fails in BuildText.
  std::vector<const char16_t*> pointers(static_cast<std::size_t>(count > 0 ? count : 0), nullptr);
  int32_t rc = 0;
  if (count > 0) {
    rc = FormatParms(block, block_bytes, count, pointers.data(), used_formats(entry.formats), arguments);
  } else {
    *block_bytes = 0;
  }
  if (rc == 0) rc = BuildText(text, text_length, entry.id, entry.text, count, pointers.data());
  // The explanation uses the same parameters but gets no id prefix.
  if (rc == 0) rc = BuildText(explanation, explanation_length, nullptr, entry.explanation, count, pointers.data());
  if (rc != 0) {
    *text_length = 0;
    *explanation_length = 0;
  }
  return rc;
}

}  // namespace qbs::msg
