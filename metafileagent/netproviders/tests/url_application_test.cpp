// The Internet application: its tables and attributes as defined, the node names with a
// location, globalization's UTF-8 attributes, and a refused registration.
#include "xdpudp/url_application.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qfn/bytes.h"
#include "qtest/hex_fixture.h"
#include "recording_runtime.h"
#include "test_anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/registration_message.h"
#include "xdpudp/storage.h"

namespace {

using xdpudp::testing::RecordingRuntime;
using xdpudp::testing::TestAnchor;

// The process entries stay with the sources for the provider's life; a test frees them.
void FreeOwnTasks(DP_Anchor* anchor) {
  // The walk covers the tables of the anchor's first application, in pNext order. When no
  // application was defined, pFirstAE is null, the loop body does not run and nothing is released.
  for (TableEntry* table = anchor->pFirstAE != nullptr ? anchor->pFirstAE->pTE : nullptr;
       table != nullptr; table = table->pNext) {
    QAVP_ReleaseProcessResources(nullptr, table->pSE->pOwnTask);
    // The field is cleared right after the release, so the source no longer points at an entry
    // that is gone.
    table->pSE->pOwnTask = nullptr;
  }
}

// "name type size key" of every attribute of a source (a counter by its range).
std::vector<std::string> Attributes(const SourceEntry* source) {
  // The strings keep the order of the pATR chain, so comparing the vector checks the order of the
  // attributes as well as their properties.
  std::vector<std::string> out;
  // A text attribute shows MaxAttrValueSize, as in "URL D 1024 key atomic"; type C shows
  // AttrSpecSize instead, as in "Page_Size C 99999999".
  for (const AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
    out.push_back(std::string(a->AttrName) + " " + a->AttrType + " " +
                  std::to_string(a->AttrType == 'C' ? a->AttrSpecSize : a->MaxAttrValueSize) +
                  (a->KeyAttr != 0 ? " key" : "") + (a->AtomicAttr != 0 ? " atomic" : ""));
  return out;
}

TEST(URLapplication, TablesAttributesAndRegistration) {
  // Declared before the anchor, so it is destroyed after it and is still there while the anchor is
  // torn down.
  RecordingRuntime runtime;
  TestAnchor anchor(QAVP_DP_HTTP);
  // The location is in the environment just for the definition, which builds the node name checked
  // below. Removing it right afterwards keeps it out of later tests in the same process.
  setenv("QAV_GEO_LOCATION", "Lab7", 1);
  ASSERT_EQ(QAVP_DefineHTTPapplication(anchor.get()), 1);
  unsetenv("QAV_GEO_LOCATION");
  SourceEntry* urls = anchor->pHttpSE;
  ASSERT_NE(urls, nullptr);
  // This has to be an ASSERT: the next statement goes through pNext, and a null there would crash
  // the run instead of failing one test.
  ASSERT_NE(urls->pOwnTable->pNext, nullptr);
  // The double registers the application's first source only: the objects come online
  // with the link's next pass, so the anchor does not keep them yet.
  SourceEntry* objects = urls->pOwnTable->pNext->pSE;
  EXPECT_EQ(anchor->pHttpObjSE, nullptr);
  ASSERT_NE(objects, nullptr);
  EXPECT_NE(objects->pOwnTask, nullptr);
  // The two sources must own different process entries, because FreeOwnTasks releases one per
  // table and a shared entry would be released twice.
  EXPECT_NE(objects->pOwnTask, urls->pOwnTask);
  EXPECT_STREQ(anchor->pFirstAE->ApplName, "Internet");
  EXPECT_STREQ(urls->pOwnTable->TableName, "Managed_URL");
  EXPECT_EQ(urls->pOwnTable->DataType, 'K');
  EXPECT_EQ(urls->pOwnTable->TTL, 28800);
  // The objects table lives fifty times as long as the URL table: 50 * 28800 = 1440000.
  EXPECT_EQ(objects->pOwnTable->TTL, 50 * 28800);
  EXPECT_EQ(urls->BuiltInSource, 1);
  std::vector<std::string> expected = {"URL D 1024 key atomic",
                                       "Status D 64",
                                       "Status_Timestamp D 32",
                                       "Page_Title D 256",
                                       "Page_Size C 99999999",
                                       "Current_Response_Time C 99999999",
                                       "Maximum_Response_Time C 99999999",
                                       "Average_Response_Time C 99999999",
                                       "Page_Objects C 99999999",
                                       "Total_Object_Size C 99999999",
                                       "User_Name D 32 key",
                                       "URL_Alias D 32",
                                       "ISP_Name D 64",
                                       "Server_Type D 64",
                                       "Total_Samples_Taken C 99999999",
                                       "Status_Interval C 99999999",
                                       "HTTP_Version D 8"};
  EXPECT_EQ(Attributes(urls), expected);
  EXPECT_EQ(Attributes(objects),
            (std::vector<std::string>{"URL D 1024 key atomic", "Object_Name D 1024 key",
                                      "Object_Size C 99999999"}));
  // Checked first because the next line builds a std::string from the pointer, which is undefined
  // for null.
  ASSERT_NE(urls->pSourceNodeName, nullptr);
  EXPECT_TRUE(std::string(urls->pSourceNodeName).ends_with("@Lab7")) << urls->pSourceNodeName;
  EXPECT_STREQ(objects->pSourceNodeName, urls->pSourceNodeName);
  EXPECT_EQ(runtime.Count("Register"), 1);
  EXPECT_TRUE(runtime.Validations().empty());
  FreeOwnTasks(anchor.get());
}

TEST(URLapplication, GlobalizationMakesTheMarkedTextsUTF8) {
  RecordingRuntime runtime;
  TestAnchor anchor(QAVP_DP_HTTP);
  anchor->GlobalizationEnabled = 1;
  ASSERT_EQ(QAVP_DefineHTTPapplication(anchor.get()), 1);
  std::vector<std::string> utf8;
  // The objects source is reached through the table chain, since pHttpObjSE is still null after
  // the definition.
  for (SourceEntry* source : {anchor->pHttpSE, anchor->pHttpSE->pOwnTable->pNext->pSE})
    for (const AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
      if (a->AttrType == 'U') utf8.push_back(a->AttrName);
  // URL appears twice because both sources have one. Texts such as Status, ISP_Name and
  // Server_Type are not in the list and so keep another type.
  EXPECT_EQ(utf8, (std::vector<std::string>{"URL", "Page_Title", "User_Name", "URL_Alias", "URL",
                                            "Object_Name"}));
  FreeOwnTasks(anchor.get());
}

TEST(URLapplication, RefusedRegistrationShowsMessage86) {
  RecordingRuntime runtime;
  // The answer is prepared before the definition, because the registration happens inside that
  // call.
  runtime.AnswerRegistration(QAVP_Inactive);
  TestAnchor anchor(QAVP_DP_HTTP);
  EXPECT_EQ(QAVP_DefineHTTPapplication(anchor.get()), 0);
  EXPECT_EQ(anchor->pHttpSE, nullptr);
  // A refusal leaves neither source nor application on the anchor, so this test has no process
  // entries to free.
  EXPECT_EQ(anchor->pFirstAE, nullptr);
  EXPECT_EQ(runtime.Validations(),
            (std::vector<xdpudp::testing::ValidationMessage>{{86, "(null)"}}));
}

TEST(URLapplication, RegistrationMatchesTheHandWrittenFixture) {
  RecordingRuntime runtime;
  TestAnchor anchor(QAVP_DP_HTTP);
  ASSERT_EQ(QAVP_DefineHTTPapplication(anchor.get()), 1);
  uint8_t* message = QAVP_ConstructRegistrationBuffer(anchor.get(), anchor->pFirstAE);
  ASSERT_NE(message, nullptr);
  // The message starts with its own total length as a 32-bit big-endian number, so leading bytes
  // 00 00 01 00 would mean 256 bytes are copied, length field included. The copy is made before
  // the buffer is freed.
  std::vector<uint8_t> bytes(message, message + qfn::LoadBE32(message));
  QAV0_FreeStorage(&message);
  const char* source = std::getenv("QUENDAL_SOURCE_DIR");
  // A null from getenv must stop the test here, as the next statement turns it into a std::string.
  ASSERT_NE(source, nullptr) << "QUENDAL_SOURCE_DIR names the source tree (ctest sets it)";
  EXPECT_EQ(bytes, qtest::LoadFixture(std::string(source) +
                                      "/tests/fixtures/datacollector/dp_register_internet.hex"));
  FreeOwnTasks(anchor.get());
}

}  // namespace
