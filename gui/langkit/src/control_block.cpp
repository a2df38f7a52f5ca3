/*
 * Creates, switches and releases the block that holds the current language's settings, of which
 * State() points to one at a time. InitThreadNLS allocates the block, makes it current, lets
 * FillBlock set its names from the options, and then loads and registers the language's resources.
 * RestoreNLSHandle makes a kept block current again and frees the one it replaces. Failures gather
 * as bits in a status word. Release goes through nls::CleanNLS, which drops the cached bundle,
 * clears the block's contents and unmaps its pages.
 */
#include "control_block.h"

#include <sys/mman.h>
#include <unicode/uloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "globalc/win32_locale.h"
#include "name_format.h"
#include "nls_state.h"
#include "resource_module.h"

namespace langkit {

namespace {

constexpr uint16_t kEnglishUS = 0x409;
constexpr char kDefaultBundleFormat[] = "nls_%s";

size_t BlockSize() {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages: with 4096-byte pages, 5000 bytes become (5000 + 4095) / 4096 = 2
  // pages, or 8192. FreeBlock computes the same size, so both calls cover the same range.
  return (sizeof(NLSInternalControlTag) + page - 1) / page * page;
}

// Whole pages, zero-filled and page-aligned.
NLSInternalControlTag* AllocateBlock() {
  // FillBlock can return early, and ClearBlock then relies on the zeroed pages: pointers never set
  // are null, which delete[] ignores.
  void* pages =
      mmap(nullptr, BlockSize(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages == MAP_FAILED ? nullptr : static_cast<NLSInternalControlTag*>(pages);
}

void FreeBlock(NLSInternalControlTag* block) { munmap(block, BlockSize()); }

template <typename Char>
Char* Duplicate(const Char* text) {
  size_t length = std::char_traits<Char>::length(text);
  Char* copy = new Char[length + 1];
  // The extra character is the terminator. The copy belongs to the block, and ClearBlock frees it
  // with delete[].
  std::char_traits<Char>::copy(copy, text, length + 1);
  return copy;
}

// The first two characters of an ISO name, as the block's wide field holds them.
void CopyCode(const char* code, char16_t (&field)[8]) {
  std::memset(field, 0, sizeof field);
  for (size_t i = 0; i < 2 && code[i] != '\0'; ++i) field[i] = static_cast<char16_t>(code[i]);
}

}  // namespace

NLSState& State() {
  static NLSState* state = new NLSState;  // kept to process end
  return *state;
}

std::string LocaleNameOfLanguage(uint16_t langId) {
  char name[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode error = U_ZERO_ERROR;
  // One place less than the buffer is offered, so the zeroed last character always ends the name.
  int32_t length = uloc_getLocaleForLCID(langId, name, sizeof name - 1, &error);
  if (U_FAILURE(error) || length <= 0) return std::string();
  return std::string(name, static_cast<size_t>(length));
}

bool FillBlock(NLSInternalControlTag* block, const NLSInitOptions* options, uint32_t flags,
               uint32_t* status) {
  block->state = 0;
  block->initFlags = flags;
  // The thread's locale wins over a language in the options, and a language of 0 counts as not
  // given and becomes US English.
  if (flags & NLS_INIT_THREAD_LOCALE)
    block->langId = static_cast<uint16_t>(GetThreadLocale());
  else if (options != nullptr && options->langId != 0)
    block->langId = options->langId;
  else
    block->langId = kEnglishUS;

  std::string locale = LocaleNameOfLanguage(block->langId);
  char language[ULOC_LANG_CAPACITY] = {};
  char country[ULOC_COUNTRY_CAPACITY] = {};
  UErrorCode error = U_ZERO_ERROR;
  if (!locale.empty()) {
    uloc_getLanguage(locale.c_str(), language, sizeof language - 1, &error);
    uloc_getCountry(locale.c_str(), country, sizeof country - 1, &error);
  }
  // Both parts are needed: 0x409 gives \"en_US\" and so \"en\" and \"US\", but a locale name
  // without a country is refused.
  if (locale.empty() || U_FAILURE(error) || language[0] == '\0' || country[0] == '\0') {
    *status |= NLS_STATUS_NO_ISO_NAME;
    return false;
  }
  CopyCode(language, block->languageCode);
  CopyCode(country, block->countryCode);

  if (options != nullptr && options->libraryNameFormat != nullptr)
    block->libraryNameFormat = Duplicate(options->libraryNameFormat);
  if (options != nullptr && options->dataEntryName != nullptr)
    block->dataEntryName = Duplicate(options->dataEntryName);

  std::string code(language, std::min<size_t>(std::strlen(language), 2));
  std::string package = code;
  // The code is passed twice so that a format may use it in two places. Without a format, or with
  // the ignore flag, the package name is the code itself.
  if ((flags & NLS_INIT_IGNORE_PACKAGE_FORMAT) == 0 && options != nullptr &&
      options->packageNameFormat != nullptr &&
      !FormatName<char>(options->packageNameFormat, {code, code}, &package)) {
    *status |= NLS_STATUS_PACKAGE_NAME;
    return false;
  }
  // A name as long as the field is refused too, since the terminator needs a place.
  if (package.size() >= sizeof block->packageName) {
    *status |= NLS_STATUS_PACKAGE_NAME;
    return false;
  }
  std::memcpy(block->packageName, package.c_str(), package.size() + 1);

  const char* bundleFormat = options != nullptr && options->bundleNameFormat != nullptr
                                 ? options->bundleNameFormat
                                 : kDefaultBundleFormat;
  block->bundleNameFormat = Duplicate(bundleFormat);
  // Set only once the copy exists, so that after an earlier return ClearBlock does not free a
  // format the block never got.
  block->state |= NLS_STATE_OWNS_BUNDLE_FORMAT;

  if (options != nullptr && options->libraryBaseName != nullptr) {
    size_t length = std::char_traits<char16_t>::length(options->libraryBaseName);
    if (length >= std::size(block->libraryFileName)) {
      *status |= NLS_STATUS_BUNDLE_FORMAT;
      return false;
    }
    std::char_traits<char16_t>::copy(block->libraryFileName, options->libraryBaseName, length + 1);
    block->state |= NLS_STATE_EXPLICIT_BASE_NAME;
  } else {
    block->state |= NLS_STATE_PROGRAM_BASE_NAME;
  }
  return true;
}

void ClearBlock(NLSInternalControlTag* block) {
  // Open bundles may refer to data in the resource module, so they are closed before it is
  // released. The state bits are read before the memset wipes them.
  ReleaseBundleCache();
  // ICU is shared with the rest of the process (Qt among it): a registration is never
  // cleaned up, so the bit only records that one was made.
  block->state &= ~NLS_STATE_REGISTERED;
  if (block->state & NLS_STATE_OWNS_BUNDLE_FORMAT) delete[] block->bundleNameFormat;
  ReleaseResourceModule(block);
  delete[] block->dataEntryName;
  delete[] block->libraryNameFormat;
  std::memset(block, 0, sizeof *block);
}

}  // namespace langkit

using langkit::State;

extern "C" void InitThreadNLS(const NLSInitOptions* options, uint32_t flags, uint32_t* status) {
  uint32_t bits = 0;
  State().savedFailure = 0;
  NLSInternalControlTag* block = langkit::AllocateBlock();
  if (block == nullptr) {
    if (status != nullptr) *status = NLS_STATUS_NO_BLOCK;
    errno = ENOMEM;
    return;
  }
  // The block becomes current even if filling it fails; the caller learns of that through status
  // and errno, and CleanNLS still releases the block.
  State().current = block;  // a block current before is kept by whoever holds it
  if (langkit::FillBlock(block, options, flags, &bits)) {
    if (GetLangLibraryName(block, block->libraryFileName, sizeof block->libraryFileName) < 0)
      block->libraryFileName[0] = u'\0';  // no name: loading falls back to English
    langkit::LoadResourceModule(block, &bits);
    langkit::RegisterCatalogue(block, block->resourceModule, block->packageName, &bits);
  }
  if (status != nullptr) *status = bits;
  // The two lowest bits alone leave errno at 0; any higher bit passes on the saved failure, which
  // was reset on entry so that an old one can't show up.
  errno = (bits & ~0x003u) != 0 ? State().savedFailure : 0;
}

extern "C" NLSInternalControlTag* GetCurrentNLSHandle() { return State().current; }

extern "C" uintptr_t RestoreNLSHandle(NLSInternalControlTag* block) {
  if (block == nullptr) return 0;
  // The block being replaced is freed here, so pointers to it are dead afterwards. Passing the
  // block that is already current keeps it and only loads again.
  if (State().current != nullptr && State().current != block) nls::CleanNLS(State().current);
  State().current = block;
  uint32_t bits = 0;
  langkit::LoadResourceModule(block, &bits);
  langkit::RegisterCatalogue(block, block->resourceModule, block->packageName, &bits);
  // The block starts on a page boundary, so the low bits of its address are 0 and carry the
  // status: 0x7000 with bits 0x1 returns 0x7001. The caller masks them off to get the pointer
  // back.
  return reinterpret_cast<uintptr_t>(block) | bits;
}

extern "C" void CleanNLS() {
  if (State().current != nullptr) nls::CleanNLS(State().current);
  langkit::ReleaseBundleCache();
}

extern "C" void* GetResourceModuleHandle() {
  return State().current != nullptr ? State().current->resourceModule : nullptr;
}

void nls::CleanNLS(NLSInternalControlTag* block) {
  langkit::ReleaseBundleCache();
  if (block == nullptr) return;
  langkit::ClearBlock(block);
  // The current pointer is compared and cleared before the pages are unmapped, so it is not left
  // pointing at freed memory.
  if (State().current == block) State().current = nullptr;
  langkit::FreeBlock(block);
}

namespace {

// The library's own shutdown releases the block still current.
struct ReleaseAtUnload {
  // State() is never destroyed, so it is still there when this static destructor runs; with no
  // current block only the bundle cache is released.
  ~ReleaseAtUnload() { CleanNLS(); }
} releaseAtUnload;

}  // namespace
