// The per-request security object, the exit flags and the key-parameter block of the
// request exit.
#include "qgn/automation_security.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <vector>

#include "qbscore/cry.h"
#include "qbscore/sec1.h"
#include "qfn/bytes.h"
#include "qfn/fixed_field.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qgn/oplog.h"

namespace {

std::atomic<uint32_t> g_exitFlags{0};

// The value of an integer condition: 1, 2 or 4 bytes as they are, 8 bytes held to the
// 32-bit range of the key parameter.
int32_t IntegerValue(const void* value, uint16_t length) {
  const auto* p = static_cast<const uint8_t*>(value);
  switch (length) {
    case 1:
      return static_cast<int8_t>(p[0]);
    case 2: {
      int16_t v;
      memcpy(&v, p, 2);
      return v;
    }
    case 4: {
      int32_t v;
      memcpy(&v, p, 4);
      return v;
    }
    case 8: {
      int64_t v;
      memcpy(&v, p, 8);
      return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
    }
    default:
      return 0;
  }
}

void PrintKeyParms(const std::vector<SEC1_keyparm_t>& keys) {
  RAS1_DECLARE("QGN");
  if ((RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) == 0) return;
  RAS1_Printf(&RAS1__EPB_, __LINE__, "Number of keyparm structures used is %d",
              static_cast<int>(keys.size()));
  for (size_t i = 0; i < keys.size() && i < 30; ++i) {
    const SEC1_keyparm_t& k = keys[i];
    RAS1_Printf(&RAS1__EPB_, __LINE__, "KeyParm[%d]\tkey=%.*s, keylen=%u, attr=%d, valuelen=%u",
                static_cast<int>(i), k.name_length, k.name, static_cast<unsigned>(k.name_length),
                k.type, static_cast<unsigned>(k.text_length));
    if (k.type == 1)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "KeyParm[%d]\tvalue=<%ld>", static_cast<int>(i),
                  static_cast<long>(k.number));
    else
      RAS1_Printf(&RAS1__EPB_, __LINE__, "KeyParm[%d]\tvalue=<%.*s>", static_cast<int>(i),
                  k.text_length, k.text);
  }
}

}  // namespace

void CheckForExits() {
  RAS1_DECLARE("QGN");
  int32_t flags[3] = {0, 0, 0};
  int32_t status = SEC1_QueryInfo(flags);
  if (status != 0) RAS1_TRACE(RAS1_DETAIL, "SEC1_QueryInfo returned status <%d>", status);
  if (flags[1] == 1) {
    g_exitFlags |= kRequestExit;
    RAS1_TRACE(RAS1_DETAIL, "Request Exit Validation is enabled");
  }
  if (flags[0] == 1) {
    g_exitFlags |= kValidationExit;
    RAS1_TRACE(RAS1_DETAIL, "Automation Exit Validation is enabled");
  }
  if (flags[2] == 1) {
    g_exitFlags |= kDataRowExit;
    RAS1_TRACE(RAS1_DETAIL, "Datarow Exit Validation is enabled");
  }
  if (flags[0] != 1 && flags[1] != 1 && flags[2] != 1)
    RAS1_TRACE(RAS1_DETAIL, "No user validation exits configured");
}

uint32_t IsExitEnabled(uint32_t mask) {
  CheckForExits();
  return g_exitFlags.load() & mask;
}

int SQL1ToSEC1Type(int32_t sqlType) {
  RAS1_DECLARE("QGN");
  switch (sqlType) {
    case 2:
    case 480:
    case 484:
    case 496:
    case 500:
    case 1000:
      return 1;
    case 3:
    case 452:
    case 460:
      return 0;
    default:
      RAS1_TRACE(RAS1_DETAIL, "Unhandled case for sql1 type <%d>. Default to SEC1 string type.",
                 sqlType);
      return 0;
  }
}

int DecodeKeys(char* value, int size, int) {
  if (value == nullptr || size < 1) return 1;
  const size_t length = strnlen(value, static_cast<size_t>(size));
  // Only the cipher service's texts under the key file: no key lives in the agent.
  if (length == static_cast<size_t>(size) || strstr(value, ":keyfile:") == nullptr) return 1;
  unsigned char* plain = nullptr;
  uint32_t plainLength = 0;
  int32_t status = CRY_Decrypt(value, static_cast<uint32_t>(length), &plain, &plainLength);
  int result = 1;
  if (status == CRY_OK && plain != nullptr && plainLength < static_cast<uint32_t>(size) &&
      memchr(plain, '\0', plainLength) == nullptr) {
    memcpy(value, plain, plainLength);
    value[plainLength] = '\0';
    result = 0;
  }
  if (plain != nullptr) {
    memset(plain, 0, plainLength);
    CRY_Free(plain);
  }
  return result;
}

