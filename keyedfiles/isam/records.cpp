/*
 * Keeps the slots of a data file: a 4-byte length word, negative for a free slot, then the data. A
 * free slot, or hole, has two entries in the holes tree, size to address and address to size,
 * which must agree with each other and with the length word. Adds get their address from
 * I_emptyrec, which takes or splits a hole or goes to the end of the file; I_add_hole gives a slot
 * back and merges it with its neighbours. What was live at the last flush is tracked by
 * flushed_length, written_since_flush and freed_since_flush, which SettleAtFlush resets.
 */
#include "isam/records.h"

#include <cstring>
#include <iterator>

#include "files/trace.h"
#include "isam/format.h"
#include "isam/state.h"
#include "qfn/bytes.h"

namespace qbsfiles::isam {

namespace {

// A hole's size is stored negated in a signed 32-bit word, so a merged hole must stay below 2 to
// the 31st.
constexpr uint64_t kLimit = uint64_t{1} << 31;

// The range is checked before the offset is narrowed to 32 bits; a larger one would otherwise wrap
// to a wrong place in the file.
bool Seek(isam_db* db, int64_t offset) {
  return offset >= 0 && offset <= kMaxFileOffset &&
         lseek(db->data_file.get(), static_cast<int32_t>(offset), 0) == offset;
}

// A short write counts as a failure, though part of the data may then be in the file.
bool WriteAt(isam_db* db, int64_t offset, const void* data, uint32_t size) {
  return Seek(db, offset) &&
         qbsfiles::write(db->data_file.get(), data, size) == static_cast<int>(size);
}

// Writes only the length word; the data after it stays. A hole of 98 bytes is written as -98.
int I_putlen(isam_db* db, int32_t address, int32_t length) {
  uint8_t word[4];
  qfn::StoreLE32(word, static_cast<uint32_t>(length));
  if (!WriteAt(db, address, word, 4)) {
    SetError(7);
    return -1;
  }
  return 1;
}

// The hole key under the holes handle's cursor when it is an offset hole: its address and
// size; 0 and 0 otherwise.
int I_rd_hole_info(isam_db* db, int position, uint32_t* address, uint32_t* size) {
  *address = 0;
  *size = 0;
  // Any other answer means the cursor is on no entry. That is no failure: the caller sees address
  // 0, meaning no neighbour.
  if (position != 1 && position != QBSCB_FOUND && position != QBSCB_NOT_FOUND_NEXT) return 1;
  uint8_t key[10] = {};
  int32_t item = 0;
  if (qbscbcur(db->holes, &item) != 1 || qbscbkey(db->holes, key, sizeof key) != 1) {
    SetError(9);
    return -1;
  }
  // The tree holds both classes, so a step past the first or last offset entry can land on a size
  // entry, whose value is no address.
  if (key[0] != kClassOffsetHole) return 1;
  *address = qfn::LoadLE32(key + 1);
  *size = static_cast<uint32_t>(item);
  KF_TRACE(kLevelDetail, "Deleted record offset = %d", static_cast<int>(*address));
  return 1;
}

// Changes a hole's size, address or both: the length word at the new address, then its two
// entries. Answers the new address, or 0 on failure. The old length word is not cleared; it ends
// up inside a record or the larger hole.
int32_t I_mod_hole(isam_db* db, uint32_t old_size, uint32_t old_address, uint32_t new_size,
                   uint32_t new_address) {
  if (I_putlen(db, static_cast<int32_t>(new_address), -static_cast<int32_t>(new_size)) != 1)
    return 0;
  std::vector<uint8_t> old_by_size = HoleKey(kClassSizeHole, old_size);
  std::vector<uint8_t> new_by_size = HoleKey(kClassSizeHole, new_size);
  std::vector<uint8_t> old_by_offset = HoleKey(kClassOffsetHole, old_address);
  std::vector<uint8_t> new_by_offset = HoleKey(kClassOffsetHole, new_address);
  // The entries mirror each other: the size key carries the address as its item, the offset key
  // the size. Old key and old item are both given, since several holes can have one size.
  if (qbscbmod(db->holes, old_by_size.data(), kHoleKeySize, static_cast<int32_t>(old_address),
               new_by_size.data(), kHoleKeySize, static_cast<int32_t>(new_address), 1) != 1 ||
      qbscbmod(db->holes, old_by_offset.data(), kHoleKeySize, static_cast<int32_t>(old_size),
               new_by_offset.data(), kHoleKeySize, static_cast<int32_t>(new_size), 1) != 1) {
    SetError(9);
    return 0;
  }
  return static_cast<int32_t>(new_address);
}

// Takes a hole out of the lists only. Its length word stays negative on disk until a record is
// written there, or lies inside a merged hole.
int32_t I_rm_hole(isam_db* db, uint32_t size, uint32_t address) {
  std::vector<uint8_t> by_size = HoleKey(kClassSizeHole, size);
  std::vector<uint8_t> by_offset = HoleKey(kClassOffsetHole, address);
  if (qbscbdel(db->holes, by_size.data(), kHoleKeySize, static_cast<int32_t>(address)) != 1 ||
      qbscbdel(db->holes, by_offset.data(), kHoleKeySize, static_cast<int32_t>(size)) != 1) {
    SetError(9);
    return 0;
  }
  return static_cast<int32_t>(address);
}

// The length word and the record's bytes in one write: a writer killed between two would
// leave a length word over the bytes the slot held before, read as a record next time.
int I_writebytes(isam_db* db, int32_t address, uint32_t length, const uint8_t* data,
                 uint32_t count) {
  // length can be larger than count when a whole hole was taken: 100 bytes in a hole of 120 get
  // the word 120, and the last 20 bytes are left as they were.
  std::vector<uint8_t> slot(4 + size_t{count});
  qfn::StoreLE32(slot.data(), length);
  if (count > 0) std::memcpy(slot.data() + 4, data, count);
  if (!WriteAt(db, address, slot.data(), static_cast<uint32_t>(slot.size()))) {
    SetError(7);
    return -1;
  }
  return 1;
}

// Whether the slot of bytes at address takes any byte of a record live at the last flush
// that was freed since.
bool HoldsFreedSinceFlush(const isam_db* db, uint64_t address, uint64_t bytes) {
  // Finds the last freed slot that starts at or before the range's final byte and asks whether it
  // reaches into the range. With 54 bytes freed at 200, a range starting at 240 overlaps, as 254
  // is past 240; one starting at 254 does not. One look is enough because freed ranges do not
  // overlap.
  auto after = db->freed_since_flush.upper_bound(static_cast<int32_t>(address + bytes - 1));
  if (after == db->freed_since_flush.begin()) return false;
  const auto before = std::prev(after);
  return static_cast<uint64_t>(before->first) + before->second > address;
}

// A slot was written at address.
void Written(isam_db* db, int32_t address) {
  // Slots past the flushed length count as written already, so only reused room below it needs an
  // entry.
  if (!WrittenSinceFlush(db, address)) db->written_since_flush.insert(address);
}

}  // namespace

// With a flushed_length of 1000, a slot at 1000 answers true at once; one at 400 does so only
// after Written has listed that very start address.
bool WrittenSinceFlush(const isam_db* db, int32_t address) {
  return address < 0 || static_cast<uint32_t>(address) >= db->flushed_length ||
         db->written_since_flush.count(address) != 0;
}

// Call it only once the flush has succeeded: clearing the lists earlier would open records to
// reuse that the last good state still needs. A length of 0 makes every address count as written
// since.
void SettleAtFlush(isam_db* db) {
  const int64_t size = db->data_file != nullptr ? file_size(db->data_file.get()) : 0;
  db->flushed_length = size > 0 ? static_cast<uint32_t>(size) : 0;
  db->written_since_flush.clear();
  db->freed_since_flush.clear();
}

// The value is stored low byte first, 300 as 2C 01 00 00, so plain byte order is not number order.
// The tree's compare function must order by number, because I_emptyrec takes the last entry for
// the largest hole.
std::vector<uint8_t> HoleKey(uint8_t key_class, uint32_t value) {
  std::vector<uint8_t> key(kHoleKeySize);
  key[0] = key_class;
  qfn::StoreLE32(key.data() + 1, value);
  return key;
}

// value is read for the two string types only, so I_split_rec may pass null for the others. A
// string must have its NUL, or strlen runs on.
uint32_t FieldWidth(const isam_db* db, size_t field, const uint8_t* value) {
  switch (db->types[field]) {
    case I_STRING:
    case I_CSTRING:
      return static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(value)) + 1);
    case I_HALF:
      return 2;
    case I_DOUBLE:
      return 8;
    case I_BINARY:
    case I_CHAR:
      return db->lengths[field];
    default:
      return 4;
  }
}

