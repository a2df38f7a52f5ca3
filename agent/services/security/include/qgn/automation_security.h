// Request and command authorization: before a take-action command runs, the user and the
// command go to the installation's validation exit; before a demand request is accepted,
// the user, the table and the request's filter conditions go to its request exit. The
// user comes from client keys in the instructions ("IK1(" user, "IK2(" password,
// "EGG1(" key type) or from the framework. Without configured exits everything runs.
#pragma once

#include <cstdint>
#include <string>

#include "qgn/agent_services.h"

// Exit flags: bits only ever set.
inline constexpr uint32_t kValidationExit = 0x1;  // commands
inline constexpr uint32_t kRequestExit = 0x2;
inline constexpr uint32_t kDataRowExit = 0x4;

// Asks the base services which exits are configured and records them.
void CheckForExits();
// The recorded exit flags (after a fresh CheckForExits) masked.
uint32_t IsExitEnabled(uint32_t mask);

// The client keys of an instruction text.
struct ClientKeys {
  std::string user;
  std::string password;
  std::string keyType;
  bool any = false;  // one of the three keywords is present
};
// 0 with the keys; 2 when the text has none of the keywords; 1 when a present option
// cannot be read (no ")", or longer than its buffer: 49 characters for user and
// password, 4 for the key type).
int ParseClientKeys(const char* instructions, ClientKeys* keys);

// Decodes a key in place: the cipher service's tagged text, deciphered under the key
// file. 0, or non-zero when the value is not such a text or cannot be deciphered.
int DecodeKeys(char* value, int size, int keyType);

// The attribute of a filter condition's SQL data type: 1 integer, 0 string.
int SQL1ToSEC1Type(int32_t sqlType);

class AutomationSecurity : public RequestSecurity {
 public:
  static constexpr int kSetupFailed = 64;

  AutomationSecurity(vexo* request, const char* user, const char* password, const int* keyType);

  int AuthorizeCommand(const char* command, const char* user, const char* password,
                       const int* keyType, char* row, int rowLength) override;
  int AuthorizeRequest(vexo* request);
  // The user and password, decoded; 0 when both fit their buffers, 1 otherwise.
  int GetSecurityKeys(char* user, size_t userSize, char* password, size_t passwordSize);

  int Status() const { return status_; }
  const char* User() const { return user_; }
  bool Encoded() const { return encoded_ != 0; }

 private:
  int InitializeSecurityKeys(const char* user, const char* password, const int* keyType);
  int CheckForClientKeys();
  int CheckForOverrides(const char* user, const char* password, const int* keyType);

  vexo* request_;
  char user_[50] = {};
  char password_[50] = {};
  int32_t keyType_ = 0;
  int32_t encoded_ = 0;
  int32_t status_ = 0;
};

// The request check of the framework: *result 0 when the request may run; a new object
// (for the request to keep) when none was given and the request exit is configured.
RequestSecurity* CheckRequestSecurity(RequestSecurity* existing, vexo* request, int* result);
