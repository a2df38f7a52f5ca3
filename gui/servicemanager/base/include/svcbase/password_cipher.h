// The cipher pair of stored passwords, as the dialogs that show and store them use it:
// the agent object deciphers and enciphers through the installer tools' cipher library.
#pragma once

#include <string>

namespace svcbase {

class PasswordCipher {
 public:
  virtual ~PasswordCipher() = default;

  // Both change the text in place; false when they cannot (the text is then not to be
  // used), having told the user themselves.
  virtual bool DecryptPassword(std::string& text) = 0;
  virtual bool EncryptPassword(std::string& text) = 0;
};

}  // namespace svcbase
