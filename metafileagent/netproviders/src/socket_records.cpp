// The socket partner's record stream, without sockets.
#include "xdpudp/socket_records.h"

#include <cstring>

#include "qfn/bytes.h"
#include "socket_support.h"
#include "xdpudp/model.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB records_trace = {"socket_records", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// The first line feed, else the first carriage return; -1 when there is neither.
int FirstBreak(const char* data, int length) {
  const void* lf = memchr(data, '\n', static_cast<size_t>(length));
  if (lf != nullptr) return static_cast<int>(static_cast<const char*>(lf) - data);
  const void* cr = memchr(data, '\r', static_cast<size_t>(length));
  return cr != nullptr ? static_cast<int>(static_cast<const char*>(cr) - data) : -1;
}

// The last line feed, else the last carriage return; -1 when there is neither.
int LastBreak(const char* data, int length) {
  for (int i = length - 1; i >= 0; --i)
    if (data[i] == '\n') return i;
  for (int i = length - 1; i >= 0; --i)
    if (data[i] == '\r') return i;
  return -1;
}

// The saved partial record lives in the entry's 4097-byte buffer; its length in
// ReceivedCount. ReceivedPartialRecord is kRecordSaved while one is saved, and
// kDroppingRecord while a record that outgrew the cap is dropped up to its line end.
constexpr int16_t kRecordSaved = 1;
constexpr int16_t kDroppingRecord = -1;

// The record being received outgrew the cap: it is dropped whole, and so is the rest of
// it that the next reads bring, up to its line end.
void DropOverlongRecord(IOEntry* io) {
  xdpudp::ClearPartialRecord(io);
  io->ReceivedPartialRecord = kDroppingRecord;
}

bool SavePartial(IOEntry* io, const char* data, int length) {
  if (length > xdpudp::kMaxSocketRecord) {
    SOCK_ERROR(records_trace,
               "*** Full record size %d exceeds maximum %d, unable to save partial record\n",
               length, xdpudp::kMaxSocketRecord);
    DropOverlongRecord(io);
    return false;
  }
  if (io->PartialRecord == nullptr)
    io->PartialRecord = static_cast<char*>(QAV0_GetStorage(xdpudp::kMaxSocketRecord + 1));
  if (io->PartialRecord == nullptr) return false;
  memcpy(io->PartialRecord, data, static_cast<size_t>(length));
  io->PartialRecord[length] = '\0';
  io->ReceivedCount = length;
  io->ReceivedPartialRecord = kRecordSaved;
  return true;
}

bool AppendPartial(IOEntry* io, const char* data, int length) {
  int saved = io->ReceivedCount;
  if (saved + length > xdpudp::kMaxSocketRecord) {
    SOCK_ERROR(records_trace,
               "*** Full record size %d exceeds maximum %d, unable to complete previous partial "
               "record <%.*s>\n",
               saved + length, xdpudp::kMaxSocketRecord, saved, io->PartialRecord);
    DropOverlongRecord(io);
    return false;
  }
  memcpy(io->PartialRecord + saved, data, static_cast<size_t>(length));
  io->ReceivedCount = saved + length;
  io->PartialRecord[io->ReceivedCount] = '\0';
  return true;
}

// The saved record completed by the read's bytes up to and including `upto`.
void CompletePartial(IOEntry* io, const char* data, int upto, xdpudp::AssembledRead* out) {
  int saved = io->ReceivedCount;
  int total = saved + upto + 1;
  if (total > xdpudp::kMaxSocketRecord) {
    SOCK_ERROR(records_trace,
               "*** Full record size %d exceeds maximum %d, unable to complete previous partial "
               "record <%.*s>\n",
               total, xdpudp::kMaxSocketRecord, saved, io->PartialRecord);
  } else {
    out->first.assign(io->PartialRecord, static_cast<size_t>(saved));
    out->first.append(data, static_cast<size_t>(upto + 1));
    out->hasFirst = true;
  }
  xdpudp::ClearPartialRecord(io);
}

}  // namespace

