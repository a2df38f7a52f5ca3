/*
 * Orders two keys for the tree routines. I_keycmp decides on the class byte first and then by the
 * rule of that class: names for descriptions, 32-bit numbers for holes, and for index keys
 * IndexKeys, which walks both keys field by field. The field types come from the calling thread's
 * current database, so the same bytes can order differently, or bytewise, if that database is not
 * the one the file belongs to.
 */
#include "isam/key_order.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "isam/format.h"
#include "isam/state.h"
#include "qfn/bss1.h"
#include "qfn/bytes.h"

namespace qbsfiles::isam {

namespace {

int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

template <typename T>
int Order(T a, T b) {
  // Compares with < alone; a subtraction could overflow for values far apart.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Bytes as unsigned values, the shorter first on a tie.
int Bytewise(const uint8_t* a, size_t la, const uint8_t* b, size_t lb) {
  size_t common = la < lb ? la : lb;
  int order = common == 0 ? 0 : std::memcmp(a, b, common);
  if (order != 0) return Sign(order);
  return Order(la, lb);
}

// NUL-terminated values, bounded by what is left of each key (a value without its NUL
// ends with the key). *width is the first value's length with its NUL.
int Strings(const uint8_t* a, size_t la, const uint8_t* b, size_t lb, bool case_blind,
            size_t* width) {
  const char* ta = reinterpret_cast<const char*>(a);
  const char* tb = reinterpret_cast<const char*>(b);
  size_t na = strnlen(ta, la);
  size_t nb = strnlen(tb, lb);
  size_t common = na < nb ? na : nb;
  *width = na + 1;
  int order = 0;
  if (common > 0)
    order = case_blind ? Sign(BSS1_Match(ta, tb, common)) : Sign(std::memcmp(a, b, common));
  if (order != 0) return order;
  // With equal common parts the shorter is first: "ab" against "abc" is 2 against 3, so -1.
  return Order(na, nb);
}

// IEEE numbers in a total order: NaN above every number, NaNs equal, -0.0 equal to 0.0.
template <typename T>
int Floats(T a, T b) {
  // Without this test NaN would compare equal to every number, as both < tests fail, and the order
  // would not be consistent.
  if (std::isnan(a) || std::isnan(b)) return Order(std::isnan(a), std::isnan(b));
  return Order(a, b);
}

int FixedWidth(uint8_t type, const uint8_t* a, const uint8_t* b, uint32_t width) {
  switch (type) {
    case I_INTEGER:
    case I_LONG:
      return Order(static_cast<int32_t>(qfn::LoadLE32(a)), static_cast<int32_t>(qfn::LoadLE32(b)));
    case I_UNSIGNED:
      return Order(qfn::LoadLE32(a), qfn::LoadLE32(b));
    case I_HALF:
      return Order(static_cast<int16_t>(qfn::LoadLE16(a)), static_cast<int16_t>(qfn::LoadLE16(b)));
    case I_FLOAT:
      return Floats(std::bit_cast<float>(qfn::LoadLE32(a)), std::bit_cast<float>(qfn::LoadLE32(b)));
    case I_DOUBLE:
      return Floats(std::bit_cast<double>(qfn::LoadLE64(a)),
                    std::bit_cast<double>(qfn::LoadLE64(b)));
    default:
      return Sign(std::memcmp(a, b, width));
  }
}

// The default of 4 serves the 32-bit types. These widths must match what FixedWidth loads, since
// IndexKeys checks the room left by them.
uint32_t WidthOf(uint8_t type, uint32_t length) {
  switch (type) {
    case I_HALF:
      return 2;
    case I_DOUBLE:
      return 8;
    case I_BINARY:
    case I_CHAR:
      return length;
    default:
      return 4;
  }
}

const isam_index* OwnIndex(const isam_db* db, int number) {
  if (db == nullptr) return nullptr;
  for (const auto& index : db->own_indexes) {
    if (index->number == number) return index.get();
  }
  return nullptr;
}

// Keys of one index, after their class byte.
int IndexKeys(const isam_db* db, const isam_index* index, const uint8_t* a, size_t la,
              const uint8_t* b, size_t lb) {
  size_t pa = 0;
  size_t pb = 0;
  const size_t fields = index->key_fields.size();
  for (size_t i = 0; i < fields; ++i) {
    const size_t field = static_cast<size_t>(index->key_fields[i]);
    if (field >= db->types.size()) return Bytewise(a + pa, la - pa, b + pb, lb - pb);
    const uint8_t type = db->types[field];
    size_t width = 0;
    int order = 0;
    if (type == I_STRING || type == I_CSTRING) {
      order = Strings(a + pa, la - pa, b + pb, lb - pb, type == I_STRING, &width);
    } else {
      width = WidthOf(type, db->lengths[field]);
      // A key that ends inside the field cannot be loaded as a number, so what is left of both is
      // compared as bytes.
      if (la - pa < width || lb - pb < width) return Bytewise(a + pa, la - pa, b + pb, lb - pb);
      order = FixedWidth(type, a + pa, b + pb, static_cast<uint32_t>(width));
    }
    if (order != 0) return order;
    if (i + 1 == fields) return 0;
    // The first value's width serves both keys, because equal values have equal lengths. It may
    // count a NUL that is missing, hence the clamp to the key's end.
    pa = width < la - pa ? pa + width : la;
    pb = width < lb - pb ? pb + width : lb;
    const bool a_done = pa >= la;
    const bool b_done = pb >= lb;
    // A key that runs out first sorts first, so one glued from leading fields alone comes before
    // the full keys that begin with them.
    if (a_done) return b_done ? 0 : -1;
    if (b_done) return 1;
  }
  return 0;
}

}  // namespace

int I_keycmp(const void* key1, int length1, const void* key2, int length2) {
  const auto* a = static_cast<const uint8_t*>(key1);
  const auto* b = static_cast<const uint8_t*>(key2);
  const size_t la = length1 > 0 ? static_cast<size_t>(length1) : 0;
  const size_t lb = length2 > 0 ? static_cast<size_t>(length2) : 0;
  if (la == 0 || lb == 0) return Order(la, lb);
  if (a[0] != b[0]) return Order(a[0], b[0]);
  if (la == 1 || lb == 1) return Order(la, lb);
  const uint8_t key_class = a[0];
  if (key_class == kClassDescription) {
    size_t width = 0;
    // Text after the name's NUL is not compared, so the name-only key from I_mkdesc finds the full
    // description.
    return Strings(a + 1, la - 1, b + 1, lb - 1, true, &width);
  }
  if (key_class == kClassOffsetHole || key_class == kClassSizeHole) {
    if (la < kHoleKeySize || lb < kHoleKeySize) return Bytewise(a + 1, la - 1, b + 1, lb - 1);
    const uint32_t ua = qfn::LoadLE32(a + 1);
    const uint32_t ub = qfn::LoadLE32(b + 1);
    // The bytes FF FF FF FF are the largest possible size, but as an address they are -1 and sort
    // before 0.
    if (key_class == kClassSizeHole) return Order(ua, ub);
    return Order(static_cast<int32_t>(ua), static_cast<int32_t>(ub));
  }
  const isam_db* db = CurrentDb();
  const isam_index* index = OwnIndex(db, key_class);
  if (index == nullptr) return Bytewise(a + 1, la - 1, b + 1, lb - 1);
  return IndexKeys(db, index, a + 1, la - 1, b + 1, lb - 1);
}

}  // namespace qbsfiles::isam
