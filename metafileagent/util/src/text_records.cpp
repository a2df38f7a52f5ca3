// Text-file records in byte, UTF-8, UTF-16 and UTF-32 encodings.
#include "xdpudp/text_records.h"

#include <emmintrin.h>
#include <sys/single_threaded.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "qlctext/nls2.h"
#include "read_failure.h"
#include "xdpudp/codepage.h"
#include "xdpudp/files.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB records_trace = {"text_records", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};
constexpr int kReadSize = 64;
constexpr int kWorkArea = 8192;
constexpr uint32_t kUtf8Codepage = 1208;

struct Newline {
  const char* bytes;
  int length;
};

Newline NewlineOf(int type_code) {
  switch (type_code) {
    case 2:
    case 18:
      return {"\x00\x0A", 2};
    case 10:
      return {"\x0A\x00", 2};
    case 4:
    case 20:
      return {"\x00\x00\x00\x0A", 4};
    case 12:
      return {"\x0A\x00\x00\x00", 4};
  }
  if (RAS1_Sync(&records_trace) & RAS1_DETAIL)
    RAS1_Printf(&records_trace, __LINE__,
                "Unknown UTF encoding type %d supplied.  Using single char newline\n", type_code);
  return {"\x0A", 1};
}

// The bytes of the whole units in held up to and with the first newline unit (found set),
// or of all whole units when none is the newline.
int ScanUnits(const unsigned char* held, int available, const Newline& newline, bool* found) {
  const int unit = newline.length;  // 1, 2 or 4: the offsets in a unit are the low bits
  const int within = unit - 1;
  const int whole = available & ~within;
  // Where the newline's 0A byte sits in its unit: first for little-endian, last for big;
  // the unit's other bytes are zero.
  const int key = newline.bytes[0] == '\x0A' ? 0 : within;
  for (int from = 0; from < whole;) {
    const void* hit = memchr(held + from, 0x0A, static_cast<size_t>(whole - from));
    if (hit == nullptr) break;
    const int at = static_cast<int>(static_cast<const unsigned char*>(hit) - held);
    const int start = at - key;
    if ((at & within) == key) {
      bool newline_unit = true;
      for (int i = 0; i < unit; ++i)
        newline_unit &= held[start + i] == static_cast<unsigned char>(newline.bytes[i]);
      if (newline_unit) {
        *found = true;
        return start + unit;
      }
    }
    from = at + 1;
  }
  return whole;
}

// The stream's lock for one record's read, as the C library's own readers take it: only
// while the process has more than one thread, so that a record costs no lock otherwise.
class StreamLock {
 public:
  explicit StreamLock(FILE* stream) : stream_(__libc_single_threaded ? nullptr : stream) {
    if (stream_ != nullptr) flockfile(stream_);
  }
  ~StreamLock() { Release(); }
  StreamLock(const StreamLock&) = delete;
  StreamLock& operator=(const StreamLock&) = delete;
  void Release() {
    if (stream_ != nullptr) funlockfile(stream_);
    stream_ = nullptr;
  }

 private:
  FILE* stream_;
};

