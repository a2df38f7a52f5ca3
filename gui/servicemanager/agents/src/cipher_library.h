// The cipher library "qvrcipher", opened by its full path in the directory of the suite's
// own libraries and kept there, or in a directory a test names for one operation.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "qfn/csv1.h"
#include "qvrcipher/qvrcipher.h"
#include "svcagents/agent_object.h"

namespace svcagents {

class CipherLibrary {
 public:
  // The library beside the suite's own libraries when directory is empty; else the one in
  // directory (absolute), closed again when the object goes.
  explicit CipherLibrary(const std::string& directory);
  ~CipherLibrary();
  CipherLibrary(const CipherLibrary&) = delete;
  CipherLibrary& operator=(const CipherLibrary&) = delete;

  bool loaded() const { return encrypt_ != nullptr && decrypt_ != nullptr; }
  // The entry's status; on 0 out holds its result. in must be under 1,024 characters
  // (UTF-16); longer texts give CRY_NO_MEMORY without a call.
  int32_t Encrypt(const std::string& in, std::string* out) const { return Call(encrypt_, in, out); }
  int32_t Decrypt(const std::string& in, std::string* out) const { return Call(decrypt_, in, out); }

 private:
  int32_t Call(QvrCipherEntry entry, const std::string& in, std::string* out) const;
  CSV1_Handle handle_ = nullptr;
  QvrCipherEntry encrypt_ = nullptr;
  QvrCipherEntry decrypt_ = nullptr;
};

// Wipes the named texts when the scope ends: plain secrets of one operation.
class WipeAtExit {
 public:
  explicit WipeAtExit(std::initializer_list<std::string*> texts) : texts_(texts) {}
  ~WipeAtExit() {
    for (std::string* text : texts_) WipeText(text);
  }
  WipeAtExit(const WipeAtExit&) = delete;
  WipeAtExit& operator=(const WipeAtExit&) = delete;

 private:
  std::vector<std::string*> texts_;
};

// An error box of the catalogue's pattern with {0} filled. The text goes to the log as well
// when it is a logged message or the run is a batch run (which, without a window, also
// writes it to standard error).
void ShowErrorBox(const std::string& pattern, const std::string& code, bool logged = false);

// Whether the text fits the library's buffers: under 1,024 UTF-16 characters.
bool FitsCipherBuffer(const std::string& text);

}  // namespace svcagents