AutomationSecurity::AutomationSecurity(vexo* request, const char* user, const char* password,
                                       const int* keyType)
    : request_(request) {
  if (InitializeSecurityKeys(user, password, keyType) == 1) status_ = kSetupFailed;
}

int AutomationSecurity::InitializeSecurityKeys(const char* user, const char* password,
                                               const int* keyType) {
  int result = CheckForClientKeys();
  if (result == 2) CheckForOverrides(user, password, keyType);
  return result;
}

int AutomationSecurity::CheckForClientKeys() {
  RAS1_DECLARE("QGN");
  ClientKeys keys;
  int result =
      ParseClientKeys(request_ != nullptr ? request_->_get_instructions() : nullptr, &keys);
  if (result != 0) return result;
  qfn::CopyToField(user_, keys.user);
  qfn::CopyToField(password_, keys.password);
  if (keys.keyType.empty()) {
    RAS1_TRACE(RAS1_DETAIL, "EGG1TYPE from instruction is empty");
    encoded_ = 0;
  } else {
    keyType_ = atoi(keys.keyType.c_str());
    encoded_ = 1;
  }
  RAS1_TRACE(RAS1_DETAIL, "Using client keys from instructions.");
  return 0;
}

int AutomationSecurity::CheckForOverrides(const char* user, const char* password,
                                          const int* keyType) {
  RAS1_DECLARE("QGN");
  if (user == nullptr) return 0;
  RAS1_TRACE(RAS1_DETAIL, "Overriding user and password values.");
  qfn::CopyToField(user_, user);
  qfn::CopyToField(password_, password != nullptr ? password : "");
  if (keyType != nullptr) {
    keyType_ = *keyType;
    encoded_ = 1;
  } else {
    keyType_ = 0;
    encoded_ = 0;
  }
  return 1;
}

int AutomationSecurity::AuthorizeCommand(const char* command, const char* user,
                                         const char* password, const int* keyType, char* row,
                                         int rowLength) {
  RAS1_DECLARE("QGN");
  if (IsExitEnabled(kValidationExit) == 0) {
    RAS1_TRACE(RAS1_DETAIL, "Automation Exit Validation is NOT enabled");
    return 0;
  }
  if (status_ != 0) {
    RAS1_TRACE(RAS1_ERROR, "Internal error occurred during setup.");
    return 1;
  }
  if (command == nullptr || command[0] == '\0') {
    RAS1_TRACE(RAS1_ERROR, "Input command string is null or empty");
    return 1;
  }
  // The row goes to the exit in the place of its message buffer, which the exit may fill.
  char* rowBuffer = row != nullptr && rowLength >= 1 ? row : nullptr;
  CheckForOverrides(user, password, keyType);
  // With the exit configured even an empty user is the exit's to judge.
  char userId[sizeof user_];
  char secret[sizeof password_];
  qfn::CopyToField(userId, qfn::FieldText(user_));
  qfn::CopyToField(secret, qfn::FieldText(password_));
  if (encoded_ != 0) {
    if (userId[0] != '\0' && DecodeKeys(userId, sizeof userId, keyType_) != 0) {
      RAS1_TRACE(RAS1_ERROR, "Decoding error occurred for userid.");
      return 1;
    }
    if (secret[0] != '\0' && DecodeKeys(secret, sizeof secret, keyType_) != 0) {
      RAS1_TRACE(RAS1_ERROR, "Decoding error occurred for password.");
      memset(secret, 0, sizeof secret);
      return 1;
    }
  }
  int status = SEC1_Validate(SEC1_COMMAND, 0, userId, secret, nullptr, command, nullptr, nullptr,
                             rowBuffer, rowBuffer != nullptr ? rowLength : 0, nullptr);
  memset(secret, 0, sizeof secret);
  RAS1_TRACE(RAS1_DETAIL, "SEC1_Validate status is %d, user <%s>,command <%s>", status, userId,
             command);
  return status;
}

