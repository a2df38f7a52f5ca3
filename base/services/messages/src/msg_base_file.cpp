// Message base files: fixed records of 4,788 bytes, little-endian numbers and
// UTF-16LE texts, read from start to end.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "msg_internal.h"
#include "qbs_trace.h"
#include "qbscore/qbsms.h"
#include "qbscore/qbstr.h"
#include "qfn/bytes.h"
#include "qfn/path.h"
#include "qfn/regular_file.h"

using qbs::kTraceFlow;

#define MSG_ERROR(...) qbstrerr(QBS_TRACE_BLOCK_, __LINE__, __VA_ARGS__)

namespace qbs::msg {

namespace {

// The fields lie back to back after two 4-byte numbers and the id at offset 8: the text ends at 17
// + 2 * 240 = 497, the explanation at 497 + 2 * 2080 = 4657, and the last field at 4725 + 63 =
// 4788. Changing one size moves all offsets after it.
constexpr std::size_t kRecordSize = 4788;
constexpr std::size_t kTextOffset = 17, kTextUnits = 240;
constexpr std::size_t kExplanationOffset = 497, kExplanationUnits = 2080;
constexpr std::size_t kFormatsOffset = 4657, kFormatsSize = 60;
constexpr std::size_t kField1Offset = 4717, kField1Size = 8;
constexpr std::size_t kField2Offset = 4725, kField2Size = 63;

// UTF-16LE units up to the first zero unit or the field's end.
std::u16string utf16_field(const unsigned char* at, std::size_t units) {
  std::u16string out;
  for (std::size_t i = 0; i < units; ++i) {
    // Puts the low byte first whatever the host's byte order: 0x41 0x00 gives u'A'.
    char16_t unit = static_cast<char16_t>(at[2 * i] | at[2 * i + 1] << 8);
    if (unit == u'\0') break;
    out += unit;
  }
  return out;
}

std::string char_field(const unsigned char* at, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(at);
  // A field may fill its whole width without a zero byte, so the length is bounded by the field's
  // size.
  return std::string(text, strnlen(text, size));
}

// Compares a fixed number of bytes, since load_base copies the ids without adding a terminator.
int compare_ids(const void* a, const void* b) { return std::memcmp(a, b, kIdLength); }
const void* id_of(const void* entry) { return static_cast<const MessageEntry*>(entry)->id; }
void delete_entry(void* entry) { delete static_cast<MessageEntry*>(entry); }

struct File {
  std::FILE* handle;
  ~File() {
    if (handle) std::fclose(handle);
  }
};

}  // namespace

// Rewrites length prefixes so that each conversion fits the argument passed on this platform:
// "%I64d" becomes "%lld", "%I32d" and "%ld" become "%d", and "%lld" stays. "%%" is copied as a
// pair, so its second sign does not start a conversion.
std::string fixed_width_formats(const std::string& formats) {
  std::string out;
  std::size_t i = 0;
  while (i < formats.size()) {
    char c = formats[i];
    out += c;
    ++i;
    if (c != '%') continue;
    if (i < formats.size() && formats[i] == '%') {
      out += formats[i++];
      continue;
    }
    // Flags, width and precision stay as they are.
    while (i < formats.size() && std::strchr("-+ #0123456789.*", formats[i]) && formats[i] != '\0') out += formats[i++];
    // At the end of the string i equals the size, which compare still accepts; it then finds no
    // match.
    if (formats.compare(i, 3, "I64") == 0) {
      out += "ll";
      i += 3;
    } else if (formats.compare(i, 3, "I32") == 0) {
      i += 3;
    } else if (i + 1 < formats.size() && formats[i] == 'l' && formats[i + 1] != 'l' &&
               std::strchr("diouxXcU", formats[i + 1])) {
      ++i;  // a 32-bit long: the argument is a 32-bit int
    }
  }
  return out;
}

// On success the caller owns the tree in base->ids; on failure after its creation the tree is
// destroyed and the pointer reset. base->language must be 0 on entry, or a file without a language
// record would go unnoticed.
int32_t load_base(const std::string& file_name, LoadedBase* base) {
  if (int rc = THB1_Create(&base->ids, compare_ids, id_of, delete_entry); rc != 0) return rc;
  int32_t status = 0;
  {
    // Only a regular file: a FIFO or a device at the path would hold the loader.
    File file{qfn::OpenRegularStream(qfn::NativePath(file_name))};
    if (!file.handle) {
      MSG_ERROR("Message Base open failed using %s, status = %d", file_name.c_str(), errno);
      status = QBSMS_OPEN_FAILED;
    }
    unsigned char record[kRecordSize];
    // The status is tested first, so a null handle is never read. A short read, at the end of the
    // file or on an incomplete last record, ends the loop.
    while (status == 0 && std::fread(record, 1, kRecordSize, file.handle) == kRecordSize) {
      const char* id = reinterpret_cast<const char*>(record + 8);
      QBS_TRACE(kTraceFlow, "Processing message %9.9s", id);
      // This id marks the language record, whose first number is the language and not a severity.
      // It is not put into the tree.
      if (std::memcmp(id, "MSGBASEID", kIdLength) == 0) {
        base->language = qfn::LoadLE32(record);
        continue;
      }
      // Without memory the message is reported and left out, and loading goes on with the next
      // record.
      auto* entry = new (std::nothrow) MessageEntry;
      if (!entry) {
        MSG_ERROR("Unable to allocate %d bytes for message %9.9s data", static_cast<int>(sizeof(MessageEntry)), id);
        continue;
      }
      entry->severity = qfn::LoadLE32(record);
      entry->parameter_count = static_cast<int32_t>(qfn::LoadLE32(record + 4));
      std::memcpy(entry->id, id, kIdLength);
      entry->text = utf16_field(record + kTextOffset, kTextUnits);
      entry->explanation = utf16_field(record + kExplanationOffset, kExplanationUnits);
      entry->formats = fixed_width_formats(char_field(record + kFormatsOffset, kFormatsSize));
      entry->field1 = char_field(record + kField1Offset, kField1Size);
      entry->field2 = char_field(record + kField2Offset, kField2Size);
      // Once inserted, the entry belongs to the tree, which was given delete_entry for it. A
      // failed insert leaves it here to be deleted, and the status then ends the loop.
      if (int rc = THB1_Insert(base->ids, nullptr, entry, 0); rc != 0) {
        MSG_ERROR("Unable to insert message %9.9s", id);
        delete entry;
        status = rc;
      }
    }
  }
  // Only a MSGBASEID record sets the language, so 0 means that none was found or that it held 0.
  if (status == 0 && base->language == 0) {
    MSG_ERROR("Missing language record in message file %s", file_name.c_str());
    status = QBSMS_BAD_BASE;
  }
  if (status != 0) {
    THB1_Destroy(base->ids);
    base->ids = nullptr;
  }
  return status;
}

}  // namespace qbs::msg