// Reads one record of unit-wide text, its newline included, from the stream's buffer: the
// stream reads the file in large blocks, and nothing past the record is taken, so nothing
// is given back by a seek. A record without a newline ends where whole blocks of
// read_size bytes no longer fit the buffer, as when the record was read by blocks.
// Out of line, as the conversion below, so that the path of byte records keeps a small
// frame.
[[gnu::noinline]] int ReadUnitRecord(char* buffer, int buffer_size, int type_code,
                                     FILE** io_entry) {
  Newline newline = NewlineOf(type_code);
  int read_size = kReadSize;
  if (buffer_size < read_size) {
    read_size = buffer_size & ~3;
    if (RAS1_Sync(&records_trace) & RAS1_DETAIL)
      RAS1_Printf(&records_trace, __LINE__,
                  "readSize is bigger than readBufferSize, resetting readSize to %d\n", read_size);
  }
  if (read_size <= 0 || *io_entry == nullptr) return 0;
  FILE* stream = *io_entry;
  const int limit = buffer_size / read_size * read_size;  // a multiple of every unit
  const int unit = newline.length;
  // The newline's bytes as one number, and each unit read compared as one.
  uint32_t wanted = 0;
  for (int i = 0; i < unit; ++i)
    wanted = wanted << 8 | static_cast<unsigned char>(newline.bytes[i]);
  uint32_t read = 0;  // the bytes of the unit being read
  int got = 0;        // how many of them
  int collected = 0;
  bool found = false;
  StreamLock hold(stream);
  while (collected < limit && !found) {
    // What the stream holds already is scanned in place (the same pointers getc_unlocked
    // takes its bytes from); an empty buffer is refilled by getc_unlocked.
    if (stream->_IO_read_ptr >= stream->_IO_read_end) {
      int c = getc_unlocked(stream);
      if (c == EOF) break;  // the end of the file, or a failure
      buffer[collected++] = static_cast<char>(c);
      read = read << 8 | static_cast<unsigned>(c);
      if (++got == unit) {
        found = read == wanted;
        got = 0;
        read = 0;
      }
      continue;
    }
    const auto* held = reinterpret_cast<const unsigned char*>(stream->_IO_read_ptr);
    const int available = static_cast<int>(
        std::min<ptrdiff_t>(stream->_IO_read_end - stream->_IO_read_ptr, limit - collected));
    // At a unit's start whole units are searched for the newline at once; the bytes of a
    // unit that the buffer holds only in part are taken one by one below.
    int taken = got == 0 ? ScanUnits(held, available, newline, &found) : 0;
    while (taken < available && !found) {
      read = read << 8 | held[taken++];
      if (++got == unit) {
        found = read == wanted;
        got = 0;
        read = 0;
      }
    }
    memcpy(buffer + collected, held, static_cast<size_t>(taken));
    collected += taken;
    stream->_IO_read_ptr += taken;
  }
  return collected;
}

// Where a run of bytes of a record ends, and where its first zero byte lies.
struct ByteRun {
  int taken;     // the bytes up to and with the first newline, or all of them
  bool newline;  // whether the run ends with a newline
  int zero;      // the offset of the first zero byte among them, or -1
};

// The bits of the newlines and of the zero bytes among the sixteen bytes at `at`.
struct ByteMasks {
  unsigned newlines;
  unsigned zeros;
};

inline ByteMasks MasksOf16(const char* at) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  return {static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')))),
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())))};
}

// The same for the sixteen bytes at `at` and those `second` bytes further on (0 to 16),
// the later ones shifted to their offsets: overlapping bytes give the same bits twice.
inline ByteMasks MasksOfTwo(const char* at, int second) {
  const ByteMasks low = MasksOf16(at);
  const ByteMasks high = MasksOf16(at + second);
  return {low.newlines | high.newlines << second, low.zeros | high.zeros << second};
}

// Finds the newline and the first zero byte in one pass, thirty-two bytes at a time: the
// lines of a text file are short, so a search for each costs more in calls than in bytes.
// Loads stay inside the run: a short tail is covered by loads that overlap bytes seen.
inline ByteRun ScanByteRun(const char* held, int available) {
  int zero = -1;
  // Takes in the masks of the bytes from `block` on; true when the run ends in them.
  const auto settle = [&](int block, ByteMasks masks, ByteRun* run) {
    if (zero < 0 && masks.zeros != 0) zero = block + __builtin_ctz(masks.zeros);
    if (masks.newlines == 0) return false;
    const int end = block + __builtin_ctz(masks.newlines) + 1;
    *run = {end, true, zero < end ? zero : -1};
    return true;
  };
  ByteRun run{};
  int at = 0;
  for (; at + 32 <= available; at += 32) {
    const ByteMasks masks = MasksOfTwo(held + at, 16);
    if ((masks.newlines | masks.zeros) != 0 && settle(at, masks, &run)) return run;
  }
  if (at < available) {
    if (available >= 32) {
      const int block = available - 32;
      ByteMasks masks = MasksOfTwo(held + block, 16);
      const unsigned fresh = ~0u << (at - block);  // the bytes not seen yet
      masks = {masks.newlines & fresh, masks.zeros & fresh};
      if (settle(block, masks, &run)) return run;
    } else if (available >= 16) {  // nothing seen yet
      if (settle(0, MasksOfTwo(held, available - 16), &run)) return run;
    } else {
      for (; at < available; ++at) {
        if (held[at] == '\0' && zero < 0) zero = at;
        if (held[at] == '\n') return {at + 1, true, zero};
      }
    }
  }
  return {available, false, zero};
}

