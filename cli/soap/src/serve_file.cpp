#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "qfn/path.h"
#include "qfn/ras1.h"
#include "qfn/xml_text.h"
#include "qsoap/engine_settings.h"
#include "qsoap/http_request.h"
#include "qsoap/hub.h"
#include "qsoap/served_files.h"

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The file below the engine directory, opened only when it is a regular file reached
// without a symbolic link; -1 otherwise.
int OpenServedFile(const std::string& name) {
  Descriptor directory(::open(wsql::EngineDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) return -1;
  // Without waiting, so that a FIFO at the name is no wait on a writer.
  const int fd = qfn::OpenBeneath(directory.get(), name, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads until the piece is full or the file ends; the count, or -1 on a read error.
ssize_t ReadPiece(int fd, char* piece, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::read(fd, piece + filled, size - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(filled);
}

void SendFile(WSQL_HTTPRequest* request, int fd, const std::string& name) {
  RAS1_DECLARE("QOP");
  struct stat status {};
  uint32_t length = 0;
  char modified[64] = "";
  QWB1_header_t header{QWB1_HDR_LASTMODIFIED, 0, modified};
  if (::fstat(fd, &status) == 0) {
    // A file past what a length field holds goes out with its length unknown (chunked).
    length = status.st_size <= 0xFFFFFFFF ? static_cast<uint32_t>(status.st_size) : 0;
    struct tm utc {};
    if (gmtime_r(&status.st_mtime, &utc) != nullptr)
      header.length = static_cast<uint32_t>(
          std::strftime(modified, sizeof modified, "%a, %d %b %Y %H:%M:%S GMT", &utc));
  }
  const uint32_t media = WSQL_getMediaType(name.c_str());
  RAS1_TRACE(RAS1_DETAIL, "Serving file: %s, size=%d, media=%d", name.c_str(),
             static_cast<int>(length), static_cast<int>(media));
  request->writeHeaders(QWB1_STC_OK, media, length, header.length != 0 ? 1 : 0, &header);
  QOP_TextBuffer* buffer = request->textBuffer();
  if (buffer == nullptr || buffer->data() == nullptr) return;
  buffer->reset();
  const uint32_t capacity = buffer->capacity();
  for (;;) {
    const ssize_t got = ReadPiece(fd, buffer->data(), capacity);
    if (got <= 0) break;
    uint32_t count = static_cast<uint32_t>(got);
    if (request->writeClient(buffer->data(), &count) != QWB1_STC_OK) break;
    if (static_cast<uint32_t>(got) < capacity) {
      RAS1_TRACE(RAS1_DETAIL, "finished file: %s Sent %d bytes", name.c_str(),
                 static_cast<int>(got));
      break;
    }
    RAS1_TRACE(RAS1_DETAIL, "file: %s Sent %d bytes", name.c_str(), static_cast<int>(got));
  }
  std::memset(buffer->data(), 0, capacity);  // the storage beyond the text stays zero
  buffer->reset();
}

void SendNotFound(WSQL_HTTPRequest* request, const std::string& name) {
  RAS1_DECLARE("QOP");
  RAS1_TRACE(RAS1_DETAIL, "No such file: %s", name.c_str());
  request->parseQueryString();
  const char* xsl = request->getParameter("xsl");
  // Name and style sheet are the caller's text: escaped where they go.
  if (xsl != nullptr) {
    request->writeHeaders(QWB1_STC_NOTFOUND, WSQL_MEDIA_XML, 0, 0, nullptr);
    request->appendText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    request->appendText("<?xml-stylesheet type=\"text/xsl\" href=\"");
    request->appendText(qfn::XmlEscaped(xsl, qfn::kXmlQuote).c_str());
    request->appendText(
        "\" ?>\n<REQUEST>\n<PARMS>\n<error>Not found</error>\n</PARMS>\n</REQUEST>");
  } else {
    const std::string shown = qfn::XmlEscaped(name, qfn::kXmlQuote | qfn::kXmlApostrophe);
    request->writeHeaders(QWB1_STC_NOTFOUND, WSQL_MEDIA_HTML, 0, 0, nullptr);
    request->appendText("<HTML><HEAD><TITLE>File ");
    request->appendText(shown.c_str());
    request->appendText(" not found</TITLE></HEAD><BODY><H3>File <EM>");
    request->appendText(shown.c_str());
    request->appendText("</EM> not found</H3> </BODY></HTML>");
  }
  request->flushText();
}

}  // namespace

int serveFile(WSQL_HTTPRequest* request, WSQL_Hub* hub) {
  RAS1_DECLARE("QOP");
  std::string path = request->getPathInfo();
  for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  RAS1_TRACE(RAS1_DETAIL, "Serving file with path info = %s", path.c_str());

  std::string name = wsql::DefaultFile();
  const std::string service = hub != nullptr ? hub->getServicePath() : "";
  const size_t at = service.empty() ? std::string::npos : path.find(service);
  if (at != std::string::npos) {
    const size_t slash = path.find('/', at + service.size());
    if (slash != std::string::npos) name = path.substr(slash);
  }
  if (!name.empty() && name.front() == '/') name.erase(0, 1);
  if (name == "qopxhubs.xml") name = wsql::HubFile();
  if ((!name.empty() && name.front() == '.') || name.find("..") != std::string::npos) {
    request->writeErrorPage(QWB1_STC_BADREQUEST, "Illegal filename specified", 0);
    return 0;
  }
  if (name.empty()) name = "default.htm";

  Descriptor file(OpenServedFile(name));
  if (file.get() >= 0)
    SendFile(request, file.get(), name);
  else
    SendNotFound(request, name);
  return 0;
}
