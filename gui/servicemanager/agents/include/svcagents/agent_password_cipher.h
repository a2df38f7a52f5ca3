// The cipher pair of stored passwords over an agent object's password routines, for the
// dialogs that show and store passwords (the monitoring server's dialog 121 and those it
// opens).
#pragma once

#include <string>

#include "svcagents/agent_object.h"
#include "svcbase/password_cipher.h"

namespace svcagents {

class AgentPasswordCipher : public svcbase::PasswordCipher {
 public:
  bool DecryptPassword(std::string& text) override { return carrier_.DecryptPassword(text); }
  bool EncryptPassword(std::string& text) override { return carrier_.EncryptPassword(text); }

 private:
  CAgentObject carrier_;  // the carrier of the password operations; reads nothing
};

}  // namespace svcagents
