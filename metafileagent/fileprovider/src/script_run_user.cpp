#include "script_run_user.h"

#include <grp.h>
#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "qbscore/cry.h"
#include "qfn/acf1.h"
#include "xdpudp/model.h"

namespace xdpudp {
namespace {

constexpr int kMaxGroups = 1024;

// A password text that is cleared when it goes.
class ClearedText {
 public:
  ClearedText() = default;
  ClearedText(const ClearedText&) = delete;
  ClearedText& operator=(const ClearedText&) = delete;
  ~ClearedText() { explicit_bzero(text_.data(), text_.size()); }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

// The password in clear: a cipher text deciphered, a clear one as it is.
bool ClearPassword(const SourceEntry* source, ClearedText* password) {
  if (source->EncryptedPassword == 0) {
    password->text().assign(source->Password);
    return true;
  }
  unsigned char* plain = nullptr;
  uint32_t length = 0;
  int32_t rc = CRY_Decrypt(source->Password, static_cast<uint32_t>(strlen(source->Password)),
                           &plain, &length);
  if (rc != 0 || plain == nullptr) return false;
  password->text().assign(reinterpret_cast<const char*>(plain), length);
  explicit_bzero(plain, length);
  CRY_Free(plain);
  return true;
}

}  // namespace

ScriptRunUser ResolveScriptRunUser(const SourceEntry* source) {
  ScriptRunUser result;
  if (source->Userid == nullptr || source->Userid[0] == '\0' || source->Password == nullptr)
    return result;
  result.wanted = true;
  const char* name = source->Userid;
  if (geteuid() != 0) {
    result.refusal = "the agent does not run as root";
    return result;
  }
  ClearedText password;
  if (!ClearPassword(source, &password)) {
    result.refusal = "the password cannot be deciphered";
    return result;
  }
  int login = ACF1_Login(name, password.text().c_str());
  if (login != 0) {
    result.refusal = "logon refused with status " + std::to_string(login);
    return result;
  }
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    result.refusal = "no such user";
    return result;
  }
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  if (getgrouplist(name, found->pw_gid, groups.data(), &count) < 0) {
    if (count <= 0 || count > kMaxGroups) {
      result.refusal = "too many groups";
      return result;
    }
    groups.resize(static_cast<size_t>(count));
    if (getgrouplist(name, found->pw_gid, groups.data(), &count) < 0) {
      result.refusal = "groups cannot be read";
      return result;
    }
  }
  groups.resize(static_cast<size_t>(count));
  result.user = qfn::SpawnUser{found->pw_uid, found->pw_gid, std::move(groups)};
  return result;
}

}  // namespace xdpudp
