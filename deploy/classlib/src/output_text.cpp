// A child's output stream kept as the text runCommand returns.
#include "output_text.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "icu_calls.h"
#include "locale_setup.h"
#include "qlctext/nls2.h"

namespace QPL::detail {
namespace {

// The most units a String holds, its terminator included.
constexpr size_t kMostUnits = 0xFFFFFFFEu;

// Widens the bytes up to the first that does not widen as it stands (0, or 128 and
// above) into units and returns how many it widened: sixteen at a time while none of
// them is one, so that each byte is looked at and widened in one pass.
size_t WidenPlain(const char* bytes, size_t n, char16_t* units) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    // A byte of 128 and above has its high bit, a zero byte gets it from the compare.
    if (_mm_movemask_epi8(_mm_or_si128(block, _mm_cmpeq_epi8(block, zero))) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(units + i), _mm_unpacklo_epi8(block, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(units + i + 8), _mm_unpackhi_epi8(block, zero));
  }
#endif
  for (; i < n && static_cast<unsigned char>(bytes[i]) - 1u < 0x7Fu; ++i)
    units[i] = static_cast<unsigned char>(bytes[i]);
  return i;
}

}  // namespace

// ---- Bytes ------------------------------------------------------------------------------

void OutputBytes::Free::operator()(char* block) const { std::free(block); }

char* OutputBytes::room(size_t n) {
  if (capacity_ - size_ < n + 1) {
    size_t wanted = std::max(capacity_ * 2, size_ + n + 1);
    char* grown = static_cast<char*>(std::realloc(data_.get(), wanted));
    if (grown == nullptr) return nullptr;
    static_cast<void>(data_.release());
    data_.reset(grown);
    capacity_ = wanted;
    data_.get()[size_] = '\0';  // the text stays a string until more is committed
  }
  return data_.get() + size_;
}

void OutputBytes::commit(size_t n) {
  size_ += n;
  data_.get()[size_] = '\0';
}

// ---- Text -------------------------------------------------------------------------------

OutputText::OutputText() {
  if (ProcessTextIsUtf8()) {
    widening_ = true;
    return;
  }
  NLS2_Locale* loc = String::locale();
  int32_t status = 0;
  widening_ = loc != nullptr && Icu()->codepageId(loc, &status) == NLS2_UTF_8 && status <= 0;
}

char* OutputText::room(size_t n) {
  if (widening_ && units_.getSize() + n + 1 > kMostUnits) widening_ = false;
  if (!widening_) return rest_.room(n);
  try {
    if (block_size_ < n) {
      block_.reset(new char[n]);
      block_size_ = n;
    }
    // Room for the block's units and the terminator, grown by doubling.
    size_t needed = units_.getSize() + n + 1;
    if (unit_room_ < needed) {
      size_t wanted = std::min(std::max(unit_room_ * 2, needed), kMostUnits);
      units_.reserveCapacity(static_cast<unsigned int>(wanted));
      unit_room_ = wanted;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return block_.get();
}

bool OutputText::commit(size_t n) {
  if (!widening_) {
    rest_.commit(n);
    size_ += n;
    return true;
  }
  if (n == 0) return true;
  const char* block = block_.get();
  // The block's units go behind the text, within the room taken; those from the first
  // byte that did not widen on are dropped again.
  unsigned int at = units_.getSize();
  units_.grow(static_cast<unsigned int>(n));
  size_t plain = WidenPlain(block, n, &units_[at]);
  if (plain < n)
    units_.remove(at + static_cast<unsigned int>(plain), static_cast<unsigned int>(n - plain));
  size_ += plain;
  if (plain == n) return true;
  widening_ = false;
  char* rest = rest_.room(n - plain);
  if (rest == nullptr) return false;
  std::memcpy(rest, block + plain, n - plain);
  rest_.commit(n - plain);
  size_ += n - plain;
  return true;
}

std::string OutputText::bytes() const {
  std::string bytes(units_.getSize(), '\0');
  const char16_t* units = units_.getData();
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(units[i]);
  bytes.append(rest_.c_str(), rest_.size());
  return bytes;
}

String OutputText::take() {
  Array<char16_t> units = std::move(units_);
  OutputBytes rest_bytes = std::exchange(rest_, OutputBytes());
  unit_room_ = 0;
  size_ = 0;
  String text;
  if (rest_bytes.size() == 0) {
    units.append(u'\0');  // within the room taken
    text.units_ = std::move(units);
    return text;
  }
  // The rest as String converts narrow text: up to its first zero byte, and nothing when
  // the text as a whole would be too long.
  const char* rest = rest_bytes.c_str();
  if (units.getSize() + std::strlen(rest) + 1 > kMostUnits) return text;
  String converted(rest);
  if (units.getSize() == 0) return converted;
  units.append(converted.getData(), converted.length() + 1);
  text.units_ = std::move(units);
  return text;
}

}  // namespace QPL::detail