// Only one hole is considered, the last in the tree; if it is too small or held back, the record
// goes to the end of the file. Since 0 means failure, no slot can start at offset 0.
int32_t I_emptyrec(isam_db* db, uint32_t* length) {
  uint32_t size = 0;
  uint32_t address = 0;
  if (db->holes != nullptr) {
    int32_t item = 0;
    int last = qbscbtai(db->holes, &item);
    if (last == -1) {
      SetError(9);
      return 0;
    }
    uint8_t key[10] = {};
    // The last entry is a size entry if there are holes; an empty tree leaves size at 0, which
    // means no hole below.
    if (last == 1 && qbscbkey(db->holes, key, sizeof key) == 1 && key[0] == kClassSizeHole) {
      size = qfn::LoadLE32(key + 1);
      address = static_cast<uint32_t>(item);
      KF_TRACE(kLevelDetail, "Deleted record size = %d", static_cast<int>(size));
    }
  }
  // A record freed since the last flush stays whole until the next one: a power loss
  // before it may leave the file as that flush made it.
  if (size != 0 && HoldsFreedSinceFlush(db, address, uint64_t{size} + 4)) size = 0;
  if (size == 0 || size < *length) {
    KF_TRACE(kLevelDetail, "No hole found. Positioning to end of file");
    int32_t end = lseek(db->data_file.get(), 0, 2);
    if (end < 0) {
      SetError(7);
      return 0;
    }
    return end;
  }
  KF_TRACE(kLevelDetail, "Hole of size %d found at %d", static_cast<int>(size),
           static_cast<int>(address));
  // A remainder too small for the shortest record is not split off. With minimum_record_length 24
  // and 100 bytes wanted, a hole of 120 is taken whole and *length becomes 120; a hole of 130 is
  // split.
  if (uint64_t{size} < uint64_t{*length} + db->minimum_record_length) {
    *length = size;
    return I_rm_hole(db, size, address);
  }
  // The record takes the front and the hole moves behind it: of 130 bytes at 1000 with 100 wanted,
  // a hole of 26 remains at 1104.
  return I_mod_hole(db, size, address, size - *length - 4, address + *length + 4) == 0
             ? 0
             : static_cast<int32_t>(address);
}

