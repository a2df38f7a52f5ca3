// The library as its host uses it: registered, created by class identifier through the
// registry, initialised over this machine's data, one Processor sample read, and nothing
// left after the final release and the unregistration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "qcom/com.h"
#include "qfn/bytes.h"
#include "qreg/registry.h"
#include "qtest/case_directory.h"
#include "qwdcounters/qwdcounters.h"

namespace {

// Points the registry at a database file in the test case's own directory and deletes what an
// earlier run left there, so a test starts with nothing registered. The variable has to be set
// before the first registry call of the test.
class ComServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::path dir = qtest::TestCaseRoot();
    std::filesystem::create_directories(dir);
    std::filesystem::remove(dir / "registry.db");
    setenv("QUENDAL_REGISTRY_DB", (dir / "registry.db").c_str(), 1);
  }
};

// Counts the lines "cpu0", "cpu1" and so on. The digit required at index 3 leaves out the summary
// line, where "cpu" is followed by a blank.
size_t ProcessorCount() {
  std::ifstream stat("/proc/stat");
  size_t count = 0;
  for (std::string line; std::getline(stat, line);)
    if (line.rfind("cpu", 0) == 0 && line.size() > 3 &&
        isdigit(static_cast<unsigned char>(line[3])))
      ++count;
  return count;
}

bool KeyExists(const char* path) {
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_CLASSES_ROOT, path, QREG_KEY_READ, &key) != QREG_SUCCESS) return false;
  QREG_CloseKey(key);
  return true;
}

TEST_F(ComServer, HostCreatesTheObjectByClassAndReadsProcessorRows) {
  ASSERT_EQ(DllRegisterServer(), 0);
  IQwdKounter* kounter = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_QwdKounter, nullptr, qcom::CLSCTX_INPROC_SERVER, IID_IQwdKounter,
                             reinterpret_cast<void**>(&kounter)),
            qcom::S_OK);
  ASSERT_NE(kounter, nullptr);
  // The living object forbids unloading; the same call answers S_OK after the final release below.
  EXPECT_EQ(DllCanUnloadNow(), qcom::S_FALSE);
  ASSERT_EQ(kounter->Initialize(5, 0, ""), qcom::S_OK);
  uintptr_t handle = 0;
  // A row is 32 bytes: the 16-byte time stamp at 0, the 4-byte row number at 16, the first
  // counter's 8 bytes at 20 and the second's 4 bytes at 28. The offsets used in the loop below
  // follow from these texts and must change with them.
  ASSERT_EQ(kounter->CreateSample("2 0 1 Processor(2 % Processor Time,Interrupts/sec)", "32 8 4",
                                  "20 28", "1 1", "100 5", "2 _TIMESTAMP_,_ROW_", "16 4", "0 16", 0,
                                  0, 0, 0, &handle),
            qcom::S_OK);
  // The first call offers no room and gets the needed size with E_OUTOFMEMORY; the second passes a
  // buffer of exactly that size.
  uint32_t needed = 0;
  EXPECT_EQ(kounter->GetSampleData(handle, 0, &needed, nullptr), qcom::E_OUTOFMEMORY);
  size_t cpus = ProcessorCount();
  // One row more than there are processors: with 4 processors, 5 rows or 160 bytes.
  ASSERT_EQ(needed, 32 * (cpus + 1));
  std::vector<uint8_t> rows(needed);
  ASSERT_EQ(kounter->GetSampleData(handle, needed, &needed, rows.data()), qcom::S_OK);
  for (size_t row = 0; row <= cpus; ++row) {
    SCOPED_TRACE(row);
    const uint8_t* at = rows.data() + 32 * row;
    // Row numbers start at 1, while the loop starts at 0.
    EXPECT_EQ(qfn::LoadLE32(at + 16), row + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(at), 16).find_first_not_of("0123456789"),
              std::string::npos);
    EXPECT_EQ(qfn::LoadLE32(at + 28), 0u);  // no such counter here
  }
  int32_t count = 0;
  EXPECT_EQ(kounter->GetSampleCount(&count), qcom::S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(kounter->Reserved14(0, 0), static_cast<qcom::HRESULT>(0x80004001u));

  // Asked for IUnknown, the object answers with the same identity for both.
  qcom::IUnknown* unknown = nullptr;
  ASSERT_EQ(kounter->QueryInterface(qcom::IID_IUnknown, reinterpret_cast<void**>(&unknown)),
            qcom::S_OK);
  // Starts as a non-null value so that the check below proves a refused query clears the pointer.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(unknown->QueryInterface(qcom::IID_IClassFactory, &none), qcom::E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // Gives back the reference the query added; without this the last Release could not reach 0.
  unknown->Release();

  EXPECT_EQ(kounter->Terminate(), qcom::S_OK);
  EXPECT_EQ(kounter->Release(), 0u);
  EXPECT_EQ(DllCanUnloadNow(), qcom::S_OK);

  ASSERT_EQ(DllUnregisterServer(), 0);
  EXPECT_FALSE(KeyExists("CLSID\\{9A487EC4-9A47-11D0-8F6E-F44D6C000000}"));
  EXPECT_FALSE(KeyExists("Quendal.QWDSRV.KOUNTER1"));
  EXPECT_FALSE(KeyExists("Quendal.QWDSRV.KOUNTER1.2"));
  // With the class key gone the registry no longer leads to a library, so creation fails even
  // though this process has the code linked in.
  EXPECT_EQ(CoCreateInstance(CLSID_QwdKounter, nullptr, qcom::CLSCTX_INPROC_SERVER, IID_IQwdKounter,
                             reinterpret_cast<void**>(&kounter)),
            qcom::REGDB_E_CLASSNOTREG);
}