// Reads one record of byte text as fgets does (at most buffer_size - 1 bytes, through the
// first newline, zero-terminated) and gives its length as strlen would, from the stream's
// buffer under one lock: whole runs are found and copied at once. Null at the end of the
// file before any byte, or when the stream failed during the read.
char* ReadByteRecord(char* buffer, int buffer_size, FILE* stream, int* length) {
  if (buffer_size == 1) {
    buffer[0] = '\0';
    *length = 0;
    return buffer;
  }
  const int limit = buffer_size - 1;
  int collected = 0;
  int zero = -1;  // the first zero byte of the record, which ends it as for strlen
  bool found = false;
  StreamLock hold(stream);
  // As fgets: a failure of an earlier read does not fail this one.
  const int earlier_error = stream->_flags & _IO_ERR_SEEN;
  if (earlier_error != 0) stream->_flags &= ~_IO_ERR_SEEN;
  while (collected < limit && !found) {
    if (stream->_IO_read_ptr >= stream->_IO_read_end) {
      const int c = getc_unlocked(stream);  // refills the stream's buffer
      if (c == EOF) break;
      if (c == '\0' && zero < 0) zero = collected;
      buffer[collected++] = static_cast<char>(c);
      found = c == '\n';
      continue;
    }
    const char* held = stream->_IO_read_ptr;
    const int available =
        static_cast<int>(std::min<ptrdiff_t>(stream->_IO_read_end - held, limit - collected));
    const ByteRun run = ScanByteRun(held, available);
    if (run.zero >= 0 && zero < 0) zero = collected + run.zero;
    found = run.newline;
    memcpy(buffer + collected, held, static_cast<size_t>(run.taken));
    collected += run.taken;
    stream->_IO_read_ptr += run.taken;
  }
  const bool failed = (stream->_flags & _IO_ERR_SEEN) != 0 && errno != EAGAIN;
  stream->_flags |= earlier_error;
  hold.Release();
  if (collected == 0 || failed) return nullptr;
  buffer[collected] = '\0';
  *length = zero >= 0 ? zero : collected;
  return buffer;
}

// Whether the encoding's name is "UTF-8", without a call for each record.
bool IsUtf8(const char* encoding) {
  return encoding[0] == 'U' && encoding[1] == 'T' && encoding[2] == 'F' && encoding[3] == '-' &&
         encoding[4] == '8' && encoding[5] == '\0';
}

// Whether the encoding's name is "UTF-16LE" (order 'L') or "UTF-16BE" (order 'B'), without
// a call for each record.
bool IsUtf16Of(const char* encoding, char order) {
  return encoding[0] == 'U' && encoding[1] == 'T' && encoding[2] == 'F' && encoding[3] == '-' &&
         encoding[4] == '1' && encoding[5] == '6' && encoding[6] == order && encoding[7] == 'E' &&
         encoding[8] == '\0';
}

// Sixteen bytes of UTF-16 of the given order as units in the host's order.
__m128i LoadUnits(const unsigned char* at, bool big_endian) {
  __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  if (big_endian) units = _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8));
  return units;
}

// Two mask bits for each of the eight units that is ASCII.
int AsciiMask(__m128i units) {
  const __m128i above_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, above_ascii), _mm_setzero_si128()));
}

// Two mask bits for each of the eight units that is a newline.
int NewlineMask(__m128i units) {
  return _mm_movemask_epi8(_mm_cmpeq_epi16(units, _mm_set1_epi16(0x000A)));
}

