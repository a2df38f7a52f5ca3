// The framework's one-time set-up: time zone, dump settings, memory pools, code page.
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base_settings.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qgn/containers.h"
#include "qgn/ffdc.h"
#include "qgn/framework.h"
#include "qlctext/nls2.h"
#include "time_zone.h"

namespace {

int32_t g_onlyOnceGate = 0;
int32_t g_setupGate = 0;

std::atomic<int> g_dumpData{0};
std::atomic<int> g_dumpMaxRows{5};
std::atomic<int> g_codePage{0};
std::atomic<int> g_language{0};
std::atomic<MemPool*> g_lockPool{nullptr};
std::atomic<MemPool*> g_timerPool{nullptr};
std::atomic<MemPool*> g_listPool{nullptr};
std::atomic<void (*)()> g_console{nullptr};

// Pool sizes: the records that live in them, in their natural layout.
constexpr unsigned long kLockBlocks = 20;
constexpr unsigned long kTimerBlocks = 20;
constexpr unsigned long kListBlocks = 400;
constexpr size_t kTimerElementSize = 16;  // due time and spec pointer

MemPool* NewPool(unsigned long size, unsigned long count) {
  MemPool* pool = new (std::nothrow) MemPool(size, count);
  if (pool == nullptr) VEXO_THROW(VEXO_STATUS_NO_STORAGE);
  return pool;
}

void DefaultCodePage() {
  RAS1_DECLARE("QGN");
  NLS2_Locale* locale = NLS2_GetThreadLocale();
  if (locale == nullptr) return;
  int codePage = static_cast<int>(locale->codepage);
  int language = static_cast<int>(locale->languageId);
  RAS1_TRACE(RAS1_DETAIL, "*INFO: Default Novem Locale %s", locale->ICU_Locale);
  NLS2_ReleaseLocale(locale);
  if (codePage == 943) {
    RAS1_TRACE(RAS1_DETAIL, "*INFO: Codepage NLS2_CP943 detected, switching to NLS2_CP932");
    codePage = 932;
  }
  g_codePage = codePage;
  g_language = language;
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) {
    char cpName[80] = "";
    char langName[80] = "";
    NLS2_GetCodepageName(static_cast<uint32_t>(codePage), cpName, sizeof cpName);
    NLS2_GetLanguageName(static_cast<uint32_t>(language), langName, sizeof langName);
    RAS1_Printf(&RAS1__EPB_, __LINE__, "*INFO: Codepage %d (%s), language %d (%s)", codePage,
                cpName, language, langName);
  }
}

void Setup(void*) {
  RAS1_FUNCTION("QGN");
  time_t now = time(nullptr);
  qgn_detail::InitTimeZoneLock();
  Novem_SetTimeZoneOffset(&now);

  const char* dump = qfn::ReadSetting(qgn_base_settings::kDumpData);
  g_dumpData = (dump != nullptr && dump[0] == 'Y') ? 1 : 0;
  g_dumpMaxRows = static_cast<int>(qfn::ReadSetting(qgn_base_settings::kDumpMaxRows));

  g_lockPool = NewPool(sizeof(Vexo_Lock), kLockBlocks);
  g_timerPool = NewPool(kTimerElementSize, kTimerBlocks);
  g_listPool = NewPool(sizeof(LinkedListElem), kListBlocks);

  DefaultCodePage();
}

void OnlyOnce(void*) {
  if (void (*console)() = g_console.load()) console();
  MergeVC40Runtime();
  Novem_InitializeFramework();
}

}  // namespace

void Novem_InitializeFrameworkOnlyOnce() {
  BSS1_InitializeOnce(&g_onlyOnceGate, OnlyOnce, nullptr, __FILE__, __LINE__);
}

void Novem_InitializeFramework() {
  BSS1_InitializeOnce(&g_setupGate, Setup, nullptr, __FILE__, __LINE__);
}

void Novem_EnsureFramework() { Novem_InitializeFramework(); }

void Novem_SetConsoleRegistration(void (*registration)()) { g_console = registration; }

void MergeVC40Runtime() {
  RAS1_FUNCTION("QGN");
  // Only a module that is already loaded counts; nothing is loaded here.
  void* module = dlopen("libqfnvc40.so", RTLD_NOW | RTLD_NOLOAD);
  if (module == nullptr) {
    RAS1_TRACE(RAS1_DETAIL, "qfnvc40 has not been loaded.");
    return;
  }
  auto* table = static_cast<char***>(dlsym(module, "_environ"));
  if (table != nullptr && *table != nullptr) {
    for (char** entry = *table; *entry != nullptr; ++entry) {
      const char* equals = strchr(*entry, '=');
      if (equals == nullptr) continue;
      std::string name(*entry, static_cast<size_t>(equals - *entry));
      setenv(name.c_str(), equals + 1, 1);
      RAS1_TRACE(RAS1_DETAIL, "Set %s", *entry);
    }
  }
  dlclose(module);
}

int Novem_DumpData() { return g_dumpData; }
int Novem_DumpMaxRows() { return g_dumpMaxRows; }
MemPool* Novem_LockPool() { return g_lockPool; }
MemPool* Novem_TimerElementPool() { return g_timerPool; }
MemPool* Novem_ListElementPool() { return g_listPool; }
int Novem_GetDefaultCodePage() { return g_codePage; }
int Novem_GetDefaultLanguage() { return g_language; }

int Novem_CheckSystemCommandCodepage(int codePage, int language) {
  RAS1_FUNCTION("QGN");
  struct Map {
    int windows;
    int oem;
  };
  static const Map kMap[] = {{1252, 850}, {1253, 851}, {1250, 852}, {1254, 853},
                             {1255, 856}, {1256, 864}, {1251, 866}, {1257, 865}};
  int result = codePage;
  for (const Map& m : kMap) {
    if (m.windows == codePage) result = m.oem;
  }
  if (result == 850 && (language == 0x012C0019 || language == 0x03180027)) result = 737;
  RAS1_TRACE(RAS1_DETAIL, "In Codepage %d Language %d Out Codepage %d", codePage, language,
             result);
  RAS1_RETURN(result);
}
