// Counted texts, attribute lists and event records as the server takes them.
#include "wire_builders.h"

#include <sys/random.h>

#include <cstring>
#include <random>

#include "qlbcore/qlbds.h"
#include "remote_path.h"

namespace qlbreq::cursors {

void NewEventToken(uint8_t token[kEventTokenSize]) {
  size_t filled = 0;
  while (filled < kEventTokenSize) {
    const ssize_t got = getrandom(token + filled, kEventTokenSize - filled, 0);
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
  }
  if (filled < kEventTokenSize) {
    std::random_device device;
    for (; filled < kEventTokenSize; ++filled) token[filled] = static_cast<uint8_t>(device());
  }
}

}  // namespace qlbreq::cursors

extern "C" {

int32_t SetVarChar(JQDS_Text* text, const char* source, int32_t length) {
  if (source == nullptr) {
    text->text[0] = '\0';
    text->length = -1;
    return 0;
  }
  if (length < 1) {
    const size_t n = std::strlen(source);
    std::memcpy(text->text, source, n + 1);
    text->length = static_cast<int32_t>(n);
    return 0;
  }
  std::memcpy(text->text, source, static_cast<size_t>(length));
  if (source[length - 1] != '\0') {
    text->text[length] = '\0';
    text->length = length;
  } else {
    text->length = length - 1;
  }
  return 0;
}

JQDS_AttributeList* PackAttributeList(const SQL1_AttributeList* list) {
  const int32_t count = list != nullptr && list->count > 0 ? list->count : 0;
  const uint32_t size = list != nullptr ? 12 + 8 * static_cast<uint32_t>(count) : 20;
  auto* wire =
      static_cast<JQDS_AttributeList*>(qlbdsmal(size < 20 ? 20 : size, __FILE__, __LINE__));
  if (wire == nullptr) return nullptr;
  wire->lastIndex = count - 1;
  wire->capacityIndex = count - 1;
  wire->word = static_cast<uint32_t>(count);
  for (int32_t i = 0; i < count; ++i)
    wire->pairs[i] = JQDS_Attribute{static_cast<uint32_t>(list->pairs[i].code),
                                    static_cast<uint32_t>(list->pairs[i].value)};
  return wire;
}

void UnpackAttributeList(SQL1_AttributeList* list, JQDS_AttributeList* wire) {
  if (wire == nullptr) return;
  if (list != nullptr && wire->lastIndex >= 0) {
    // Never more pairs than the caller's list has or the wire list holds.
    int32_t n = wire->lastIndex + 1;
    if (n > list->count) n = list->count;
    if (n > wire->capacityIndex + 1) n = wire->capacityIndex + 1;
    for (int32_t i = 0; i < n; ++i)
      list->pairs[i] = SQL1_AttributePair{static_cast<int32_t>(wire->pairs[i].type),
                                          static_cast<int32_t>(wire->pairs[i].value)};
  }
  qlbdsfre(wire, __FILE__, __LINE__);
}

void SetEventRecord(const JQDS_EventRecord* notification, JQDS_EventRecord* record,
                    const void* path, uint32_t alias, const uint8_t* token) {
  std::memset(record, 0, sizeof *record);
  record->textLength = 32;
  if (notification == nullptr) {
    record->word = 1;
    return;
  }
  const auto* remote = static_cast<const RemotePath*>(path);
  record->alias = alias;
  record->generation = remote->aliasNumber;
  std::memcpy(record->eyeCatcher, remote->eyeCatcher, 4);
  record->word = notification->word;
  uint8_t fresh[qlbreq::cursors::kEventTokenSize];
  if (token == nullptr) {
    qlbreq::cursors::NewEventToken(fresh);
    token = fresh;
  }
  std::memcpy(record->routine, token, 4);
  std::memcpy(record->parameter, token + 4, 4);
  std::memcpy(record->text, notification->text, JQDS_EVENT_TEXT);
  record->text[JQDS_EVENT_TEXT - 1] = '\0';
}

}  // extern "C"