// A hole of 20 at 100, a slot of 30 freed at 124 and a hole of 40 at 158 become one hole of 98 at
// 100: the data sizes plus the two length words swallowed. Both ends come to 202.
int I_add_hole(isam_db* db, int32_t address, uint32_t size) {
  if (db->holes == nullptr) {
    SetError(9);
    return -1;
  }
  // The 4 covers the length word. A slot written since the flush is not listed, as the flushed
  // state does not need it.
  if (!WrittenSinceFlush(db, address)) db->freed_since_flush[address] = size + 4;
  const uint32_t a = static_cast<uint32_t>(address);
  std::vector<uint8_t> key = HoleKey(kClassOffsetHole, a);
  int32_t item = 0;
  // The search is for its position: it leaves the cursor on the next hole by offset, and the step
  // back after it reaches the one before.
  int found = qbscbfnd(db->holes, key.data(), kHoleKeySize, &item);
  if (found == -1) {
    SetError(9);
    return -1;
  }
  uint32_t na = 0, ns = 0, pa = 0, ps = 0;
  if (I_rd_hole_info(db, found, &na, &ns) != 1) return -1;
  int back = qbscbprv(db->holes, &item);
  if (back == -1) {
    SetError(9);
    return -1;
  }
  if (I_rd_hole_info(db, back, &pa, &ps) != 1) return -1;
  // Address 0 stands for no neighbour. The sums are made in 64 bits so that they cannot wrap into
  // a false match.
  auto adjacent = [](uint64_t x, uint64_t n, uint64_t y) {
    return x != 0 && y != 0 && x + n + 4 == y;
  };
  const bool after_previous = adjacent(pa, ps, a);
  const bool before_next = adjacent(a, size, na);
  // The previous hole grows over all three, then the next one's entries go. A sum at the limit
  // falls through to a merge with one side, or to a hole of its own.
  if (after_previous && before_next && uint64_t{ps} + size + ns + 8 < kLimit) {
    if (I_mod_hole(db, ps, pa, ps + size + ns + 8, pa) == 0) return -1;
    return I_rm_hole(db, ns, na) == 0 ? -1 : 1;
  }
  if (after_previous && uint64_t{ps} + size + 4 < kLimit)
    return I_mod_hole(db, ps, pa, ps + size + 4, pa) == 0 ? -1 : 1;
  // The next hole's entries move down to this slot's address, where the new length word is
  // written.
  if (before_next && uint64_t{size} + ns + 4 < kLimit)
    return I_mod_hole(db, ns, na, size + ns + 4, a) == 0 ? -1 : 1;
  if (I_putlen(db, address, -static_cast<int32_t>(size)) != 1) return -1;
  std::vector<uint8_t> by_size = HoleKey(kClassSizeHole, size);
  if (qbscbins(db->holes, by_size.data(), kHoleKeySize, address, 1) != 1 ||
      qbscbins(db->holes, key.data(), kHoleKeySize, static_cast<int32_t>(size), 0) != 1) {
    SetError(9);
    return -1;
  }
  return 1;
}

