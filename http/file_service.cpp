// The file service "lib": sends files below the home directory, typed by their extension.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "qfn/path.h"
#include "server_block.h"
#include "status_table.h"

namespace qwb {
namespace {

struct Builtin {
  const char* extension;
  uint32_t media;
};

const Builtin kBuiltinFileTypes[] = {
    {"jnlp", 242}, {"swf", 243},  {"tab", 44},   {"ser", 44},  {"zip", 61},  {"jar", 245},
    {"gz", 44},    {"tgz", 44},   {"exe", 44},   {"hhc", 44},  {"hhk", 44},  {"hhs", 44},
    {"hhc", 44},   {"class", 44}, {"js", 44},    {"llrser", 44}, {"cab", 44}, {"ior", 44},
    {"properties", 44}, {"csv", 247}, {"doc", 248}, {"pdf", 60}, {"tar", 249}, {"au", 226},
    {"wav", 244},  {"css", 16},   {"xml", 17},   {"bmp", 246}, {"png", 219}, {"gif", 210},
    {"jpg", 209},  {"jpeg", 209}, {"tiff", 213}, {"hs", 2},    {"log", 2},   {"trc", 2},
    {"jhm", 2},    {"txt", 2},    {"ivl", 2},    {"text", 2},  {"html", 6},  {"htm", 6},
    {"", 44},
};

// Room for one read of a file; on the stack of the thread that serves it.
constexpr size_t kReadBlock = 16384;

struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
};

// The home directory, opened once and kept; every file is opened beneath it. Until the
// directory can be opened, each request tries again.
int HomeDirectory(ServerBlock* block) {
  int fd = block->home_fd.load(std::memory_order_acquire);
  if (fd >= 0) return fd;
  int opened = open(block->home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return -1;
  if (block->home_fd.compare_exchange_strong(fd, opened, std::memory_order_acq_rel)) return opened;
  close(opened);  // another thread kept its own first
  return fd;
}

bool HasDotDotSegment(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = FindEither(path, '/', '\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

void AddFileType(ServerBlock* block, uint32_t media, std::string_view token) {
  std::string_view extension = token;
  std::string_view replacement;
  bool replaced = false;
  if (token.size() > 2) {
    size_t equals = token.find('=', 1);
    if (equals != std::string_view::npos && equals < token.size() - 1) {
      extension = token.substr(0, equals);
      replacement = token.substr(equals + 1);
      replaced = true;
    }
  }
  const MediaSubtype* row = MediaRow(media);
  auto* type = new (std::nothrow) FileType{};
  if (type == nullptr) return;
  type->media = media;
  type->type = row ? row->type : 0;
  type->extension = std::string(extension);
  type->suffix = extension.empty() ? std::string() : "." + std::string(replaced ? replacement : extension);
  FileType** link = &block->file_types;
  while (*link && !SameText((*link)->extension, type->extension)) link = &(*link)->next;
  if (*link) {
    type->next = (*link)->next;
    delete *link;
  }
  *link = type;
}

void AddBuiltinFileTypes(ServerBlock* block) {
  for (const Builtin& row : kBuiltinFileTypes) AddFileType(block, row.media, row.extension);
}

QWB1_stc_t FileServer(QWB1_session_t* record) {
  RAS1_DECLARE("QWB");
  ServerBlock* block = Server();
  std::string_view path(record->path, record->path_length);
  if (path.empty()) return QWB_QUIET_CODE(QWB1_STC_NOTFOUND);
  size_t dot = path.rfind('.');
  std::string_view name = path, extension;
  if (dot != std::string_view::npos && dot > 0) {
    if (dot == path.size() - 1) return QWB_QUIET_CODE(QWB1_STC_NOTFOUND);
    name = path.substr(0, dot);
    extension = path.substr(dot + 1);
  }
  const FileType* type = nullptr;
  for (const FileType* each = block->file_types; each; each = each->next)
    if (each->extension.size() == extension.size() && SameText(each->extension, extension)) {
      type = each;
      break;
    }
  if (type == nullptr) return QWB_QUIET_CODE(QWB1_STC_FORBIDDEN);
  if (HasDotDotSegment(path)) return QWB_QUIET_CODE(QWB1_STC_FORBIDDEN);
  if (name.size() + type->suffix.size() >= 259 ||
      block->home.size() + 1 + name.size() + type->suffix.size() >= 260)
    return QWB_QUIET_CODE(QWB1_STC_REQUESTURLTOOLONG);  // the client's path is what is too long
  std::string relative = qfn::NativePath(std::string(name) + type->suffix);
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_INPUT)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Opening %.*s as %.*s%s\n", static_cast<int>(path.size()), path.data(),
                static_cast<int>(name.size()), name.data(), type->suffix.c_str());
  // Only what really lies under the home directory is served: no symbolic link on the way.
  int home = HomeDirectory(block);
  if (home < 0) return QWB_QUIET_CODE(QWB1_STC_NOTFOUND);
  OpenFile file;
  file.fd = qfn::OpenBeneath(home, relative, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (file.fd < 0) {
    // A symbolic link (ELOOP) or a way out (EXDEV) is refused; anything else is not there.
    QWB1_stc_t refusal = errno == ELOOP || errno == EXDEV ? QWB1_STC_FORBIDDEN : QWB1_STC_NOTFOUND;
    return QWB_QUIET_CODE(refusal);
  }
  struct stat info {};
  if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
    return QWB_QUIET_CODE(QWB1_STC_NOTFOUND);
  bool text = type->type == kTextType;
  char modified[40];
  GenerateUTS(modified, sizeof modified, info.st_mtime);
  QWB1_header_t header{QWB1_HDR_LASTMODIFIED, static_cast<uint32_t>(strlen(modified)), modified};
  QWB1_stc_t status = QWB1_Response(record, QWB1_STC_OK, 1, &header);
  if (status != QWB1_STC_OK) return status;
  // Lengths are 64 bits: a file past 4 GiB is announced with its whole size.
  uint64_t size = text ? 0 : static_cast<uint64_t>(info.st_size);
  status = QWB0_Entity(&RequestOf(record)->message, type->media, size);
  if (status != QWB1_STC_OK || record->method != QWB1_METHOD_GET) return status;
  std::vector<char> buffer(kReadBlock);
  for (off_t offset = 0;;) {
    // The announced length is all that is sent: no read to find the end after it.
    size_t want = buffer.size();
    if (!text && static_cast<uint64_t>(offset) + want > size)
      want = static_cast<size_t>(size - offset);
    if (want == 0) break;
    ssize_t count = pread(file.fd, buffer.data(), want, offset);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    offset += count;
    status = text ? QWB1_Printf(record, "%.*s", static_cast<int>(count), buffer.data())
                  : QWB1_Put(record, buffer.data(), static_cast<uint32_t>(count));
    if (status != QWB1_STC_OK) break;
  }
  return QWB1_STC_OK;
}

}  // namespace qwb