// UTF-16 of one byte order without surrogates, written as UTF-8 here: the bytes the
// converter would write, without its set-up for each record. The count written, or -1
// when the text has a surrogate or half a unit, or its UTF-8 would not fit target bytes:
// the converter decides those. *touched gets how many bytes of out may have changed: a
// wide step writes all its bytes before it knows where its ASCII ends. With newline_end,
// the writing ends behind the first newline unit, and *newline_end gets the bytes of the
// text up to there (-1 when there is none).
int32_t Utf16ToUtf8Direct(const char* text, int length, bool big_endian, char* out, int32_t target,
                          int32_t* touched, int* newline_end = nullptr) {
  *touched = 0;
  if (newline_end != nullptr) *newline_end = -1;
  if (length % 2 != 0) return -1;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const int high = big_endian ? 0 : 1;  // the byte of each unit's upper half
  int32_t written = 0;
  int at = 0;
  while (at < length) {
    // Runs of ASCII, as most records are: sixteen units (or eight near the end) narrowed
    // to their low bytes at once; a step that meets another unit keeps the ASCII before it.
    for (;;) {
      uint32_t mask = 0;
      uint32_t newlines = 0;
      int step = 0;  // units in the step
      if (at + 32 <= length && written + 16 <= target) {
        const __m128i first = LoadUnits(bytes + at, big_endian);
        const __m128i second = LoadUnits(bytes + at + 16, big_endian);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written),
                         _mm_packus_epi16(first, second));
        mask = static_cast<uint32_t>(AsciiMask(first) | AsciiMask(second) << 16);
        if (newline_end != nullptr)
          newlines = static_cast<uint32_t>(NewlineMask(first) | NewlineMask(second) << 16);
        step = 16;
      } else if (at + 16 <= length && written + 8 <= target) {
        const __m128i units = LoadUnits(bytes + at, big_endian);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + written), _mm_packus_epi16(units, units));
        mask = static_cast<uint32_t>(AsciiMask(units));
        if (newline_end != nullptr) newlines = static_cast<uint32_t>(NewlineMask(units));
        step = 8;
      } else {
        break;
      }
      *touched = std::max(*touched, written + step);
      const uint32_t all = step == 16 ? 0xFFFFFFFFu : 0xFFFFu;
      const int ascii = mask == all ? step : __builtin_ctz(~mask) / 2;
      const int newline = newlines != 0 ? __builtin_ctz(newlines) / 2 : step;
      if (newline < ascii) {  // the record ends in the step's ASCII
        written += newline + 1;
        *newline_end = at + 2 * (newline + 1);
        return written;
      }
      written += ascii;
      at += 2 * ascii;
      if (ascii < step) break;
    }
    while (at < length && bytes[at + high] == 0 && bytes[at + 1 - high] < 0x80) {
      if (written == target) {
        *touched = std::max(*touched, written);
        return -1;
      }
      out[written++] = static_cast<char>(bytes[at + 1 - high]);
      at += 2;
      if (newline_end != nullptr && out[written - 1] == '\n') {
        *touched = std::max(*touched, written);
        *newline_end = at;
        return written;
      }
    }
    *touched = std::max(*touched, written);
    if (at == length) break;
    const unsigned unit = static_cast<unsigned>(bytes[at + high]) << 8 | bytes[at + 1 - high];
    at += 2;
    if (unit >= 0xD800 && unit <= 0xDFFF) return -1;
    const int32_t size = unit < 0x800 ? 2 : 3;
    if (written + size > target) return -1;
    if (size == 2) {
      out[written++] = static_cast<char>(0xC0 | unit >> 6);
    } else {
      out[written++] = static_cast<char>(0xE0 | unit >> 12);
      out[written++] = static_cast<char>(0x80 | (unit >> 6 & 0x3F));
    }
    out[written++] = static_cast<char>(0x80 | (unit & 0x3F));
    *touched = std::max(*touched, written);
  }
  return written;
}

// Zeroes the bytes behind a record. Kept out of line: inlined, the compiler knows the count
// is small and clears it with a string instruction that is slow to start; the library's own
// clearing is several times faster for the few hundred bytes behind a record.
[[gnu::noinline]] void ClearBytes(char* from, size_t count) { std::memset(from, 0, count); }

// The record's work area, zero beyond what each translation writes: kept per thread,
// so that a record costs no allocation and no clearing of the whole area.
struct WorkArea {
  std::vector<char> bytes = std::vector<char>(kWorkArea, 0);
  int32_t dirty = 0;  // bytes that may be other than zero
};

WorkArea& RecordWorkArea() {
  thread_local WorkArea area;
  return area;
}

