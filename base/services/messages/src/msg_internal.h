// The message services' process state: the anchor with its open handles,
// loaded message bases and registered writers.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include "qbscore/qbsms.h"
#include "qfn/thb1.h"

namespace qbs::msg {

inline constexpr std::size_t kIdLength = 9;
inline constexpr std::size_t kFileNameMax = 254;

// One message of a base.
struct MessageEntry {
  uint32_t severity;
  int32_t parameter_count;
  char id[kIdLength];  // blank-padded
  std::u16string text;
  std::u16string explanation;
  std::string formats;  // tab-separated conversions, fixed-width forms
  std::string field1;
  std::string field2;
};

struct LoadedBase {
  char eye[4];  // "MBMT"
  std::string file_name;
  std::string bundle_name;
  THB1_Table* ids;  // MessageEntry by id
  uint32_t language;
  bool opslog;
  char opslog_mode[4];
};

struct ThreadChain;

}  // namespace qbs::msg

struct qbsms_handle_t {
  char eye[4];  // "MSMB"
  qbsms_anchor_t* anchor;
  qbsms_handle_t* next_in_thread;
  qbs::msg::ThreadChain* owner;  // null once the opening thread has ended
  qbs::msg::LoadedBase* base;
  uint32_t language;
};

struct qbsms_anchor_t {
  char eye[4];  // "MBAB"
  std::mutex lock;  // the three lists, the default handle and the thread chains
  std::list<qbsms_handle_t*> handles;
  std::list<qbs::msg::LoadedBase*> bases;
  struct Writer {
    char eye[4];  // "MBWB"
    qbsms_writer_t callback;
    void* user;
  };
  std::list<Writer> writers;
  qbsms_handle_t* default_handle;
};

namespace qbs::msg {

// A thread's handles, newest first.
struct ThreadChain {
  qbsms_handle_t* head;
};

// The calling thread's chain (built at its first use).
ThreadChain* thread_chain();

// The id blank-padded to 9 characters; false for an id longer than 9.
bool padded_id(const char* id, char out[kIdLength]);

// The base the calling thread writes to (its newest handle, else the default), or null.
LoadedBase* current_base(qbsms_anchor_t& anchor);

// Loads a message base file: 0, or the open status (6, 7, 8 or the table's).
int32_t load_base(const std::string& file_name, LoadedBase* base);

// Rewrites the conversions of a parameter-format field written for a 32-bit
// long into fixed-width ones ("%ld" -> "%d", "%I64d" -> "%lld").
std::string fixed_width_formats(const std::string& formats);

}  // namespace qbs::msg
