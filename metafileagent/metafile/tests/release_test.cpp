// Releasing applications, single attributes and the blocks they own. Every case runs
// under AddressSanitizer: a block freed twice or left behind fails it.
#include "xdpudp/release.h"

#include <cstring>
#include <string>

#include "model_fixture.h"
#include "qtest/trace_capture.h"
#include "xdpudp/combined_appl.h"
#include "xdpudp/derived.h"
#include "xdpudp/patterns.h"
#include "xdpudp/process_entry.h"

namespace xdpudp::testing {
namespace {

// Builds small trees by hand and checks which pointers, counts and recorded calls remain after
// they are released. Every test starts with application ORDERS holding one table with one FILE
// source, and adds the records its case needs. Blocks the model will free are made with
// QAV0_GetStorage or EngineText, so that ownership is the same as for records the constructors
// make. What a test does not release itself is left to the anchor's teardown in ModelTest.
class ReleaseTest : public ModelTest {
 protected:
  void SetUp() override {
    // Creates the anchor that the constructors below need, so it has to come first.
    ModelTest::SetUp();
    application_ = Application("ORDERS");
    table_ = Table(application_);
    source_ = QAVP_InitializeSourceEntry(anchor(), table_, "FILE", "/var/log/a.log", "n1", nullptr);
    ASSERT_NE(source_, nullptr);
    // Drops the calls made while building, so that the tests compare the calls of the release
    // alone.
    runtime_.Clear();
  }
  ApplicationEntry* application_ = nullptr;
  TableEntry* table_ = nullptr;
  SourceEntry* source_ = nullptr;
};

TEST_F(ReleaseTest, ReleaseUnregistersThroughTheFirstSourceOnce) {
  QAVP_InitializeSourceEntry(anchor(), table_, "FILE", "/var/log/b.log", "n2", nullptr);
  Table(application_, "TABLE2");
  QAVP_InitializeSourceEntry(anchor(), application_->pTE->pNext, "BASE", nullptr, nullptr, nullptr);
  QAVP_ReleaseApplResources(anchor(), application_, 0);
  // One Unregister names the application, although three sources exist. Then each source gives up
  // its input in table order: the two FILE sources of TABLE1 and the BASE source of TABLE2.
  EXPECT_EQ(runtime_.Calls(), (std::vector<Call>{{"Unregister", "ORDERS"},
                                                 {"ReleaseIOResources", "F"},
                                                 {"ReleaseIOResources", "F"},
                                                 {"ReleaseIOResources", "B"}}));
  EXPECT_EQ(anchor()->pFirstAE, nullptr);
  EXPECT_EQ(anchor()->pFirstIO, nullptr);
  EXPECT_EQ(anchor()->pFirstFileIO, nullptr);
  EXPECT_EQ(pFirstCombinedApplInfo, nullptr);
}

// A source queued while no link runs waits in the anchor's work queue; released, it leaves
// the queue, and the sources queued beside it stay in order.
TEST_F(ReleaseTest, ReleasedSourcesLeaveTheWorkQueue) {
  ApplicationEntry* other = Application("OTHER");
  SourceEntry* before =
      QAVP_InitializeSourceEntry(anchor(), Table(other, "T1"), "FILE", "/x", "n1", nullptr);
  SourceEntry* after =
      QAVP_InitializeSourceEntry(anchor(), Table(other, "T2"), "FILE", "/y", "n1", nullptr);
  SourceEntry* second =
      QAVP_InitializeSourceEntry(anchor(), table_, "FILE", "/var/log/b.log", "n2", nullptr);
  // The queue is linked by hand through pNextIO as before, source_, second, after. The two in the
  // middle belong to ORDERS and are neighbours, so removing the first must not lose the link past
  // the second.
  anchor()->pDCHworkQueue = before;
  before->pNextIO = source_;
  source_->pNextIO = second;
  second->pNextIO = after;
  QAVP_ReleaseApplResources(anchor(), application_, 1);
  EXPECT_EQ(anchor()->pDCHworkQueue, before);
  EXPECT_EQ(before->pNextIO, after);
  EXPECT_EQ(after->pNextIO, nullptr);
  // The sources of OTHER live on until the anchor goes. Taking them off the queue leaves no
  // hand-made links for the teardown.
  anchor()->pDCHworkQueue = nullptr;
  before->pNextIO = nullptr;
}

TEST_F(ReleaseTest, NoUnregisterSendsNothing) {
  QAVP_ReleaseApplResources(anchor(), application_, 1);
  EXPECT_EQ(runtime_.Count("Unregister"), 0);
  EXPECT_EQ(anchor()->pFirstAE, nullptr);
}

TEST_F(ReleaseTest, ApplicationsWithoutTablesOrSources) {
  ApplicationEntry* empty = Application("EMPTY");
  ApplicationEntry* sourceless = Application("NOSRC");
  Table(sourceless, "T1");
  // The unregistration goes through an application's first source, so without one there is nothing
  // to send even though the argument is 0.
  QAVP_ReleaseApplResources(anchor(), empty, 0);
  QAVP_ReleaseApplResources(anchor(), sourceless, 0);
  EXPECT_EQ(runtime_.Count("Unregister"), 0);
  EXPECT_EQ(anchor()->pFirstAE, application_);
  // Both released applications were chained behind ORDERS, so its link must be null again.
  EXPECT_EQ(application_->pNext, nullptr);
  qtest::TraceCapture trace;
  QAVP_ReleaseApplResources(anchor(), nullptr, 0);
  EXPECT_TRUE(trace.Has("Note: Input ApplicationEntry pointer is NULL in pDPAB"));
}

TEST_F(ReleaseTest, CopiesShareTheirModelsTextsButOwnTheirOperandsAndLastValues) {
  AttributeEntry* model = Attribute(source_, "Env", "D", "64");
  model->AttrCaption = EngineText("caption");
  model->AttrAggregationInfo =
      static_cast<AttrAggregationInfo*>(QAV0_GetStorage(sizeof(AttrAggregationInfo)));
  model->AttrAggregationInfo->pWHSC = EngineText("whsc");
  model->DerivedFunction = 1;
  // This operand points to the function's own name text and not to engine storage, so releasing
  // the attribute must not free it. The second operand is an allocated text and must be freed.
  model->AttrOper1 = const_cast<char*>(QAVP_DeriveFunction(QAVP_FN_GETENVVALUE));
  model->AttrOper2 = EngineText("HOME");
  AttributeEntry* rate = Attribute(source_, "Rate", "?");

  // An entry's size depends on its largest value, so the copy is allocated with the computed size
  // and not with sizeof.
  auto* copy = static_cast<AttributeEntry*>(
      QAV0_GetStorage(QAVP_AttributeEntrySize(model->MaxAttrValueSize)));
  // Copies the pointers too: from here on the copy and the model share the caption and the
  // aggregation block.
  memcpy(copy, model, QAVP_AttributeEntrySize(model->MaxAttrValueSize));
  // The copied link still leads to Rate, which is in the source's chain and not in the copy's.
  copy->pNext = nullptr;
  // Tells the release which texts to leave to the model. Without the flag the shared caption would
  // be freed twice.
  copy->AttrIsCopy = 1;
  // Replaces the shared pointer with a text of its own, because a copy's second operand is freed
  // with the copy.
  copy->AttrOper2 = EngineText("HOME");
  auto* rateCopy = static_cast<AttributeEntry*>(
      QAV0_GetStorage(QAVP_AttributeEntrySize(rate->MaxAttrValueSize)));
  memcpy(rateCopy, rate, QAVP_AttributeEntrySize(rate->MaxAttrValueSize));
  rateCopy->pNext = nullptr;
  rateCopy->AttrIsCopy = 1;
  // Last values belong to each copy, so this block and the key text inside it must go with
  // rateCopy.
  rateCopy->LastAttributeInfo =
      static_cast<LastAttributeInfo*>(QAV0_GetStorage(sizeof(LastAttributeInfo)));
  rateCopy->LastAttributeInfo->KeyValue1 = EngineText("k1");

  // The copies were never chained to the source, so they are freed directly. The model and Rate
  // are chained and go through QAVP_ReleaseAttributeEntry, which also moves the source's head.
  QAVP_FreeAttributeEntry(copy);
  QAVP_FreeAttributeEntry(rateCopy);
  EXPECT_STREQ(model->AttrCaption, "caption");  // still the model's
  QAVP_ReleaseAttributeEntry(source_, model);
  EXPECT_EQ(source_->pATR, rate);
  QAVP_ReleaseAttributeEntry(source_, rate);
  EXPECT_EQ(source_->pATR, nullptr);
}

TEST_F(ReleaseTest, FileSpecControlBlockFreesASharedNameOnce) {
  ASSERT_NE(source_->pFSCB, nullptr);
  // In the source's own block both names are one text, which the teardown may free once. The block
  // built below has two separate texts, and both must go.
  EXPECT_EQ(source_->pFSCB->CurrentSpecFileName, source_->pFSCB->FilePathSpec);
  auto* block = static_cast<FileSpecControlBlock*>(QAV0_GetStorage(sizeof(FileSpecControlBlock)));
  block->CurrentSpecFileName = EngineText("/a/x.log");
  block->FilePathSpec = EngineText("/a/");
  block->FileNamePrefix = EngineText("x");
  block->FileNameSuffix = EngineText(".log");
  for (const char* name : {"x.log", "y.log"}) {
    auto* pattern = static_cast<FilePatternInfo*>(QAV0_GetStorage(sizeof(FilePatternInfo)));
    pattern->FilePatternSpec = EngineText(name);
    pattern->pNext = block->pFirstPattern;
    // Each pattern goes to the front, so y.log ends up first and receives the compiled expression
    // below. The x.log pattern has none, which covers both kinds.
    block->pFirstPattern = pattern;
  }
  UParseError error{};
  block->pFirstPattern->RegEx = QAV0_OpenRegExPattern("x[.]log", &error);
  for (int i = 0; i < 2; ++i) {  // queued files, freed with the block
    auto* selected =
        static_cast<SpecSelectedFileEntry*>(QAV0_GetStorage(sizeof(SpecSelectedFileEntry)));
    selected->pNext = block->SpecSelectedFileList;
    block->SpecSelectedFileList = selected;
  }
  QAVP_FreeFileSpecControlBlock(block);
  QAVP_FreeFileSpecControlBlock(nullptr);
}

TEST_F(ReleaseTest, GroupHelpGoesAfterRegistration) {
  AttributeEntry* attribute = Attribute(source_, "A", "D", "8", "attribute help");
  ASSERT_NE(attribute->AttrHelpText, nullptr);
  // The attribute, the table and the application stay in use afterwards. Their help pointers must
  // therefore be null, or a later release would free the texts again.
  QAVP_ReleaseApplGroupHelp(application_);
  EXPECT_EQ(attribute->AttrHelpText, nullptr);
  EXPECT_EQ(table_->pTableGroupHelp, nullptr);
  EXPECT_EQ(table_->pTableHelpText, nullptr);
  EXPECT_EQ(table_->pHelpNext, nullptr);
  EXPECT_EQ(application_->ApplHelpText, nullptr);
  // A later attribute gets no help text, and nothing is written anywhere.
  EXPECT_EQ(Attribute(source_, "B", "D", "8", "late help")->AttrHelpText, nullptr);
}

TEST_F(ReleaseTest, SpecialSourcesGiveUpTheirSlotAndProcessEntry) {
  SourceEntry* log =
      QAVP_InitializeSourceEntry(anchor(), table_, "BASE", nullptr, nullptr, nullptr);
  SourceEntry* trap =
      QAVP_InitializeSourceEntry(anchor(), table_, "BASE", nullptr, nullptr, nullptr);
  SourceEntry* spare =
      QAVP_InitializeSourceEntry(anchor(), table_, "BASE", nullptr, nullptr, nullptr);
  SourceEntry* routed =
      QAVP_InitializeSourceEntry(anchor(), table_, "BASE", nullptr, nullptr, nullptr);
  // Three sources take the anchor's special slots. The fourth, routed, has no slot and is marked
  // by RedirectedSource instead.
  anchor()->dpLogSE = log;
  anchor()->pTrapSE = trap;
  anchor()->pSpareSE = spare;
  // Set by hand because the entries made below are not counted. Log, trap and routed each own one,
  // so the release brings 3 down to 0; spare has none.
  anchor()->ProcessCount = 3;
  log->pOwnTask = QAVP_InitializeProcessEntry(anchor());
  trap->pOwnTask = QAVP_InitializeProcessEntry(anchor());
  routed->pOwnTask = QAVP_InitializeProcessEntry(anchor());
  routed->RedirectedSource = 1;
  QAVP_ReleaseApplResources(anchor(), application_, 1);
  EXPECT_EQ(anchor()->dpLogSE, nullptr);
  EXPECT_EQ(anchor()->pTrapSE, nullptr);
  EXPECT_EQ(anchor()->pSpareSE, nullptr);
  EXPECT_EQ(anchor()->ProcessCount, 0);
}

}  // namespace
}  // namespace xdpudp::testing
