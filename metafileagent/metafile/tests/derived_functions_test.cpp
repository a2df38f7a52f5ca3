// Values of derived attributes that apply a function of the table to an operand.
#include <cstdlib>
#include <cstring>
#include <string>

#include "model_fixture.h"
#include "qfn/safety.h"
#include "xdpudp/addresses.h"
#include "xdpudp/derived.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/time_string.h"

namespace xdpudp::testing {
namespace {

class DerivedFunctionTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    source_ = QAVP_InitializeSourceEntry(anchor(), Table(Application()), "BASE", nullptr, nullptr,
                                         nullptr);
    ASSERT_NE(source_, nullptr);
    input_ = Attribute(source_, "Input", "D", "64");
    ASSERT_NE(input_, nullptr);
  }
  // The result of the function on the operand value (bytes, may hold NULs), in an
  // attribute of the value size; "(unchanged)" when nothing was stored.
  std::string Apply(int function, const std::string& value, const char* size = "256",
                    const char* literal = nullptr, const char* dflt = nullptr) {
    AttributeEntry* result = Attribute(source_, "Result", "D", size);
    EXPECT_NE(result, nullptr);
    if (result == nullptr) return "(no attribute)";
    memcpy(input_->AttrValue, value.data(), value.size());
    input_->ActualAttrValueSize = static_cast<int32_t>(value.size());
    result->AttrOper1 = const_cast<char*>(QAVP_DeriveFunction(function));
    result->AttrOper2 =
        literal != nullptr ? static_cast<void*>(const_cast<char*>(literal)) : input_;
    if (dflt != nullptr) result->AttrDefault = EngineText(dflt);
    result->ActualAttrValueSize = -1;
    QAVP_PerformDeriveAttrFunction(anchor(), result, source_);
    if (result->ActualAttrValueSize < 0) return "(unchanged)";
    return std::string(result->AttrValue, static_cast<size_t>(result->ActualAttrValueSize));
  }
  static std::string Owned(char* text) {
    std::string copy = text != nullptr ? text : "(null)";
    QAV0_FreeStorage(&text);
    return copy;
  }
  SourceEntry* source_ = nullptr;
  AttributeEntry* input_ = nullptr;
};

TEST_F(DerivedFunctionTest, TimeTexts) {
  setenv("TZ", "UTC", 1);
  tzset();
  std::string zero(4, '\0');
  std::string bad(3, '\0');
  time_t epoch = 0;
  char epochStamp[32] = {};
  QAV0_ConvertTimeToQuendalTime(&epoch, epochStamp);
  time_t hexClock = 0x3A4B5C6D;
  char hexStamp[32] = {};
  QAV0_ConvertTimeToQuendalTime(&hexClock, hexStamp);
  struct Case {
    int function;
    std::string input;
    std::string result;
    const char* size;
  };
  const Case cases[] = {
      {QAVP_FN_NETWARETIMETOTEXT, "07D0010F0C1E0000", "2000/01/15 12:30:00", "256"},
      {QAVP_FN_NETWARETIMETOTEXT, "07D0010F00000000", "2000/01/15", "256"},
      {QAVP_FN_NETWARETIMETOTEXT, "07D0010F0C1E00002B0500", "2000/01/15 12:30:00 +5", "256"},
      {QAVP_FN_NETWARETIMETOTEXT, "07D0010", "0000/00/00", "256"},
      {QAVP_FN_NETWARETIMETOTEXT, "  07D0010F", "2000/01/15", "256"},  // blanks dropped
      {QAVP_FN_NETWARETIMETOTEXT, "07D0010F0C1E0000", "2000", "4"},    // cut to the area
      {QAVP_FN_UTCTOGMT, zero, "0700101000000000", "256"},
      {QAVP_FN_UTCTOLOCALTIME, zero, "0700101000000000", "256"},
      {QAVP_FN_UTCTOGMT, bad, "(unchanged)", "256"},
      {QAVP_FN_UTCTOGMT, "12345", "(unchanged)", "256"},
      {QAVP_FN_QUENDALTIMESTAMP, "2000/01/15 12:30:00",
       Owned(QAV0_StringToQuendalTime("2000/01/15 12:30:00")), "256"},
      {QAVP_FN_SARVIKTIMESTAMP, "2000/01/15", Owned(QAV0_StringToQuendalTime("2000/01/15")), "256"},
      {QAVP_FN_SARVIKLOGTIME, "(0", epochStamp, "256"},
      {QAVP_FN_SARVIKLOGTIME, "+3A4B5C6D99", hexStamp, "256"},   // eight digits at most
      {QAVP_FN_NETWARETIMETOTEXT, "   ", "(unchanged)", "256"},  // no input
  };
  for (const Case& c : cases)
    EXPECT_EQ(Apply(c.function, c.input, c.size), c.result) << c.function << " <" << c.input << ">";
}

