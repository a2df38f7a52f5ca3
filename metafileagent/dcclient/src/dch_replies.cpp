// Readers of the data collector's replies and pushed messages.
#include "dch_replies.h"

#include <cstring>

#include "qfn/ras1.h"
#include "xdpudp/data_field.h"

namespace qavfeed {

namespace {

// Walks the typed fields of a message and turns a provider-status message into one comma-separated
// line. ReplyReader hands out fields in message order, and the readers built on it accept a field
// by position and id, so a required field out of place ends the reading with false.
RAS1_EPB replies_trace = {"dch_replies", __FILE__, "QAVA", 0, 0};

}  // namespace

// Reading starts behind the four bytes of total length. With a length of 4 or less the end equals
// the start, so the first Next() returns id -1.
ReplyReader::ReplyReader(char* message, int length)
    : cursor_(reinterpret_cast<uint8_t*>(message) + 4),
      end_(reinterpret_cast<uint8_t*>(message) + (length > 4 ? length : 4)) {}

ReplyField ReplyReader::Next() {
  ReplyField field;
  if (cursor_ >= end_) return field;
  field.id = QAV0_ExtractDataField(&cursor_, end_, &field.value, &field.length, nullptr);
  if (field.id < 0) field = ReplyField{};
  return field;
}

bool ReplyReader::Number32(int id, int32_t* value) {
  ReplyField field = Next();
  // The field is consumed even when it does not match, so a caller cannot try another id for it.
  if (field.id != id || field.length != 4) return false;
  memcpy(value, field.value, 4);
  return true;
}

bool ReplyReader::Number16(int id, uint16_t* value) {
  ReplyField field = Next();
  if (field.id != id || field.length != 2) return false;
  memcpy(value, field.value, 2);
  return true;
}

std::string FieldText(const ReplyField& field, size_t limit) {
  size_t length = field.length > 0 ? static_cast<size_t>(field.length) : 0;
  if (length > limit) length = limit;
  std::string text(reinterpret_cast<const char*>(field.value), length);
  // Without a zero byte find gives npos and the whole text is kept.
  return text.substr(0, text.find('\0'));
}

bool ReadProviderStatus(char* message, int length, std::string* text, const char** missing,
                        int* found_id) {
  struct Expected {
    int id;
    const char* name;
    size_t limit;
  } expected[] = {{32, "DCH_applName", 20},
                  {35, "DCH_attrGroup", 32},
                  {34, "DCH_sourceName", 32},
                  {40, "DCH_hostAddr", 256}};
  ReplyReader reader(message, length);
  std::string values;
  for (const Expected& want : expected) {
    ReplyField field = reader.Next();
    if (field.id != want.id) {
      *missing = want.name;
      *found_id = field.id;
      return false;
    }
    values += FieldText(field, want.limit) + ",";
  }
  // The field with id 41 is optional: if another comes in its place, that same field is tested as
  // the request type below and not skipped.
  ReplyField field = reader.Next();
  if (field.id == 41) {
    values += FieldText(field, 16) + ",";
    field = reader.Next();
  } else {
    RAS1_Printf(&replies_trace, __LINE__, "Note: DCH_hostInfo missing, received dataType: %d",
                field.id);
  }
  if (field.id != 16 || field.length != 2) {
    *missing = "DCH_requestType";
    *found_id = field.id;
    return false;
  }
  uint16_t type = 0;
  memcpy(&type, field.value, 2);
  *text = values + std::to_string(type);
  return true;
}

}  // namespace qavfeed
