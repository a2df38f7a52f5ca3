#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "cpci_client/cpci.h"
#include "qfn/path.h"
#include "trackfeed/vlx_client.h"
#include "trackfeed_trace.h"

namespace vlx_client {

namespace {

// Cuts one line into its fields as the characters come, so that a line of any length
// stays one row and holds no more than the widths. Each field but the last ends at the next
// ";"; where no ";" follows, the fields left are empty and the rest of the line is the
// last field, from which carriage returns are dropped.
class LineCutter {
 public:
  explicit LineCutter(const std::vector<int>& widths) : widths_(widths), fields_(widths.size()) {}

  void add(char c) {
    const size_t last = fields_.size() - 1;
    if (c == ';') {
      semicolon_ = true;
      if (field_ < last) {
        fields_[field_] = pending_.substr(0, static_cast<size_t>(widths_[field_]));
        ++field_;
        pending_.clear();
        kept_ = 0;
        return;
      }
    }
    // What is held may become this field or the last one: enough for either.
    if (static_cast<int>(pending_.size()) >= widths_[field_] && kept_ >= widths_[last]) return;
    pending_ += c;
    if (c != '\r') ++kept_;
  }
  bool empty() const { return field_ == 0 && pending_.empty() && !semicolon_; }
  // The fields, when the line had a ";"; then starts the next line.
  bool take(std::vector<std::string>* values) {
    bool row = semicolon_;
    if (row) {
      std::string rest;
      for (char c : pending_)
        if (c != '\r') rest += c;
      fields_.back() = rest.substr(0, static_cast<size_t>(widths_.back()));
      *values = fields_;
    }
    for (std::string& f : fields_) f.clear();
    pending_.clear();
    kept_ = 0;
    field_ = 0;
    semicolon_ = false;
    return row;
  }

 private:
  const std::vector<int>& widths_;
  std::vector<std::string> fields_;
  std::string pending_;  // the text since the last ";" that ended a field
  int kept_ = 0;         // its characters that are no carriage return
  size_t field_ = 0;
  bool semicolon_ = false;
};

int RowError(int group_code) {
  switch (group_code) {
    case kEpochAll:
      return kRcEpochAllRow;
    case kEpoch:
      return kRcEpoch;
    default:
      return kRcPacketReferences;
  }
}

const char* RowErrorTrace(int group_code) {
  switch (group_code) {
    case kEpochAll:
      return "Error setting attribute Epoch_All values";
    case kEpoch:
      return "Error setting Epoch attribute values";
    default:
      return "Error setting Pkt_Refs attribute values";
  }
}

bool SendRow(const char* id, const std::vector<std::string>& values) {
  std::vector<const char*> texts;
  for (const std::string& v : values) texts.push_back(v.c_str());
  return cp_SetAttributeValues(texts.data(), static_cast<int>(texts.size()), id) == 0;
}

// The cache file below the cache home, opened without following a link on the way and only
// when it is a regular file; -1 with errno otherwise.
int OpenCache(const std::string& cache_home, const std::string& name) {
  int home = ::open(cache_home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home < 0) return -1;
  int fd = qfn::OpenBeneath(home, name, O_RDONLY | O_NONBLOCK);
  int error = errno;
  ::close(home);
  if (fd < 0) {
    errno = error;
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace

const std::vector<int>& FieldWidths(int group_code) {
  static const std::vector<int> epoch_all = {256, 256, 12, 12, 5, 5, 5, 50, 50, 50, 128, 1};
  static const std::vector<int> epoch = {256, 256, 12, 5, 5, 5, 50, 50, 50};
  static const std::vector<int> packets = {1023, 1023, 5, 32, 256, 12, 64, 50, 50, 50, 1023, 256};
  switch (group_code) {
    case kEpochAll:
      return epoch_all;
    case kEpoch:
      return epoch;
    default:
      return packets;
  }
}

int RowsFromCache(std::FILE* cache, const std::vector<int>& widths, int group_code,
                  const RowSink& add_row, bool* read_error) {
  VLX_TRACE_BLOCK();
  int rc = 0;
  LineCutter cutter(widths);
  std::vector<std::string> values;
  auto end_line = [&] {
    if (!cutter.take(&values)) return;
    if (group_code == kPacketReferences) values.push_back("1");
    if (!add_row(values)) {
      VLX_TRACE(RAS1_ERROR, "%s", RowErrorTrace(group_code));
      if (rc == 0) rc = RowError(group_code);
    }
  };
  std::vector<char> buffer(65536);
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), cache)) > 0) {
    for (size_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n')
        end_line();
      else
        cutter.add(buffer[i]);
    }
  }
  if (!cutter.empty()) end_line();
  *read_error = std::ferror(cache) != 0;
  return rc;
}

int setValsFromCache(const char* id, const std::string& cache_home, const std::string& name,
                     const std::vector<int>& widths, int group_code, bool status_one,
                     bool* file_read) {
  VLX_TRACE_BLOCK();
  *file_read = false;
  const std::string path = cache_home + name;
  if (status_one) {
    std::vector<std::string> values(11);
    values.push_back("2");
    if (SendRow(id, values)) return 0;
    VLX_TRACE(RAS1_ERROR, "Error setting attribute Epoch_All values");
    return kRcEpochAllRow;
  }
  int fd = OpenCache(cache_home, name);
  if (fd < 0) {
    if (group_code == kPacketReferences) {
      VLX_TRACE(RAS1_DETAIL, "Cache %s not found", path.c_str());
      std::vector<std::string> values(12);
      values.push_back("2");
      return SendRow(id, values) ? 0 : kRcPacketReferences;
    }
    VLX_TRACE(RAS1_ERROR, "Cache %s not found", path.c_str());
    return kRcNoCache;
  }
  std::FILE* cache = fdopen(fd, "rb");
  if (!cache) {
    ::close(fd);
    VLX_TRACE(RAS1_ERROR, "Cache %s not found", path.c_str());
    return group_code == kPacketReferences ? kRcPacketReferences : kRcNoCache;
  }
  *file_read = true;
  VLX_TRACE(RAS1_DETAIL, "Parsing cache %s", path.c_str());
  bool read_error = false;
  int rc = RowsFromCache(
      cache, widths, group_code,
      [&](const std::vector<std::string>& values) { return SendRow(id, values); }, &read_error);
  if (read_error)
    VLX_TRACE(RAS1_ERROR, "I/O error while feof(%s)", path.c_str());
  else
    VLX_TRACE(RAS1_DETAIL, "Cache file was read successfully");
  std::fclose(cache);
  return rc;
}

}  // namespace vlx_client
