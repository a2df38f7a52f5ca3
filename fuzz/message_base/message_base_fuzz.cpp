// Fuzz entry of message base files: the file is opened as a message base, and
// every message it defines is retrieved with its parameters formatted through
// the definition's own parameter formats into text buffers of a caller's size.
//
// Input: the file. Its records name the ids that are retrieved.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qbscore/qbsms.h"
#include "qfuzz/silent_trace.h"

namespace {

constexpr size_t kRecordSize = 4788;  // the file's fixed record
constexpr size_t kIdOffset = 8, kIdLength = 9;

const std::string& path() {
  static const std::string name = [] {
    const char* tmp = getenv("TMPDIR");
    return std::string(tmp ? tmp : "/tmp") + "/message_base_fuzz." + std::to_string(getpid());
  }();
  return name;
}

// Every parameter is a text: a format that reads a number takes the word as one.
const char* const kText = "parameter";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  FILE* file = fopen(path().c_str(), "wb");
  if (file == nullptr) abort();
  if (size) fwrite(data, 1, size, file);
  fclose(file);
  qbsms_token_t token{};
  int32_t rc = qbsmsom(path().c_str(), static_cast<int32_t>(path().size()), &token);
  if (rc == 0) {
    for (size_t at = 0; at + kRecordSize <= size; at += kRecordSize) {
      char id[kIdLength + 1] = {};
      memcpy(id, data + at + kIdOffset, kIdLength);
      // The caller passes what the definition asks for (up to four here), and once a
      // count the definition does not ask for, which must be refused.
      const uint8_t* r = data + at;
      const uint32_t wanted = uint32_t(r[4]) | uint32_t(r[5]) << 8 | uint32_t(r[6]) << 16 | uint32_t(r[7]) << 24;
      for (int32_t count : {wanted <= 4 ? int32_t(wanted) : 0, int32_t(wanted == 2 ? 3 : 2)}) {
        char text[300], explanation[600];
        qbsms_text_t t{text, static_cast<int16_t>(sizeof text), 0};
        qbsms_text_t e{explanation, static_cast<int16_t>(sizeof explanation), 0};
        qbsmsrm(id, &t, &e, count, kText, kText, kText, kText);
        if (t.returned < 0 || t.returned > t.maximum || e.returned < 0 || e.returned > e.maximum) abort();
      }
    }
    qbsmscm(token);
  } else if (rc != QBSMS_BAD_BASE && rc != QBSMS_OPEN_FAILED && rc != QBSMS_NO_MEMORY) {
    abort();
  }
  unlink(path().c_str());
  return 0;
}