namespace xdpudp {

bool IsWakeUpText(const char* data, int length) {
  std::string_view text(data, static_cast<size_t>(length > 0 ? length : 0));
  return text == kShutdownWakeText || text == kDeleteWakeText;
}

bool BeginsWithEbcdicSlashes(const char* data, int length) {
  return length >= 2 && static_cast<unsigned char>(data[0]) == 0x61 &&
         static_cast<unsigned char>(data[1]) == 0x61;
}

bool IsInBandRecord(const char* data, int length, bool withNameAndClear) {
  using sock::StartsWith;
  if (StartsWith(data, length, kEndInputRecord) || StartsWith(data, length, kCommandEnabledRecord))
    return true;
  return withNameAndClear && (StartsWith(data, length, kSetSourceNameRecord) ||
                              StartsWith(data, length, kClearPriorDataRecord));
}

std::string UdpAssociationName(const char* data, int length) {
  if (!sock::StartsWith(data, length, "//")) return {};
  int end = 2;
  while (end < length && data[end] != ' ' && !IsLineEnd(data[end]) && data[end] != '\0') ++end;
  return std::string(data + 2, static_cast<size_t>(end - 2));
}

TcpAssociation SplitTcpAssociation(const char* data, int length) {
  TcpAssociation result;
  int end = length;
  if (end > 0 && data[end - 1] == '\n') --end;
  if (end > 0 && data[end - 1] == '\r') --end;
  int lineEnd = end;
  int next = end;
  for (int i = 0; i < end; ++i) {
    if (!IsLineEnd(data[i])) continue;
    lineEnd = i;
    next = i + 1;
    // CR LF and LF CR are one break.
    if (next < end && IsLineEnd(data[next]) && data[next] != data[i]) ++next;
    break;
  }
  int nameEnd = 2;
  while (nameEnd < lineEnd && data[nameEnd] != ' ' && data[nameEnd] != '\0') ++nameEnd;
  result.name.assign(data + (lineEnd >= 2 ? 2 : lineEnd),
                     static_cast<size_t>(nameEnd > 2 ? nameEnd - 2 : 0));
  result.dataOffset = next;
  // The bytes after the record, with the line end the read finished with.
  result.dataLength = next < end ? length - next : 0;
  return result;
}

std::string BuildAcknowledgement(int mode, const char* text, uint32_t* sequence, uint32_t length) {
  uint8_t word[4];
  switch (mode) {
    case 1:
      qfn::StoreBE32(word, length);
      return std::string(reinterpret_cast<char*>(word), 4);
    case 2:
      return text != nullptr ? std::string(1, text[0]) : std::string(1, '\0');
    case 3:
      return text != nullptr ? std::string(text) : std::string();
    case 4:
      qfn::StoreBE32(word, ++*sequence);
      return std::string(reinterpret_cast<char*>(word), 4);
    default:
      return {};
  }
}

void ClearPartialRecord(IOEntry* io) {
  io->ReceivedPartialRecord = 0;
  io->ReceivedCount = 0;
  if (io->PartialRecord != nullptr) io->PartialRecord[0] = '\0';
}

AssembledRead AssembleNewlineRecords(IOEntry* io, const char* data, int length) {
  AssembledRead out;
  out.length = length;
  if (length <= 0) {
    out.length = 0;
    return out;
  }
  int firstBreak = FirstBreak(data, length);
  if (io->ReceivedPartialRecord == kDroppingRecord) {
    // The tail of an over-long record goes with it, up to and including its line end.
    out.length = 0;
    if (firstBreak < 0) return out;
    io->ReceivedPartialRecord = 0;
    int skip = firstBreak + 1;
    AssembledRead rest = AssembleNewlineRecords(io, data + skip, length - skip);
    rest.offset += skip;
    return rest;
  }
  if (firstBreak >= 0) io->UsingNewlineTerminator = 1;
  if (io->UsingNewlineTerminator == 0) return out;
  bool endsWithBreak = IsLineEnd(data[length - 1]);
  bool saved = io->ReceivedPartialRecord == kRecordSaved;
  if (endsWithBreak) {
    if (saved) {
      CompletePartial(io, data, firstBreak, &out);
      out.offset = firstBreak + 1;
      out.length = length - out.offset;
    }
    return out;
  }
  if (saved) {
    if (firstBreak < 0) {
      AppendPartial(io, data, length);
      out.length = 0;
      return out;
    }
    CompletePartial(io, data, firstBreak, &out);
    out.offset = firstBreak + 1;
    out.length = length - out.offset;
  }
  // The unfinished end of the read is saved; what precedes it is handed on.
  const char* rest = data + out.offset;
  int last = LastBreak(rest, out.length);
  if (last < 0) {
    SavePartial(io, rest, out.length);
    out.length = 0;
    return out;
  }
  SavePartial(io, rest + last + 1, out.length - last - 1);
  out.length = last + 1;
  return out;
}

}  // namespace xdpudp
