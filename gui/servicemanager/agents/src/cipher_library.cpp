// The cipher library of stored passwords, loaded for one operation (see cipher_library.h).
#include "cipher_library.h"

#include <string_view>

#include "qbscore/cry.h"
#include "qfn/path.h"
#include "qfn/safety.h"
#include "qfn/utf8.h"
#include "svcagents/agent_object.h"
#include "svcagents/program_text.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svcbase/message_box.h"

namespace svcagents {
namespace {

// The file the module loader makes of "qvrcipher.dll".
constexpr char kLibraryFile[] = "libqvrcipher.so";

template <typename Routine>
Routine Entry(CSV1_Handle handle, const char* name) {
  void* routine = nullptr;
  if (CSV1_Entry(handle, name, &routine) != 0) return nullptr;
  return reinterpret_cast<Routine>(routine);
}

}  // namespace

void ShowErrorBox(const std::string& pattern, const std::string& code, bool logged) {
  std::string text = FillIn(pattern, {code});
  if (logged || svcbase::IsBatchMode()) svcbase::LogWrite(text + "\n");
  svcbase::ShowMessageBox(std::string(), text, svcbase::BoxIcon::kError);
}

bool FitsCipherBuffer(const std::string& text) {
  return qfn::Utf8ToUtf16(text).size() < static_cast<size_t>(kQvrTextChars);
}

CipherLibrary::CipherLibrary(const std::string& directory) {
  if (directory.empty()) {
    // Beside the suite's own libraries: loaded once and kept, as the cipher service it
    // loads in turn is kept.
    struct Entries {
      QvrCipherEntry encrypt = nullptr;
      QvrCipherEntry decrypt = nullptr;
    };
    static const Entries kept = [] {
      Entries entries;
      std::string path;
      entries.encrypt = reinterpret_cast<QvrCipherEntry>(
          qfn::ModuleEntryBesideBaseLibrary(kLibraryFile, "QvrEnCryptW", &path));
      if (entries.encrypt != nullptr)
        entries.decrypt = reinterpret_cast<QvrCipherEntry>(
            qfn::ModuleEntryBesideBaseLibrary(kLibraryFile, "QvrDeCryptW", &path));
      if (entries.decrypt == nullptr)
        svcbase::LogWrite("Unable to load the cipher library " + path + "\n");
      return entries;
    }();
    encrypt_ = kept.encrypt;
    decrypt_ = kept.decrypt;
    return;
  }
  if (directory[0] != '/') return;
  std::string path = directory + "/" + kLibraryFile;
  if (CSV1_Load(&handle_, path.c_str()) != 0) {
    handle_ = nullptr;
    svcbase::LogWrite("Unable to load the cipher library " + path + "\n");
    return;
  }
  encrypt_ = Entry<QvrCipherEntry>(handle_, "QvrEnCryptW");
  decrypt_ = Entry<QvrCipherEntry>(handle_, "QvrDeCryptW");
  if (!loaded()) svcbase::LogWrite("The cipher library lacks an entry: " + path + "\n");
}

CipherLibrary::~CipherLibrary() {
  if (handle_ != nullptr) CSV1_Unload(handle_);
}

int32_t CipherLibrary::Call(QvrCipherEntry entry, const std::string& in, std::string* out) const {
  if (entry == nullptr) return CRY_CANNOT_LOAD_ALGORITHM;
  std::u16string wide = qfn::Utf8ToUtf16(in);
  if (wide.size() >= static_cast<size_t>(kQvrTextChars)) {
    qfn::WipeSecret(&wide);
    return CRY_NO_MEMORY;
  }
  std::u16string result(kQvrTextChars, u'\0');
  int32_t status = entry(wide.c_str(), result.data(), kQvrTextBytes);
  if (status == 0) {
    // The terminator within the buffer, else the last character.
    size_t length = std::u16string_view(result.data(), kQvrTextChars - 1).find(u'\0');
    if (length == std::u16string_view::npos) length = kQvrTextChars - 1;
    result.resize(length);
    *out = qfn::Utf16ToUtf8(result);
  }
  qfn::WipeSecret(&wide);
  qfn::WipeSecret(&result);
  return status;
}

}  // namespace svcagents
