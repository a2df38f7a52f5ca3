// The COM layer: BSTR layout, VARIANT copies, COM on a thread, the process's security and
// proxy blankets.
#include "wbem/com.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "wbem/records.h"
#include "wbem/wbem.h"

namespace qwbem {
namespace {

TEST(WbemComTest, BstrKeepsItsByteLengthInFrontAndATerminatorBehind) {
  const char16_t text[] = u"d\u00e9j\u00e0\0x";  // an embedded NUL: the length says where it ends
  Bstr owned(std::u16string(text, 7));
  ASSERT_TRUE(owned);
  EXPECT_EQ(owned.length(), 7u);
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const char*>(owned.get()) - 4, 4);
  EXPECT_EQ(bytes, 14u);
  EXPECT_EQ(owned.get()[7], u'\0');
  EXPECT_EQ(std::u16string(owned.get(), 7), std::u16string(text, 7));
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

TEST(WbemComTest, VariantCopyIsDeepAndClearLeavesEmpty) {
  Variant source;
  (*source).vt = VT_BSTR;
  (*source).bstrVal = SysAllocString(u"abc");
  Variant copy;
  ASSERT_EQ(VariantCopy(&copy, &source.get()), S_OK);
  EXPECT_NE(copy.get().bstrVal, source.get().bstrVal);
  EXPECT_EQ(std::u16string(copy.get().bstrVal), u"abc");
  VariantClear(&copy);
  EXPECT_EQ(copy.get().vt, VT_EMPTY);
  // An array value owns nothing here: clearing it frees nothing.
  VARIANT array;
  VariantInit(&array);
  array.vt = VT_ARRAY | VT_I4;
  EXPECT_EQ(VariantClear(&array), S_OK);
}

TEST(WbemComTest, ComIsCountedPerThreadAndObjectsNeedIt) {
  IWbemLocator* locator = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, &locator),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
  std::thread([] {
    EXPECT_FALSE(IsComStartedOnThread()) << "another thread starts its own";
  }).join();
  long before = LiveObjectCount();
  {
    ComPtr<IWbemLocator> held;
    EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, held.put()), S_OK);
    EXPECT_EQ(LiveObjectCount(), before + 1);
    ComPtr<IWbemContext> wrong_kind;
    EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, wrong_kind.put()),
              E_NOINTERFACE);
  }
  EXPECT_EQ(LiveObjectCount(), before) << "the last reference frees the object";
  CoUninitialize();
  CoUninitialize();
  EXPECT_FALSE(IsComStartedOnThread());
}

TEST(WbemComTest, SecurityIsSetOnceAndRecorded) {
  ResetProcessSecurity();
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                                 RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr),
            S_OK);
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                 RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr),
            RPC_E_TOO_LATE);
  auto security = RecordedProcessSecurity();
  ASSERT_TRUE(security);
  EXPECT_EQ(security->authentication_level, RPC_C_AUTHN_LEVEL_PKT_PRIVACY) << "the first one holds";
  CoUninitialize();
}

TEST(WbemComTest, InjectedFailuresAreUsedUpInOrder) {
  InjectFailure(Call::kCoInitializeEx, E_OUTOFMEMORY, 2);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), E_OUTOFMEMORY);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), E_OUTOFMEMORY);
  EXPECT_FALSE(IsComStartedOnThread());
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
}

}  // namespace
}  // namespace qwbem
