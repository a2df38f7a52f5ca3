// A file of the engine directory that a request reads or writes (the export request's
// files). Every name is resolved below the engine directory; a written file appears
// whole, owner-only, when it is closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class QOP_TextBuffer;
class WSQL_HTTPRequest;

inline constexpr int WSQL_FILE_READ = 1;
inline constexpr int WSQL_FILE_WRITE = 2;

class WSQL_File {
 public:
  WSQL_File(const char* name, int mode);
  virtual ~WSQL_File();
  WSQL_File(const WSQL_File&) = delete;
  WSQL_File& operator=(const WSQL_File&) = delete;

  // 0; 5 when the file cannot be opened (recorded on the request when one is given as
  // the client fault "Unable to open file."); 6 for an unknown mode.
  int open(WSQL_HTTPRequest* request);
  // 0, 5 at the end of the file, 8 on a read error; *length is set to the count read.
  int read(char* buffer, uint32_t* length, WSQL_HTTPRequest* request);
  // The whole file into a new text buffer (*text, the caller's); the last read's status
  // (5 after a complete read), or 7 without storage.
  int read(QOP_TextBuffer** text, WSQL_HTTPRequest* request);
  // One line of at most size - 1 characters; statuses as read.
  int readRecord(char* buffer, int size);
  // 0, or 8 when not all bytes were written (the server fault "Error writing to file.").
  int write(const char* bytes, uint32_t length, WSQL_HTTPRequest* request);
  // Ends the file; a written one replaces the file of its name only now.
  void close();
  // The size of the file plus one (room for a NUL), or 0 when it cannot be read.
  uint32_t getFileSize();
  // The full path below the engine directory; 0, or 5 for a name that leads elsewhere.
  int buildPath();
  const std::string& fullPath() const { return fullPath_; }
  uint32_t bytesWritten() const { return written_; }

 private:
  struct Closer {
    void operator()(FILE* file) const;
  };

  int mode_;
  uint32_t written_ = 0;
  std::string name_;
  std::string fullPath_;
  bool built_ = false;
  std::unique_ptr<FILE, Closer> file_;
  std::string temporary_;  // the written file until close
};
