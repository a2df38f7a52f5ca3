#include <cerrno>
#include <cstring>

#include "files/trace.h"
#include "isam/database_files.h"
#include "isam/descriptors.h"
#include "isam/format.h"
#include "isam/state.h"
#include "qfn/bytes.h"

namespace qbsfiles::isam {

namespace {

bool WriteAll(cb_file* file, const void* data, uint32_t size) {
  return qbsfiles::write(file, data, size) == static_cast<int>(size);
}

// Descriptors at offset 8, then the two words at 0. 1, or -1 with the error number set.
int I_init_header(cb_file* file, const char* const* descriptors, uint32_t count, uint32_t total) {
  if (lseek(file, static_cast<int32_t>(kHeaderSize), 0) != static_cast<int32_t>(kHeaderSize)) {
    KF_ERROR("Unable to position file to write fields");
    SetError(7);
    return -1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (!WriteAll(file, descriptors[i], static_cast<uint32_t>(std::strlen(descriptors[i]) + 1))) {
      KF_ERROR("Unable to write field name %d", static_cast<int>(i + 1));
      SetError(7);
      return -1;
    }
  }
  if (lseek(file, 0, 0) != 0) {
    KF_ERROR("Unable to position to beginning of file");
    SetError(7);
    return -1;
  }
  uint8_t word[4];
  qfn::StoreLE32(word, total);
  if (!WriteAll(file, word, 4)) {
    KF_ERROR("Unable to write lengths");
    SetError(7);
    return -1;
  }
  qfn::StoreLE32(word, count);
  if (!WriteAll(file, word, 4)) {
    KF_ERROR("Unable to write fields");
    SetError(7);
    return -1;
  }
  if (sync(file) != 1) {
    SetError(7);
    return -1;
  }
  return 1;
}

int HeaderFailure(int error) {
  KF_ERROR("Unable to read database header");
  SetError(error);
  return -1;
}

}  // namespace

int I_dfcreate(const std::string& data_name, const char* const* descriptors) {
  uint32_t count = 0;
  uint64_t total = 0;
  for (; descriptors != nullptr && descriptors[count] != nullptr; ++count)
    total += std::strlen(descriptors[count]) + 1;
  // Empty descriptors still count their NUL: a list of empty strings has only NULs.
  uint64_t text = total - count;
  if (count == 0 || text == 0 || total > kMaxFileOffset) {
    KF_ERROR("Field Error: field count = %d, total string length = %d", static_cast<int>(count),
             static_cast<int>(text));
    SetError(18);
    return -1;
  }
  cb_file* made = creat(data_name.c_str(), kPermitReadWrite);
  if (made == nullptr) {
    KF_ERROR("Unable to create %s", data_name.c_str());
    SetError(7);
    return -1;
  }
  close(made);
  DataFile file(open(data_name.c_str(), kOpenBinaryReadWrite));
  int result = -1;
  if (file == nullptr) {
    KF_ERROR("Error opening %s", data_name.c_str());
    SetError(7);
  } else {
    result = I_init_header(file.get(), descriptors, count, static_cast<uint32_t>(total));
  }
  file.reset();
  if (result != 1) qbsfiles::unlink(data_name.c_str());
  return result;
}

int I_dfopen(isam_db* db) {
  const bool read_write = db->mode == kModeReadWrite;
  db->data_file.reset(
      open(db->data_name.c_str(), read_write ? kOpenBinaryReadWrite : kOpenBinaryReadOnly));
  if (db->data_file == nullptr) {
    if (errno == EWOULDBLOCK) {
      KF_ERROR("Unable to obtain file lock for %s", db->data_name.c_str());
      SetError(3);
    } else {
      KF_ERROR("Unable to open data file %s", db->data_name.c_str());
      SetError(10);
    }
    return -1;
  }
  cb_file* file = db->data_file.get();
  uint8_t words[kHeaderSize];
  if (read(file, words, kHeaderSize) != static_cast<int>(kHeaderSize)) return HeaderFailure(7);
  const uint32_t names_length = qfn::LoadLE32(words + kHeaderNamesLength);
  const uint32_t field_count = qfn::LoadLE32(words + kHeaderFieldCount);
  if (!HeaderWordsFit(names_length, field_count, file_size(file))) return HeaderFailure(7);
  db->names.assign(names_length, '\0');
  if (read(file, db->names.data(), names_length) != static_cast<int>(names_length))
    return HeaderFailure(7);
  auto descriptors = SplitDescriptors(db->names, field_count);
  if (!descriptors) return HeaderFailure(7);
  RecordLayout layout = DeriveLayout(*descriptors);
  db->field_count = field_count;
  db->descriptors = std::move(*descriptors);
  db->descriptors.push_back(nullptr);
  db->field_values.assign(field_count + 1, nullptr);
  db->types = std::move(layout.types);
  db->lengths = std::move(layout.lengths);
  db->minimum_record_length = layout.minimum_record_length;
  db->fixed_length = layout.fixed_length;
  db->data_start = static_cast<uint32_t>(kHeaderSize + names_length);
  return 1;
}

int I_dfclose(isam_db* db) {
  ProcessState* process = StateIfMade();
  const bool started = Started();
  if (started) process->global_lock.lock();
  int result = 1;
  if (db->data_file != nullptr) {
    // Closing the descriptor gives back its writer lock.
    if (close(db->data_file.release()) != 0) {
      SetError(7);
      result = -1;
    }
  }
  db->field_values.clear();
  db->names.clear();
  db->types.clear();
  db->lengths.clear();
  db->descriptors.clear();
  db->field_count = 0;
  db->record_buffer.clear();
  db->data_start = 0;
  db->minimum_record_length = kNewMinimumRecordLength;
  if (started) process->global_lock.unlock();
  return result;
}

}  // namespace qbsfiles::isam