int I_adddata(isam_db* db, FieldValues values, int32_t* address) {
  std::vector<uint8_t> bytes;
  for (size_t field = 0; field < db->field_count && values[field] != nullptr; ++field) {
    uint32_t width = FieldWidth(db, field, values[field]);
    bytes.insert(bytes.end(), values[field], values[field] + width);
  }
  // Goes in as the room needed and comes back as the slot's size, which is what the length word
  // must hold; the bytes written stay bytes.size().
  uint32_t length = static_cast<uint32_t>(bytes.size());
  int32_t at = I_emptyrec(db, &length);
  if (at == 0) return -1;
  if (I_writebytes(db, at, length, bytes.data(), static_cast<uint32_t>(bytes.size())) != 1)
    return -1;
  // Marked only after the write succeeded; from then until the next flush a replace may write this
  // slot in place.
  Written(db, at);
  *address = at;
  return 1;
}

// As I_adddata, for bytes already laid out. The word gets the slot's size, which may be raised,
// while only length + 4 bytes are written.
int I_insdata(isam_db* db, const uint8_t* buffer, uint32_t length, int32_t* address) {
  uint32_t slot = length;
  int32_t at = I_emptyrec(db, &slot);
  if (at == 0) return -1;
  if (db->record_buffer.size() < length + 5) db->record_buffer.resize(length + 5);
  qfn::StoreLE32(db->record_buffer.data(), slot);
  if (length > 0) std::memcpy(db->record_buffer.data() + 4, buffer, length);
  KF_TRACE(kLevelDetail, "FSI1_seek_t = %d, record Length = %d", static_cast<int>(at),
           static_cast<int>(length + 4));
  if (!WriteAt(db, at, db->record_buffer.data(), length + 4)) {
    SetError(7);
    return -1;
  }
  Written(db, at);
  *address = at;
  return 1;
}