// Calls the entry points directly, so the factory part needs no registration; only the last step
// writes a registry key.
TEST_F(ComServer, FactoryAndEntryPoints) {
  qcom::IClassFactory* factory = nullptr;
  EXPECT_EQ(DllGetClassObject(IID_IQwdKounter, qcom::IID_IClassFactory,
                              reinterpret_cast<void**>(&factory)),
            qcom::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(
      DllGetClassObject(CLSID_QwdKounter, IID_IQwdKounter, reinterpret_cast<void**>(&factory)),
      qcom::E_NOINTERFACE);
  ASSERT_EQ(DllGetClassObject(CLSID_QwdKounter, qcom::IID_IClassFactory,
                              reinterpret_cast<void**>(&factory)),
            qcom::S_OK);
  // The factory is still held here, yet unloading is allowed: a factory reference does not count,
  // a server lock does.
  EXPECT_EQ(DllCanUnloadNow(), qcom::S_OK);
  factory->LockServer(1);
  EXPECT_EQ(DllCanUnloadNow(), qcom::S_FALSE);
  factory->LockServer(0);
  EXPECT_EQ(DllCanUnloadNow(), qcom::S_OK);

  // An outer object may aggregate it, asking for IUnknown only.
  struct Outer final : qcom::IUnknown {
    // Refuses everything, so the query for IQwdKounter made through inner can succeed only if the
    // inner object answers it itself and does not pass it on.
    qcom::HRESULT QueryInterface(const qcom::GUID&, void**) override { return qcom::E_NOINTERFACE; }
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override { return --references; }
    uint32_t references = 1;
  } outer;
  void* object = nullptr;
  // Under aggregation the outer object must receive the inner object's own IUnknown, so a request
  // for another interface is refused.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IQwdKounter, &object), qcom::CLASS_E_NOAGGREGATION);
  qcom::IUnknown* inner = nullptr;
  ASSERT_EQ(factory->CreateInstance(&outer, qcom::IID_IUnknown, reinterpret_cast<void**>(&inner)),
            qcom::S_OK);
  IQwdKounter* kounter = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IQwdKounter, reinterpret_cast<void**>(&kounter)), qcom::S_OK);
  EXPECT_EQ(outer.references, 2u);  // the interface's references are the outer object's
  kounter->Release();
  EXPECT_EQ(outer.references, 1u);
  // Initialize was not called on this object, and the error comes back although the pointer is
  // null.
  EXPECT_EQ(kounter->GetSampleCount(nullptr), static_cast<qcom::HRESULT>(0x8000000Au));
  // The outer count is back at 1 and inner holds the object's own last reference, so this release
  // ends it.
  EXPECT_EQ(inner->Release(), 0u);
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(DllCanUnloadNow(), qcom::S_OK);

  // The registry names a library outside the product's library directory: not loaded.
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_CLASSES_ROOT,
                           "CLSID\\{9A487EC4-9A47-11D0-8F6E-F44D6C000000}\\InprocServer32", &key),
            QREG_SUCCESS);
  // A real copy of the built library is put there, so the refusal comes from its location and not
  // from a missing file. QUENDAL_BUILD_LIB must be set for the copy.
  std::string elsewhere = (qtest::TestCaseRoot() / "libqwdcounters.so").string();
  std::filesystem::copy_file(std::string(getenv("QUENDAL_BUILD_LIB")) + "/libqwdcounters.so",
                             elsewhere, std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(QREG_SetValue(key, "", QREG_SZ, elsewhere.c_str(),
                          static_cast<uint32_t>(elsewhere.size() + 1)),
            QREG_SUCCESS);
  QREG_CloseKey(key);
  EXPECT_EQ(CoCreateInstance(CLSID_QwdKounter, nullptr, qcom::CLSCTX_INPROC_SERVER, IID_IQwdKounter,
                             &object),
            qcom::CO_E_DLLNOTFOUND);
}

}  // namespace