int AutomationSecurity::GetSecurityKeys(char* user, size_t userSize, char* password,
                                        size_t passwordSize) {
  RAS1_DECLARE("QGN");
  memset(user, 0, userSize);
  memset(password, 0, passwordSize);
  char userId[sizeof user_];
  char secret[sizeof password_];
  qfn::CopyToField(userId, qfn::FieldText(user_));
  qfn::CopyToField(secret, qfn::FieldText(password_));
  if (encoded_ == 1) {
    if (DecodeKeys(userId, sizeof userId, keyType_) != 0) userId[0] = '\0';
    if (DecodeKeys(secret, sizeof secret, keyType_) != 0) secret[0] = '\0';
  }
  int result = 0;
  const size_t userLength = strlen(userId), secretLength = strlen(secret);
  if (userLength < userSize) {
    memcpy(user, userId, userLength + 1);
    RAS1_TRACE(RAS1_DETAIL, "Returning userid <%s>", user);
  } else {
    RAS1_TRACE(RAS1_DETAIL, "Userid, len=%d won't fit in input buffer, len=%d.",
               static_cast<int>(userLength), static_cast<int>(userSize));
    result = 1;
  }
  if (secretLength < passwordSize) {
    memcpy(password, secret, secretLength + 1);
    RAS1_TRACE(RAS1_DETAIL,
               secretLength != 0 ? "Password value has been found." : "Password value not found.");
  } else {
    RAS1_TRACE(RAS1_DETAIL, "Password, len=%d won't fit in input buffer, len=%d.",
               static_cast<int>(secretLength), static_cast<int>(passwordSize));
    result = 1;
  }
  memset(secret, 0, sizeof secret);
  return result;
}

int AutomationSecurity::AuthorizeRequest(vexo* request) {
  RAS1_DECLARE("QGN");
  if (IsExitEnabled(kRequestExit) == 0) {
    RAS1_TRACE(RAS1_DETAIL, "Request Exit Validation is NOT enabled");
    return status_;
  }
  if (status_ != 0) {
    RAS1_TRACE(RAS1_ERROR, "Internal error occurred during setup.");
    return status_;
  }
  std::vector<SEC1_keyparm_t> keys;
  FLT1_FILTERINFO* info = nullptr;
  while (request->GetFilterInfo(&info) != 63 && info != nullptr) {
    if (info->columnName == nullptr || strcmp(info->columnName, "PARMA") == 0) continue;
    SEC1_keyparm_t key{};
    key.name = info->columnName;
    key.name_length = static_cast<int32_t>(strlen(info->columnName));
    key.type = SQL1ToSEC1Type(info->dataType);
    if (key.type == 1)
      key.number = IntegerValue(info->value, info->valueLen);
    else
      key.text = static_cast<const char*>(info->value);
    key.text_length = info->valueLen;
    keys.push_back(key);
  }
  request->ResetFilterIndex();
  RAS1_TRACE(RAS1_DETAIL, "Valid filter count is <%d>", static_cast<int>(keys.size()));
  RAS1_TRACE(RAS1_DETAIL, "Allocating %d bytes for SEC1_Exit_KeyParm block",
             static_cast<int>(4 + 20 * keys.size()));
  char user[50], password[50];
  GetSecurityKeys(user, sizeof user, password, sizeof password);
  PrintKeyParms(keys);
  SEC1_keyparms_t block{static_cast<int32_t>(keys.size()), keys.data()};
  status_ = SEC1_ValidateRequest(user, password, nullptr, request->TableName(), &block, nullptr);
  memset(password, 0, sizeof password);
  if (status_ != 0) {
    char text[256];
    snprintf(text, sizeof text, "Request authorization failed, user<%s>, table<%s>, status %d",
             user, request->TableName(), status_);
    Vexo_insert_log("QGNSEC001", text, "AuthorizeRequest");
  }
  return status_;
}

RequestSecurity* CheckRequestSecurity(RequestSecurity* existing, vexo* request, int* result) {
  RAS1_DECLARE("QGN");
  *result = 0;
  if (request == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Input vexo pointer is NULL, unable to validate request");
    *result = 1;
    return nullptr;
  }
  if (IsExitEnabled(kRequestExit) == 0) return nullptr;
  auto* security = dynamic_cast<AutomationSecurity*>(existing);
  AutomationSecurity* created = nullptr;
  if (security == nullptr) {
    created = new (std::nothrow) AutomationSecurity(request, nullptr, nullptr, nullptr);
    if (created == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "Unable to allocate AutomationSecurity object");
      *result = 1;
      return nullptr;
    }
    security = created;
  }
  *result = security->AuthorizeRequest(request);
  return created;
}
