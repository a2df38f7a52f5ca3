/*
 * Turns the stored password of a source into clear text once, in the constructor, and wipes that
 * text in the destructor. A null or empty password leaves the object not present but ok, so a
 * caller asks both present() and ok() before it uses the text.
 */
#include "password_in_clear.h"

#include <string.h>

#include "qbscore/cry.h"
#include "xdpudp/model.h"

namespace qavengine::odbc {
namespace {

bool LooksLikeCipherTag(const char* text) { return text[0] == '{' && strchr(text, '}') != nullptr; }

}  // namespace

PasswordInClear::PasswordInClear(const SourceEntry* source) {
  if (source == nullptr || source->Password == nullptr || source->Password[0] == '\0') return;
  present_ = true;
  const char* stored = source->Password;
  if (source->EncryptedPassword == 0 && !LooksLikeCipherTag(stored)) {
    text_.assign(stored);
    return;
  }
  unsigned char* plain = nullptr;
  uint32_t length = 0;
  int32_t rc = CRY_Decrypt(stored, static_cast<uint32_t>(strlen(stored)), &plain, &length);
  // A clear password such as "{abc}1" looks like a tag; when deciphering it fails, it is used as
  // it stands and ok_ stays true.
  if (rc != CRY_OK || plain == nullptr) {
    // A password marked enciphered that does not decipher is not sent as it stands.
    ok_ = source->EncryptedPassword == 0;
    if (ok_) text_.assign(stored);
    if (plain != nullptr) CRY_Free(plain);
    return;
  }
  text_.assign(reinterpret_cast<const char*>(plain), length);
  // Wiped before it is freed, or the clear text would stay in released memory.
  explicit_bzero(plain, length);
  CRY_Free(plain);
}

PasswordInClear::~PasswordInClear() {
  if (!text_.empty()) explicit_bzero(text_.data(), text_.size());
}

}  // namespace qavengine::odbc
