// The rows a notification brings: a copy of the received data, its column list set up
// for the request's first rowset, then each of its row buffers translated by those
// columns. Every count and length is held to the bytes received.
#include <cstring>

#include "qfn/anc1.h"
#include "qfn/ras1.h"
#include "qlbcore/qlbds.h"
#include "qlbreq/transmit.h"
#include "qrp/qrp.h"
#include "remote_objects.h"
#include "representation.h"
#include "rowset.h"

namespace {

RAS1_EPB trace = RAS1_EPB_INIT("QLBREQ");

constexpr uint32_t kInteger32 = 7;
constexpr char kRequestEyeCatcher[4] = {'R', 'P', 'X', 'R'};

// Returns the status as well as tracing, so that a failed check can log and leave in one
// statement.
int32_t Refuse(const char* what, uint32_t at, uint32_t length) {
  RAS1_Printf(&trace, __LINE__, "Notification rows refused: %s at %u of %u bytes", what, at,
              length);
  return VRS_BAD_BUFFER;
}

// The first rowset of the live request the alias names, or null.
Rowset* FirstRowsetOf(uint32_t alias) {
  void* object = nullptr;
  if (ANC1_ConvertAlias(alias, &object) != 0 || object == nullptr) return nullptr;
  const auto* request = static_cast<const RemoteRequestHead*>(object);
  // An alias may name some other kind of object, so the eye catcher is compared before any request
  // field is used.
  if (std::memcmp(request->common.eyeCatcher, kRequestEyeCatcher, 4) != 0) return nullptr;
  if (request->rowsetHandles == nullptr || request->cursorCount == 0) return nullptr;
  auto* rowset = static_cast<Rowset*>(request->rowsetHandles[0].rowset);
  return rowset != nullptr && rowset->aliasNumber == VRS_ALIVE ? rowset : nullptr;
}

// Walks one received area in place: the column list, a count, that many 32-bit lengths, then the
// row buffers end to end. It neither allocates nor frees the area.
class NotifyRows {
 public:
  NotifyRows(uint32_t drep, bool convert, unsigned char* data, uint32_t length, Rowset* rowset)
      : drep_(drep),
        convert_(convert),
        data_(data),
        length_(length),
        rowset_(rowset),
        handle_{static_cast<int16_t>(VRS_ALIVE), 0, reinterpret_cast<SQL1_ObjectHeader*>(rowset)} {}

  int32_t Translate() {
    uint32_t used = 0;
    // This must come first: it reports how many bytes the column list used, which locates the
    // count, and sets up the columns by which the row buffers are translated.
    if (const int32_t status = VRS12_PutColumnList(data_, &handle_, rowset_, drep_, length_, &used);
        status != 0)
      return status;
    uint32_t at = used & ~3u;
    const int32_t count = Word(at);
    if (count == kMissing) return Refuse("no buffer count", at, length_);
    if (count == 0) return 0;
    at += 4;
    // Dividing the remaining bytes avoids an overflow in 4 * count. With 100 bytes and the lengths
    // starting at 24, at most 19 are accepted.
    if (count < 0 || static_cast<uint32_t>(count) > (length_ - at) / 4)
      return Refuse("buffer count past the end", at, length_);
    const uint32_t lengths = at;
    at += 4 * static_cast<uint32_t>(count);
    for (int32_t i = 0; i < count; ++i) {
      const int32_t bytes = Word(lengths + 4 * static_cast<uint32_t>(i));
      // These lengths are byte counts, not last indexes, so 0 is a valid empty buffer. A missing
      // word is negative and is refused here too. The offset never passes the end, so the
      // subtraction cannot wrap.
      if (bytes < 0 || static_cast<uint32_t>(bytes) > length_ - at)
        return Refuse("row buffer past the end", at, length_);
      if (const int32_t status = VRS11_TranslateBuffer(&handle_, rowset_, drep_, data_ + at,
                                                       static_cast<uint32_t>(bytes));
          status != 0)
        return status;
      at += static_cast<uint32_t>(bytes);
    }
    return 0;
  }

 private:
  // Marks a word outside the area; a received word with this very value is treated the same way.
  static constexpr int32_t kMissing = INT32_MIN;

  // The word at the offset in this host's representation, converted once in place.
  int32_t Word(uint32_t at) {
    // The first test keeps the subtraction from wrapping below zero.
    if (at > length_ || length_ - at < 4) return kMissing;
    // The converted word overwrites the received one, so reading the same offset twice would swap
    // it back. Translate therefore visits each offset once.
    if (convert_) QRPR1_ConvertArray(drep_, kInteger32, data_ + at, data_ + at, 1);
    int32_t value;
    std::memcpy(&value, data_ + at, sizeof value);
    return value;
  }

  uint32_t drep_;
  bool convert_;
  unsigned char* data_;
  uint32_t length_;
  Rowset* rowset_;
  SQL1_HANDLE handle_;
};

}  // namespace

extern "C" {

int32_t NotifyBuffer_from_xmit(uint32_t drep, const JQDS_Buffer* xmit, JQDS_DataBuffer* local) {
  local->word = xmit->word;
  local->length = xmit->length;
  local->capacityIndex = xmit->capacityIndex;
  local->data = nullptr;
  Rowset* rowset = FirstRowsetOf(xmit->word);
  // With no live rowset, or an empty buffer, the call still succeeds: the descriptor carries the
  // received fields and a null data pointer.
  if (rowset == nullptr || xmit->length < 0) return 0;
  // The length is a last index, so 0 means one byte. Adding after the cast keeps even INT32_MAX
  // from overflowing.
  const uint32_t received = static_cast<uint32_t>(xmit->length) + 1;
  auto* data = static_cast<unsigned char*>(qlbdsmal(received, __FILE__, __LINE__));
  if (data == nullptr) return VRS_NO_STORAGE;
  std::memcpy(data, xmit->data, received);
  // The copy is handed to the descriptor before translation, so NotifyBuffer_free_inst can release
  // it even when Translate refuses the rows.
  local->data = data;
  NotifyRows rows(drep, xmit->length > 3 && !qlbreq::SameRepresentation(drep), data, received,
                  rowset);
  return rows.Translate();
}

void NotifyBuffer_free_inst(JQDS_DataBuffer* local) {
  if (local->data != nullptr) qlbdsfre(local->data, __FILE__, __LINE__);
  // Clearing the pointer makes a second call harmless; the descriptor itself stays with its owner.
  local->data = nullptr;
}

}  // extern "C"
