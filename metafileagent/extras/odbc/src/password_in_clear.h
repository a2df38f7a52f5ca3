// A source's password in clear for the moment of a logon: a cipher tag deciphered, a
// clear one copied; the text is wiped when the object goes.
#pragma once

#include <string>

struct SourceEntry;

namespace qavengine::odbc {

class PasswordInClear {
 public:
  explicit PasswordInClear(const SourceEntry* source);
  ~PasswordInClear();
  PasswordInClear(const PasswordInClear&) = delete;
  PasswordInClear& operator=(const PasswordInClear&) = delete;

  bool present() const { return present_; }
  // False when a cipher tag could not be deciphered.
  bool ok() const { return ok_; }
  const char* c_str() const { return text_.c_str(); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  bool present_ = false;
  bool ok_ = true;
};

}  // namespace qavengine::odbc