TEST_F(DerivedFunctionTest, AddressesToNames) {
  std::string local = Owned(QAV0_ResolveAddressToName("127.0.0.1"));
  EXPECT_EQ(Apply(QAVP_FN_IPADDRESSTONAME, "  /127.0.0.1/x"), local);
  EXPECT_EQ(Apply(QAVP_FN_IPADDRESSTONAME, "127.0.0.1"), local);  // from the cache
  EXPECT_EQ(Apply(QAVP_FN_IPADDRESSTONAME, " myhost/extra"), "myhost");
  // An address text past the cache is resolved without it and comes back unresolved.
  std::string longText = "1" + std::string(300, '0');
  EXPECT_EQ(Apply(QAVP_FN_IPADDRESSTONAME, longText.substr(0, 60), "256"), longText.substr(0, 60));
}

TEST_F(DerivedFunctionTest, EnvironmentValues) {
  setenv("MF_DERIVED_PLAIN", "plain value", 1);
  setenv("MF_DERIVED_PASSWORD", "hunter2", 1);
  setenv("mf_api_token", "tok-123", 1);
  setenv("MF_LDAP_CRED", "bind-cred", 1);
  unsetenv("MF_DERIVED_UNSET");
  EXPECT_EQ(Apply(QAVP_FN_GETENVVALUE, "", "256", "MF_DERIVED_PLAIN"), "plain value");
  EXPECT_EQ(Apply(QAVP_FN_GETENVVALUE, "", "256", "MF_DERIVED_UNSET"), " ");
  EXPECT_EQ(Apply(QAVP_FN_GETENVVALUE, "", "256", "MF_DERIVED_UNSET", "none"), "none");
  EXPECT_EQ(Apply(QAVP_FN_GETENVVALUE, "", "4", "MF_DERIVED_PLAIN"), "plai");
  // Rows go to the server: secrets give the mask.
  for (const char* name : {"MF_DERIVED_PASSWORD", "mf_api_token", "MF_LDAP_CRED"}) {
    std::string value = Apply(QAVP_FN_GETENVVALUE, "", "256", name);
    EXPECT_EQ(value, qfn::MaskSecret(getenv(name))) << name;
    EXPECT_EQ(value.find(getenv(name)), std::string::npos) << name;
  }
}

TEST_F(DerivedFunctionTest, OnlyTheTablesOwnEntriesAreFunctions) {
  AttributeEntry* result = Attribute(source_, "Result", "D", "16");
  std::string copy = "GETENVVALUE";
  result->AttrOper1 = copy.data();
  result->AttrOper2 = const_cast<char*>("PATH");
  result->ActualAttrValueSize = -1;
  QAVP_PerformDeriveAttrFunction(anchor(), result, source_);
  EXPECT_EQ(result->ActualAttrValueSize, -1);
  QAVP_PerformDeriveAttrFunction(anchor(), nullptr, source_);
}

}  // namespace
}  // namespace xdpudp::testing