// A hole's negative length is also answered with 1; the caller must look at the sign.
int I_reclen(isam_db* db, int32_t address, int32_t* length) {
  uint8_t word[4];
  if (!Seek(db, address) || qbsfiles::read(db->data_file.get(), word, 4) != 4) {
    *length = 0;
    SetError(7);
    return -1;
  }
  *length = static_cast<int32_t>(qfn::LoadLE32(word));
  return 1;
}

// Answers the number of bytes read, which is 0 for an empty record, so callers test for a negative
// answer and not for 1.
int I_read_rec(isam_db* db, int32_t address, uint32_t count, uint8_t* buffer) {
  if (!Seek(db, int64_t{address} + 4)) {
    KF_ERROR("Error positioning file to offset %d", static_cast<int>(address));
    SetError(7);
    return -1;
  }
  int got = count == 0 ? 0 : qbsfiles::read(db->data_file.get(), buffer, count);
  if (got != static_cast<int>(count)) {
    KF_ERROR("Error reading record at offset %d", static_cast<int>(address + 4));
    SetError(7);
    return -1;
  }
  return got;
}

bool I_fetchrec(isam_db* db, int32_t address, FetchedRecord* record) {
  int32_t length = 0;
  if (I_reclen(db, address, &length) != 1) return false;
  if (length < 0) {
    SetError(4);
    KF_NOTICE(20, "Record at %d in %s is deleted!", static_cast<int>(address),
              db->data_name.c_str());
    return false;
  }
  // The length word comes from the disk: a slot that would end past the file is damage,
  // never an allocation of that size.
  if (int64_t{address} + 4 + length > file_size(db->data_file.get())) {
    // In a file of 1000 bytes, a slot at 900 may have a length of 96, as 900 + 4 + 96 is 1000; 97
    // is refused.
    KF_ERROR("Error reading record at offset %d", static_cast<int>(address + 4));
    SetError(7);
    return false;
  }
  record->address = address;
  record->data.assign(static_cast<size_t>(length), 0);
  if (I_read_rec(db, address, static_cast<uint32_t>(length), record->data.data()) < 0) return false;
  // The field pointers lead into record->data and hold only while that buffer is neither resized
  // nor freed.
  I_split_rec(db, record->data.data(), static_cast<uint32_t>(length), &record->fields);
  return true;
}

// Stops at the first field that does not fit, so the pointers after it are null, as FieldValues
// expects. For a string and an I_HALF, the 5 bytes of "ab", its NUL and two more give fields at 0
// and 3; with 4 bytes the second is null.
void I_split_rec(const isam_db* db, const uint8_t* data, uint32_t length,
                 std::vector<const uint8_t*>* fields) {
  fields->assign(db->field_count + 1, nullptr);
  uint32_t at = 0;
  for (size_t field = 0; field < db->field_count; ++field) {
    const uint32_t left = length - at;
    uint32_t width = 0;
    const uint8_t type = db->types[field];
    if (type == I_STRING || type == I_CSTRING) {
      // The NUL is looked for within the bytes left, so a string cut off at the end is treated as
      // absent and not read past the record.
      const void* nul = left == 0 ? nullptr : std::memchr(data + at, 0, left);
      if (nul == nullptr) break;
      width = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - (data + at)) + 1;
    } else {
      width = FieldWidth(db, field, nullptr);
      if (width > left) break;
    }
    (*fields)[field] = data + at;
    at += width;
  }
}

// Adds up the widths of the fields present, because length may be the size of a slot larger than
// its record. Fixed-length records need no split: their size is the minimum without the length
// word.
uint32_t I_datalen(const isam_db* db, const uint8_t* data, uint32_t length) {
  if (db->fixed_length) return db->minimum_record_length - 4;
  std::vector<const uint8_t*> fields;
  I_split_rec(db, data, length, &fields);
  uint32_t total = 0;
  for (size_t field = 0; field < db->field_count && fields[field] != nullptr; ++field)
    total += FieldWidth(db, field, fields[field]);
  return total;
}

}  // namespace qbsfiles::isam
