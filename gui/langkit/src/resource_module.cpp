/*
 * Finds the library that serves a control block's language and hands the message data in it to
 * ICU. LoadResourceModule tries the block's library name, then the name with the country added,
 * and ends at English from the program itself. RegisterCatalogue then looks up the data in the
 * chosen module and registers it, keeping the library mapped because ICU goes on reading from it.
 * The module handle and the bits in the block's state belong together: they decide whether
 * ReleaseResourceModule has a reference to give back.
 */
#include "resource_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unicode/putil.h>
#include <unicode/udata.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "control_block.h"
#include "name_format.h"
#include "nls_state.h"
#include "qfn/csv1.h"
#include "qfn/path.h"

namespace langkit {

namespace {

// The low ten bits of a language id name the language, the rest its sublanguage: 0x409 and 0x809
// both give 0x009, so British English counts as English too.
constexpr uint16_t kPrimaryLanguageMask = 0x3FF;
constexpr uint16_t kEnglish = 0x409 & kPrimaryLanguageMask;
constexpr char16_t kDefaultLibraryFormat[] = u"nls_%s_%s.dll";
constexpr char kDefaultDataEntry[] = "nlsEntry_dat";
constexpr size_t kMaxBaseName = 255;

bool IsEnglish(const NLSInternalControlTag* block) {
  return (block->langId & kPrimaryLanguageMask) == kEnglish;
}

std::string Narrow(std::u16string_view text) {
  std::string narrow;
  for (char16_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return narrow;
}

std::u16string Widen(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// The program's file name without its directory, from the running image itself.
std::string ProgramBaseName() {
  char path[PATH_MAX];
  // readlink writes no terminator, so the text is taken by its returned length.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return std::string();
  std::string_view image(path, static_cast<size_t>(length));
  size_t slash = image.rfind('/');
  return std::string(slash == std::string_view::npos ? image : image.substr(slash + 1));
}

// The file a language library is loaded from. Only a bare name is taken: the libraries
// come from the product's library directory, never from one a name points into.
std::string LibraryPath(const NLSInternalControlTag* block) {
  std::string name = Narrow(block->libraryFileName);
  // An empty path means "no library" to TryLoad and KeepMapped.
  if (name.empty() || name.find_first_of("/\\") != std::string::npos) return std::string();
  return qfn::ModuleFilePath(name.c_str());
}

// Loads the block's library file; a library the process holds already is shared.
bool TryLoad(NLSInternalControlTag* block) {
  std::string path = LibraryPath(block);
  if (path.empty()) return false;
  bool alreadyLoaded = false;
  // RTLD_NOLOAD only asks whether the library is in the process already. A hit still takes a
  // reference, which is closed at once so that the count stays as it was.
  if (void* loaded = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    alreadyLoaded = true;
    dlclose(loaded);
  }
  CSV1_Handle module = nullptr;
  // On failure the block's module and state are untouched, so the caller can try another name.
  if (CSV1_Load(&module, path.c_str()) != 0) return false;
  block->resourceModule = module;
  // Either bit makes ReleaseResourceModule unload the handle; the two differ in whether this block
  // brought the library into the process.
  block->state |= alreadyLoaded ? kStateHoldsReference : NLS_STATE_LOADED_MODULE;
  return true;
}

// Registered data stays mapped: ICU keeps pointing into it for the rest of the process.
void KeepMapped(const NLSInternalControlTag* block) {
  std::string path = LibraryPath(block);
  if (path.empty()) return;
  // RTLD_NODELETE sticks to a library that is loaded already, so closing this extra handle, and
  // later the block's own, no longer unmaps it.
  if (void* loaded = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(loaded);
}

void* FindCatalogueData(void* module, const char* entry) {
  if (module == nullptr) return nullptr;
  // The program's handle comes from dlopen and not from CSV1_Load, so its symbols are looked up
  // with dlsym.
  if (module == OwnModule()) return dlsym(module, entry);
  void* data = nullptr;
  return CSV1_Entry(module, entry, &data) == 0 ? data : nullptr;
}

// Step back to English from the program itself.
void FallBackToEnglish(NLSInternalControlTag* block, uint32_t* status) {
  *status |= NLS_STATUS_NO_LIBRARY;
  State().savedFailure = ELIBACC;
  // The block must be cleared first, since FillBlock expects a zero-filled one. This also wipes
  // the country form the retry wrote into it. FillBlock's own status is dropped, so the caller
  // sees the missing library alone.
  ClearBlock(block);
  uint32_t ignored = 0;
  FillBlock(block, nullptr, 0, &ignored);
  block->resourceModule = OwnModule();
}

}  // namespace

void* OwnModule() {
  // One handle is kept for the whole process, since the code tells the program from a library by
  // comparing handles with this one.
  static void* const self = dlopen(nullptr, RTLD_NOW);
  return self;
}

void ReleaseResourceModule(NLSInternalControlTag* block) {
  if ((block->state & (NLS_STATE_LOADED_MODULE | kStateHoldsReference)) != 0 &&
      block->resourceModule != nullptr && block->resourceModule != OwnModule())
    CSV1_Unload(block->resourceModule);
  // With the handle null and both bits cleared, a second release does nothing.
  block->resourceModule = nullptr;
  block->state &= ~(NLS_STATE_LOADED_MODULE | kStateHoldsReference);
}

void LoadResourceModule(NLSInternalControlTag* block, uint32_t* status) {
  // A module held from an earlier load is given back before its handle is overwritten.
  ReleaseResourceModule(block);
  if ((block->state & NLS_STATE_PROGRAM_BASE_NAME) && IsEnglish(block)) {
    block->resourceModule = OwnModule();
    return;
  }
  if (TryLoad(block)) return;

  // The language qualified with its country: de becomes de_DE, the package de becomes deDE.
  std::u16string qualified = std::u16string(block->languageCode) + u"_" + block->countryCode;
  qualified.resize(std::min<size_t>(qualified.size(), 7));
  size_t packageLength = std::strlen(block->packageName);
  std::string country = Narrow(block->countryCode);
  // The strict comparison leaves a byte for the terminator, which the copy below includes: "de"
  // and "DE" need five bytes.
  if (packageLength + country.size() < sizeof block->packageName) {
    std::memset(block->languageCode, 0, sizeof block->languageCode);
    std::char_traits<char16_t>::copy(block->languageCode, qualified.data(), qualified.size());
    std::memcpy(block->packageName + packageLength, country.c_str(), country.size() + 1);
    // The library name is built from the languageCode just rewritten, so the fields must be
    // changed before this call.
    if (GetLangLibraryName(block, block->libraryFileName, sizeof block->libraryFileName) == 0 &&
        TryLoad(block))
      return;
  }
  FallBackToEnglish(block, status);
}

void RegisterCatalogue(NLSInternalControlTag* block, void* module, const char* package,
                       uint32_t* status) {
  // The cached bundle goes first, so that none opened before this registration is used after it.
  ReleaseBundleCache();
  const char* entry = block->dataEntryName != nullptr ? block->dataEntryName : kDefaultDataEntry;
  void* data = FindCatalogueData(module, entry);
  if (data == nullptr) {
    *status |= NLS_STATUS_NO_DATA_SYMBOL;
    State().savedFailure = ENOENT;
    // The catalogue is then looked for as files of the product's own nls directory.
    u_setDataDirectory(qfn::InstallPath("nls").c_str());
    return;
  }
  // This must come before the data is registered: from then on ICU holds pointers into the
  // library, which would dangle once the block released it.
  if (module != OwnModule()) KeepMapped(block);
  UErrorCode error = U_ZERO_ERROR;
  // A package registered before keeps its data (ICU answers U_USING_DEFAULT_WARNING).
  udata_setAppData(package, data, &error);
  // ICU's warnings are negative and do not count as failures, so a package registered twice
  // passes.
  if (U_FAILURE(error)) {
    *status |= NLS_STATUS_DATA_REFUSED;
    return;
  }
  block->state |= NLS_STATE_REGISTERED;
}

}  // namespace langkit

using langkit::Narrow;

// Returns 0, or -1 with the buffer untouched. size is in bytes, so 8 holds three characters and
// the terminator. The name is built in a string of its own first, which lets LoadResourceModule
// pass the block's libraryFileName as the buffer.
int GetLangLibraryName(NLSInternalControlTag* block, char16_t* buffer, int32_t size) {
  // The cast keeps the comparison signed; a negative size would otherwise pass as a huge one.
  if (block == nullptr || buffer == nullptr || size < static_cast<int32_t>(sizeof(char16_t)))
    return -1;
  size_t capacity = static_cast<size_t>(size) / sizeof(char16_t);
  std::u16string name;
  if (langkit::IsEnglish(block)) {
    // English is not built from a format: the block's file name is returned as it stands, even
    // when empty.
    name = block->libraryFileName;
  } else {
    std::u16string base = (block->state & NLS_STATE_EXPLICIT_BASE_NAME)
                              ? std::u16string(block->libraryFileName)
                              : langkit::Widen(langkit::ProgramBaseName());
    if (base.empty() || base.size() > langkit::kMaxBaseName) return -1;
    size_t dot = base.rfind(u'.');
    // Only the last extension goes: "a.b.exe" becomes "a.b", which gives "nls_a.b_de.dll" for
    // German.
    if (dot != std::u16string::npos) base.resize(dot);
    std::u16string_view format = block->libraryNameFormat != nullptr
                                     ? std::u16string_view(block->libraryNameFormat)
                                     : std::u16string_view(langkit::kDefaultLibraryFormat);
    if (!langkit::FormatName<char16_t>(format, {base, block->languageCode}, &name)) return -1;
  }
  if (name.size() >= capacity) return -1;
  std::char_traits<char16_t>::move(buffer, name.c_str(), name.size() + 1);
  return 0;
}