// The record converted to zero-terminated UTF-8 in place; false when the conversion failed.
// Out of line, so that the path of byte records keeps a small frame.
[[gnu::noinline]] bool ToUtf8(char* buffer, int buffer_size, int length, const char* encoding) {
  const bool little = IsUtf16Of(encoding, 'L');
  const bool big = !little && IsUtf16Of(encoding, 'B');
  int32_t status = 0;
  uint32_t codepage = little || big ? 0 : NLS2_GetCodepageId(encoding, &status);
  if (status != 0) {
    RAS1_Printf(&records_trace, __LINE__,
                "Error: Unable to convert string from %s to UTF-8. NLS2 Error: %d\n", encoding,
                status);
    return false;
  }
  WorkArea& area = RecordWorkArea();
  std::vector<char>& work = area.bytes;
  int32_t& dirty = area.dirty;
  // One byte stays for the terminator, so the record is always a string.
  int32_t target = std::min(buffer_size, kWorkArea - 1) - 1;
  if (little || big) {
    // Written here, the record needs no zeros behind it in the work area: the buffer's
    // bytes behind the text are cleared as the converter's would be.
    int32_t touched = 0;
    const int32_t written = Utf16ToUtf8Direct(buffer, length, big, work.data(), target, &touched);
    dirty = std::max(dirty, touched);
    if (written >= 0) {
      memcpy(buffer, work.data(), static_cast<size_t>(written));
      ClearBytes(buffer + written, static_cast<size_t>(target + 1 - written));
      return true;
    }
    codepage = NLS2_GetCodepageId(encoding, &status);
  }
  // The converter writes over zeros, as always.
  std::memset(work.data(), 0, static_cast<size_t>(std::min(dirty, kWorkArea)));
  dirty = target + 1;
  int32_t consumed = 0;
  NLS2_TranslateString(kUtf8Codepage, work.data(), target, codepage, buffer, length, &consumed, 0,
                       &status);
  if (status == NLS2_BUFFER_OVERFLOW) {
    RAS1_Printf(&records_trace, __LINE__,
                "Error: A buffer overflow occurred while converting the string from %s to UTF-8. "
                "The truncated converted string %s will be used\n",
                encoding, work.data());
  } else if (status > 0) {
    // A warning (the text filled the target exactly, so no terminator fit) is no failure:
    // the byte kept behind the target terminates it.
    RAS1_Printf(&records_trace, __LINE__,
                "Error: Unable to convert string from %s to UTF-8. NLS2 Error: %d\n", encoding,
                status);
    return false;
  }
  memcpy(buffer, work.data(), static_cast<size_t>(target + 1));
  return true;
}

// A UTF-16 record of one byte order written as UTF-8 straight from the stream's buffer
// into buffer, when the stream holds the whole record and its UTF-8 needs nothing the
// direct writing leaves to the converter: the same bytes as reading the record into
// buffer and converting it there, without the copies. The record's length in bytes, or 0
// when the record is left to that way (nothing is then taken from the stream).
int ReadUtf16RecordAsUtf8(char* buffer, int buffer_size, FILE* stream, bool big_endian) {
  if (buffer_size < kReadSize) return 0;
  const int limit = buffer_size / kReadSize * kReadSize;
  // The converted text and the zeros behind it cover every byte the record would have
  // taken in buffer only while the record is no longer than that.
  const int32_t target = std::min(buffer_size, kWorkArea - 1) - 1;
  StreamLock hold(stream);
  if (stream->_IO_read_ptr >= stream->_IO_read_end) return 0;
  const auto* held = reinterpret_cast<const unsigned char*>(stream->_IO_read_ptr);
  const int available =
      static_cast<int>(std::min<ptrdiff_t>(stream->_IO_read_end - stream->_IO_read_ptr, limit));
  // Written to the work area first, so that buffer is untouched when the converter has to
  // decide; the newline is found as the units are written.
  WorkArea& work = RecordWorkArea();
  int32_t touched = 0;
  int record = -1;
  const int32_t written =
      Utf16ToUtf8Direct(reinterpret_cast<const char*>(held), available & ~1, big_endian,
                        work.bytes.data(), target, &touched, &record);
  work.dirty = std::max(work.dirty, touched);
  if (written < 0 || record < 0 || record > target + 1) return 0;
  memcpy(buffer, work.bytes.data(), static_cast<size_t>(written));
  ClearBytes(buffer + written, static_cast<size_t>(target + 1 - written));
  stream->_IO_read_ptr += record;
  return record;
}

}  // namespace

