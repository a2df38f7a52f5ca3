// One post message into the post table's row: its fields at the source's end delimiter,
// the category, the arrival time, the sender's name and the acknowledgement stamp, the
// routing record, filters and summary, and the row sent through the link.
#include "xdpudp/post_messages.h"

#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "partner_names.h"
#include "post_settings.h"
#include "qfn/bss1.h"
#include "qfn/utf8.h"
#include "xdpudp/addresses.h"
#include "xdpudp/anchor.h"
#include "xdpudp/encodings.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/row_hooks.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/trace_component.h"

namespace {

// Turns one post message into a row and returns its acknowledgement stamp.
// QAVP_LoadPostAttributeData splits the text with SplitPostFields, stores the fields from the
// fourth attribute on, resolves the category, and fills the first three attributes itself. All
// this happens under the source's attribute lock; filters, routing, summary and SendRow follow
// once it is released. The stamp goes back in stamp_area, which the next call overwrites, so a
// caller that needs it longer must copy it.
RAS1_EPB message_trace = {"post_messages", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kRoutingRecordMax = 1023;
constexpr int kEngineAttributes = 3;  // Post_Time, Post_Origin, Post_Ack_Stamp
constexpr std::chrono::milliseconds kOnlineRetryPause{200};

// The stamp of the last message: written only by the post server's thread.
char stamp_area[30];

bool IsAsciiLetterOrDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Clears one byte more than the maximum size, so AttrValue must have room for that size and a
// terminator. SetText doesn't clear what lies behind its text, which is why the loader calls this
// first.
void ClearValue(AttributeEntry* a) {
  int32_t size = std::max(a->MaxAttrValueSize, 0);
  memset(a->AttrValue, 0, static_cast<size_t>(size) + 1);
  a->ActualAttrValueSize = 0;
  a->AttrValue64 = 0;
}

// The text cut to the attribute's size, whole UTF-8 characters kept.
void SetText(AttributeEntry* a, std::string_view text) {
  size_t size = static_cast<size_t>(std::max(a->MaxAttrValueSize, 0));
  // Text that isn't valid UTF-8 has no character borders to respect and is cut at the byte.
  if (text.size() > size)
    text = qfn::IsValidUtf8(text) ? qfn::Utf8Prefix(text, size) : text.substr(0, size);
  memcpy(a->AttrValue, text.data(), text.size());
  a->AttrValue[text.size()] = '\0';
  a->ActualAttrValueSize = static_cast<int32_t>(text.size());
}

// The decimal number at the start of the field (blanks and a sign allowed), read within
// the field only and held to the 64-bit range; 0 when it starts with none.
int64_t ReadDecimal(std::string_view field) {
  while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
  // The sign is taken off by hand because from_chars accepts none for an unsigned type. "-12abc"
  // gives -12, while "--5" gives 0.
  bool negative = !field.empty() && field.front() == '-';
  if (!field.empty() && (field.front() == '-' || field.front() == '+')) field.remove_prefix(1);
  uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), magnitude);
  (void)end;
  if (error == std::errc::invalid_argument) return 0;
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // The negative range reaches one further than the positive, hence the extra 1 for a minus sign.
  if (error == std::errc::result_out_of_range || magnitude > kMax + (negative ? 1 : 0))
    return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  // Subtracting in unsigned arithmetic avoids a signed overflow at the lowest value, whose
  // magnitude doesn't fit int64_t.
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// Clamps while the value is still 64 bits wide, so narrowing can't wrap: 70000 held to int16_t
// gives 32767, not 4464.
template <typename Int>
Int HoldTo(int64_t value) {
  return static_cast<Int>(
      std::clamp<int64_t>(value, std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max()));
}

// The number is kept as raw bytes in the machine's order; size must match the attribute's maximum
// size, which StoreField has tested before each call.
void StoreRaw(AttributeEntry* a, const void* raw, size_t size) {
  memcpy(a->AttrValue, raw, size);
  a->ActualAttrValueSize = a->MaxAttrValueSize;
  a->AttrValue64 = 0;
}

// Numeric attributes of 4 and 2 bytes are stored in binary. Everything else, numeric attributes of
// other sizes included, is stored as text.
void StoreField(AttributeEntry* a, std::string_view field) {
  bool numeric = QAVP_IsNumericAttributeType(a->AttrType) != 0;
  if (numeric && a->MaxAttrValueSize == 4) {
    if (field.size() >= 11) {
      // The field is a view into the message without a terminator of its own, so %s needs this
      // copy.
      std::string text(field);
      POST_ERROR(message_trace,
                 "Warning: Post DP value <%s> for attribute <%s> exceeds maximum 32-bit integer, "
                 "truncating to %d\n",
                 text.c_str(), a->AttrName, std::numeric_limits<int32_t>::max());
      int32_t raw = std::numeric_limits<int32_t>::max();
      StoreRaw(a, &raw, sizeof raw);
    } else if (field.size() == 10 && a->UnsignedInt != 0) {
      // Ten digits can exceed the signed range: "3000000000" is kept whole here, where the signed
      // branch below would hold it to 2147483647.
      uint32_t raw = static_cast<uint32_t>(static_cast<uint64_t>(ReadDecimal(field)));
      StoreRaw(a, &raw, sizeof raw);
    } else {
      int32_t raw = HoldTo<int32_t>(ReadDecimal(field));
      StoreRaw(a, &raw, sizeof raw);
    }
  } else if (numeric && a->MaxAttrValueSize == 2) {
    int16_t raw = HoldTo<int16_t>(ReadDecimal(field));
    StoreRaw(a, &raw, sizeof raw);
  } else {
    SetText(a, field);
  }
}

// The value as text: a 2- or 4-byte number in decimal, anything else as stored.
std::string ValueText(const AttributeEntry* a) {
  bool numeric = QAVP_IsNumericAttributeType(a->AttrType) != 0;
  if (numeric && a->MaxAttrValueSize == 4) {
    if (a->UnsignedInt != 0) {
      uint32_t raw = 0;
      // Copied out with memcpy, since AttrValue is a character buffer and need not be aligned for
      // an integer.
      memcpy(&raw, a->AttrValue, sizeof raw);
      return std::to_string(raw);
    }
    int32_t raw = 0;
    memcpy(&raw, a->AttrValue, sizeof raw);
    return std::to_string(raw);
  }
  if (numeric && a->MaxAttrValueSize == 2) {
    int16_t raw = 0;
    memcpy(&raw, a->AttrValue, sizeof raw);
    return std::to_string(raw);
  }
  return std::string(a->AttrValue, static_cast<size_t>(std::max(a->ActualAttrValueSize, 0)));
}

AttributeEntry* Named(const std::vector<AttributeEntry*>& attributes, std::string_view name) {
  for (AttributeEntry* a : attributes)
    if (name == a->AttrName) return a;
  return nullptr;
}

// The sender's host name without its domain (a numeric address kept whole), else the
// address text. Through the post server's name cache when it runs, so that a slow name
// server holds a message for one bounded wait at most.
std::string OriginOf(DP_Anchor* anchor, const sockaddr_in6& sender) {
  // Worked out first, as it is the answer on every path where no name is found.
  std::string numeric = xdpudp::sock::AddressText(sender);
  if (anchor->pPartnerNames != nullptr) {
    std::optional<std::string> name = xdpudp::sock::PartnerHostName(anchor, sender);
    return name.has_value() && !name->empty() ? *name : numeric;
  }
  sockaddr_in6 address = sender;
  // The sender's port plays no part in the host name, so the copy is looked up with port 0.
  address.sin6_port = 0;
  char* host = nullptr;
  std::string name;
  if (QAV0_ConvertAddrToName(reinterpret_cast<const sockaddr*>(&address), &host, 0) != 0 &&
      host != nullptr)
    name = host;
  // Freed whether or not the lookup succeeded; the name has been copied by then.
  QAV0_FreeStorage(&host);
  if (name.empty()) return numeric;
  bool digitsAndDots = std::all_of(name.begin(), name.end(),
                                   [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
  if (!digitsAndDots && name.find('.') != std::string::npos) name.erase(name.find('.'));
  return name;
}

// The attribute values joined for the tables that this one routes to; false when a
// value did not fit (the record then holds the values before it).
bool BuildRoutingRecord(const SourceEntry* source, const std::vector<AttributeEntry*>& attributes,
                        std::string_view sourceDelimiter, std::string* record) {
  record->clear();
  for (size_t i = 0; i < attributes.size(); ++i) {
    std::string value = ValueText(attributes[i]);
    std::string delimiter;
    // The delimiter written after a value is the one belonging to the next attribute, or else the
    // source's. The last value gets none, so two values join as "a;b".
    if (i + 1 < attributes.size()) {
      const AttributeEntry* next = attributes[i + 1];
      delimiter =
          next->AttrDelimiterEnd != nullptr && next->AttrDelimiterEndSize > 0
              ? std::string(next->AttrDelimiterEnd, static_cast<size_t>(next->AttrDelimiterEndSize))
              : std::string(sourceDelimiter);
    }
    // Tested before anything is added, so the record never holds part of a value. At 1000 bytes, a
    // value of 23 with a delimiter of 1 makes 1024 and is refused.
    if (record->size() + value.size() + delimiter.size() > kRoutingRecordMax) {
      POST_ERROR(message_trace,
                 "*** Unable to redirect output for AttrName <%s>, total length exceeds redirect "
                 "buffer size %d\n",
                 attributes[i]->AttrName, kRoutingRecordMax);
      (void)source;
      return false;
    }
    *record += value;
    *record += delimiter;
  }
  return true;
}

// Ends the retries in SendRow, either for the whole provider or for this source's own task, which
// may be absent.
bool Stopping(const DP_Anchor* anchor, const SourceEntry* source) {
  const ProcessEntry* task = source->pOwnTask;
  return anchor->JobTermination != 0 || (task != nullptr && task->ThreadControl == 1);
}

// The row to the collector; a row that could not be sent brings the source online again
// until it is Active or the provider stops.
void SendRow(DP_Anchor* anchor, SourceEntry* source) {
  QAVP_UpdateSourceEntryState(source, QAVP_Output);
  QAVP_QueueAndWaitDCHstatus(anchor, source->pOwnTask, source);
  if (QAVP_CheckSourceState(source, QAVP_Active) != 0) return;
  POST_ERROR(message_trace, "*** dp_data failed for Post DP\n");
  // The first attempt follows at once and later ones wait 200 ms. Each pass queues the state
  // Ready, not Output, so the loop restores the source without queuing the row again.
  for (bool first = true;
       QAVP_CheckSourceState(source, QAVP_Active) == 0 && !Stopping(anchor, source);
       first = false) {
    if (!first) std::this_thread::sleep_for(kOnlineRetryPause);
    QAVP_UpdateSourceEntryState(source, QAVP_Ready);
    QAVP_QueueAndWaitDCHstatus(anchor, source->pOwnTask, source);
  }
}

// Holds a lock for the length of a scope, so that every way out releases it. Copying is barred
// because a second destructor would release the same lock twice.
class AttrLockHold {
 public:
  explicit AttrLockHold(BSS1_Lock* lock) : lock_(lock) { BSS1_GetLock(lock_); }
  ~AttrLockHold() { BSS1_ReleaseLock(lock_); }
  AttrLockHold(const AttrLockHold&) = delete;
  AttrLockHold& operator=(const AttrLockHold&) = delete;

 private:
  BSS1_Lock* lock_;
};

}  // namespace

namespace xdpudp {

// The fields are views into the message and are good only as long as its buffer. Fields beyond
// maxFields are dropped: "a;b;c" with a limit of 2 gives "a" and "b".
std::vector<std::string_view> SplitPostFields(std::string_view message, std::string_view delimiter,
                                              size_t maxFields) {
  std::vector<std::string_view> fields;
  // An empty delimiter would match everywhere without moving forward, and the skipping loop below
  // would never end. The whole message is one field instead.
  if (delimiter.empty()) {
    if (!message.empty() && maxFields > 0) fields.push_back(message);
    return fields;
  }
  size_t at = 0;
  while (at < message.size() && fields.size() < maxFields) {
    // A run of delimiters counts as one, so "a;;b" gives "a" and "b": an empty field can't hold a
    // place, and the fields after it move up.
    while (at < message.size() && message.substr(at, delimiter.size()) == delimiter)
      at += delimiter.size();
    if (at >= message.size()) break;
    size_t end = message.find(delimiter, at);
    if (end == std::string_view::npos) end = message.size();
    fields.push_back(message.substr(at, end - at));
    at = end;
  }
  return fields;
}

std::string MakePostAckStamp(const sockaddr_in6& sender, std::string_view timeStamp, char letter,
                             std::string_view text) {
  // Stays zero for any other address family, so a sender that isn't known gives "00000000".
  unsigned char bytes[4] = {};
  if (sender.sin6_family == AF_INET) {
    sockaddr_in v4{};
    memcpy(&v4, &sender, sizeof v4);
    memcpy(bytes, &v4.sin_addr, sizeof bytes);
  } else if (sender.sin6_family == AF_INET6) {
    // Only the first four bytes of an IPv6 address go in, so senders that share them share this
    // part of the stamp.
    memcpy(bytes, sender.sin6_addr.s6_addr, sizeof bytes);
  }
  // Skips the first character and takes the next twelve: "1250102030405000" gives "250102030405".
  // The min keeps substr from throwing on an empty time.
  std::string time(timeStamp.substr(std::min<size_t>(1, timeStamp.size()), 12));
  // A short time is filled up with zeros, so the letter and checksum keep their positions.
  time.resize(12, '0');
  unsigned sum = QAV0_ComputeCheckSum(text.data(), static_cast<int>(text.size()), 1);
  char stamp[kPostAckStampSize + 1];
  snprintf(stamp, sizeof stamp, "%02X%02X%02X%02X%s%c%05u", bytes[3], bytes[2], bytes[1], bytes[0],
           time.c_str(), letter, sum);
  return stamp;
}

}  // namespace xdpudp

// True only for data with no ASCII letter or digit that isn't valid UTF-8 either, such as the
// bytes C8 C9. A single ASCII letter or digit is enough for false, and so is empty data.
bool QAVP_CheckDataConversion(const char* data, int length) {
  if (data == nullptr || length <= 0) return false;
  std::string_view text(data, static_cast<size_t>(length));
  for (char c : text)
    if (IsAsciiLetterOrDigit(static_cast<unsigned char>(c))) return false;
  return !qfn::IsValidUtf8(text);
}

const char* QAVP_LoadPostAttributeData(DP_Anchor* anchor, SourceEntry* source, const char* message,
                                       int length) {
  // Emptied first, so the early returns below give an empty stamp and not the previous message's.
  stamp_area[0] = '\0';
  if (anchor == nullptr || source == nullptr) return stamp_area;
  std::vector<AttributeEntry*> attributes;
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) attributes.push_back(a);
  // At least one attribute must remain for the message itself; the fallback to the fourth
  // attribute for the text relies on this.
  if (attributes.size() <= kEngineAttributes) {
    POST_ERROR(message_trace, "*** Post DP source has %d attributes; message dropped\n",
               static_cast<int>(attributes.size()));
    return stamp_area;
  }
  // A null message or a negative length counts as empty text, which still makes a row, with the
  // category "Information".
  std::string_view text(
      message != nullptr ? message : "",
      message != nullptr ? static_cast<size_t>(std::clamp(length, 0, kMaxPostMessage)) : 0);
  std::string_view delimiter =
      source->pAttrDelimiterEnd != nullptr && source->AttrDelimiterEndSize > 0
          ? std::string_view(source->pAttrDelimiterEnd,
                             static_cast<size_t>(source->AttrDelimiterEndSize))
          : std::string_view(";");
  sockaddr_in6 sender{};
  // The address is copied under the entry's own lock, which is released before the attribute lock
  // is taken, so the two are never held together here.
  if (IOEntry* io = source->pIOEntry; io != nullptr) {
    AttrLockHold hold(&io->EntryLock);
    sender = io->sourceAddr;
  }
  std::string routing;
  bool routed = false;
  {
    AttrLockHold hold(&source->SourceAttrLock);
    std::vector<std::string_view> fields =
        xdpudp::SplitPostFields(text, delimiter, attributes.size() - kEngineAttributes);
    for (size_t i = kEngineAttributes; i < attributes.size(); ++i) {
      // Cleared even when the message has no field for it, or the previous message's value would
      // stay in this row.
      ClearValue(attributes[i]);
      if (i - kEngineAttributes < fields.size())
        StoreField(attributes[i], fields[i - kEngineAttributes]);
    }
    int slot = -1;
    if (AttributeEntry* category = Named(attributes, "Post_Category"); category != nullptr) {
      // Only the first character is looked up, so "warn" finds W. This has to come before the
      // value is cleared and replaced by the category's text.
      if (category->ActualAttrValueSize > 0)
        slot = xdpudp::FindPostCategory(category->AttrValue[0]);
      std::vector<xdpudp::PostCategory> table = xdpudp::PostCategories();
      ClearValue(category);
      SetText(category, slot >= 0 ? table[static_cast<size_t>(slot)].text : "Information");
    }
    std::vector<xdpudp::PostCategory> table = xdpudp::PostCategories();
    char letter = slot >= 0 ? table[static_cast<size_t>(slot)].letter : table[0].letter;
    if (letter == ' ') letter = 'I';

    char now[20] = {};
    QAV0_GetQuendalTime(now);
    ClearValue(attributes[0]);
    SetText(attributes[0], now);
    ClearValue(attributes[1]);
    SetText(attributes[1], OriginOf(anchor, sender));
    AttributeEntry* postText = Named(attributes, "Post_Text");
    if (postText == nullptr) postText = attributes[kEngineAttributes];
    // The checksum covers the text as stored, so anything cut off to fit the attribute doesn't
    // count.
    std::string stamp = xdpudp::MakePostAckStamp(
        sender, now, letter,
        std::string_view(postText->AttrValue,
                         static_cast<size_t>(std::max(postText->ActualAttrValueSize, 0))));
    snprintf(stamp_area, sizeof stamp_area, "%s", stamp.c_str());
    ClearValue(attributes[2]);
    SetText(attributes[2], stamp);
    TableEntry* table_entry = source->pOwnTable;
    if (table_entry != nullptr && table_entry->pIRB != nullptr) {
      // Comes after every attribute is filled, as the record joins them all, and under the lock,
      // so that they belong to one message. A record that was cut short is still routed.
      BuildRoutingRecord(source, attributes, delimiter, &routing);
      routed = true;
    }
  }
  // Filters, routing and summaries belong to the row path above this room: reached
  // through its hooks.
  if (QAVP_CheckAttributesPassFilters(anchor, source) == 0) return stamp_area;
  const QAVP_RowHooks& rows = QAVP_RowHooksTable();
  // Hooks may be unset, and each is tested before use.
  if (routed && rows.DispatchInternalOutput != nullptr)
    rows.DispatchInternalOutput(anchor, source, source->pOwnTable->pIRB, routing.data(),
                                static_cast<int32_t>(routing.size()));
  if (source->SMB != nullptr) {
    if (rows.UpdateSummaryDataArray != nullptr) rows.UpdateSummaryDataArray(anchor, source);
    // While no summary row is due, the message goes no further than the summary. Without this hook
    // the row is sent each time.
    if (rows.SummaryRowDue != nullptr && rows.SummaryRowDue(source) == 0) return stamp_area;
  }
  // Runs with the attribute lock released, so long retries don't keep others from the attributes.
  SendRow(anchor, source);
  return stamp_area;
}