char* QAV0_fgets(char* buffer, int size, FILE* file) {
  if (buffer == nullptr || file == nullptr || size <= 0) return nullptr;
  if (fgets(buffer, size, file) == nullptr) return nullptr;
  size_t length = strlen(buffer);
  UErrorCode status = U_ZERO_ERROR;
  int32_t signature = 0;
  const char* name =
      ucnv_detectUnicodeSignature(buffer, static_cast<int32_t>(length), &signature, &status);
  if (U_FAILURE(status) || name == nullptr) return buffer;
  if (strcmp(name, "UTF-8") == 0) {
    if (RAS1_Sync(&records_trace) & RAS1_DETAIL)
      RAS1_Printf(&records_trace, __LINE__, "Skipping UTF-8 BOM at start of record\n");
    memmove(buffer, buffer + signature, length - static_cast<size_t>(signature) + 1);
    return buffer;
  }
  RAS1_Printf(&records_trace, __LINE__,
              "*** File record using %s encoding, only UTF-8 is supported\n", name);
  return nullptr;
}

const char* QAV0_NLS2_GetFileEncoding(const char* path, int* bom_length, char* bom) {
  if (bom_length != nullptr) *bom_length = 0;
  if (bom != nullptr) memset(bom, 0, 4);
  if (path == nullptr) return nullptr;
  qfn::RegularStream file(qfn::OpenRegularStream(path));
  if (!file) return nullptr;
  char head[20];
  size_t got = fread(head, 1, sizeof head, file.get());
  if (got == 0) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  int32_t signature = 0;
  const char* name =
      ucnv_detectUnicodeSignature(head, static_cast<int32_t>(got), &signature, &status);
  if (U_FAILURE(status) || name == nullptr) return nullptr;
  if (bom_length != nullptr) *bom_length = signature;
  if (bom != nullptr) memcpy(bom, head, static_cast<size_t>(std::min(signature, 4)));
  return name;
}

int QAV0_NLS2_GetFileEncodingType(const char* name) {
  if (name == nullptr) {
    if (RAS1_Sync(&records_trace) & RAS1_DETAIL)
      RAS1_Printf(&records_trace, __LINE__, "No encoding value supplied\n");
    return 0;
  }
  static const struct {
    const char* name;
    int code;
  } kTypes[] = {{"UTF-16", 2}, {"UTF-16BE", 18}, {"UTF-16LE", 10},
                {"UTF-32", 4}, {"UTF-32BE", 20}, {"UTF-32LE", 12}};
  for (const auto& type : kTypes)
    if (strcmp(type.name, name) == 0) return type.code;
  return 0;
}

char* QAV0_Fgets(char* buffer, int buffer_size, FILE* file, int* record_length,
                 const char* encoding, int type_code, int to_utf8, FILE** io_entry) {
  if (buffer == nullptr || buffer_size <= 0 || io_entry == nullptr || *io_entry == nullptr)
    return nullptr;
  (void)file;  // the same stream as *io_entry; reads go through the entry
  int length = 0;
  if (type_code == 0) {
    FILE* stream = *io_entry;
    if (ReadByteRecord(buffer, buffer_size, stream, &length) == nullptr) {
      xdpudp::TraceReadFailure(stream);
      return nullptr;
    }
  } else {
    // UTF-16 of the order its type names, wanted as UTF-8, goes straight from the stream's
    // buffer while the record lies in it whole.
    const bool little =
        type_code == 10 && to_utf8 != 0 && encoding != nullptr && IsUtf16Of(encoding, 'L');
    const bool big =
        type_code == 18 && to_utf8 != 0 && encoding != nullptr && IsUtf16Of(encoding, 'B');
    if (little || big) {
      length = ReadUtf16RecordAsUtf8(buffer, buffer_size, *io_entry, big);
      if (length > 0) {
        if (record_length != nullptr) *record_length = length;
        return buffer;
      }
    }
    length = ReadUnitRecord(buffer, buffer_size, type_code, io_entry);
    if (length == 0) return nullptr;
  }
  if (to_utf8 != 0 && encoding != nullptr && !IsUtf8(encoding) &&
      !ToUtf8(buffer, buffer_size, length, encoding))
    return nullptr;
  if (record_length != nullptr) *record_length = length;
  return buffer;
}
