// Attribute lists copied to the sources of a table, and key rate lists of key tables.
#include "xdpudp/copies.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "xdpudp/derived.h"

namespace xdpudp::testing {
namespace {

std::vector<std::string> Names(const AttributeEntry* list) {
  std::vector<std::string> names;
  for (; list != nullptr; list = list->pNext) names.emplace_back(list->AttrName);
  return names;
}

AttributeEntry* Named(AttributeEntry* list, const char* name) {
  for (; list != nullptr; list = list->pNext)
    if (strcmp(list->AttrName, name) == 0) return list;
  return nullptr;
}

class CopyTest : public ModelTest {
 protected:
  SourceEntry* Source(TableEntry* table) {
    SourceEntry* source =
        QAVP_InitializeSourceEntry(anchor(), table, "BASE", nullptr, nullptr, nullptr);
    EXPECT_NE(source, nullptr);
    ++table->SourceCount;  // the compiler counts its sources
    return source;
  }
  AttributeEntry* Key(SourceEntry* source, const char* name) {
    std::string type = "D";
    return QAVP_InitializeAttrEntry(anchor(), source, name, type.data(), "8", 1, 0, nullptr,
                                    nullptr);
  }
};

TEST_F(CopyTest, SourcesWithoutAttributesGetCopiesOfTheModelsList) {
  TableEntry* table = Table(Application());
  SourceEntry* model = Source(table);
  SourceEntry* second = Source(table);
  SourceEntry* own = Source(table);
  SourceEntry* fourth = Source(table);
  AttributeEntry* ownAttribute = Attribute(own, "Own", "D", "8");
  model->pAttrDelimiterBegin = EngineText("<");
  model->AttrDelimiterBeginSize = 1;
  model->UsingFilters = model->UsingDerivedAttributes = model->SkipNonNumeric = 1;
  AttributeEntry* a = Attribute(model, "A", "C", nullptr, "help of A");
  AttributeEntry* b = Attribute(model, "B", "C");
  AttributeEntry* sum = Attribute(model, "C", "C");
  sum->AttrOper1 = a;
  sum->AttrOper2 = b;
  sum->AttrOperator = '+';
  AttributeEntry* scaled = Attribute(model, "Scaled", "C");
  scaled->AttrOper1 = a;
  scaled->AttrOper2 = EngineText("100");
  scaled->Oper2Number = 1;
  AttributeEntry* env = Attribute(model, "Env", "D", "64");
  env->AttrOper1 = const_cast<char*>(QAVP_DeriveFunction(QAVP_FN_GETENVVALUE));
  env->AttrOper2 = EngineText("HOME");
  env->DerivedFunction = 1;
  Attribute(model, "Unicode", "U", "8");
  AttributeEntry* rate = Attribute(model, "Rate", "?");

  ASSERT_EQ(QAVP_CheckCopySourceAttributes(table, model), 0);
  std::vector<std::string> names = {"A", "B", "C", "Scaled", "Env", "Unicode", "Rate"};
  EXPECT_EQ(Names(model->pATR), names);
  for (SourceEntry* copy : {second, fourth}) {
    EXPECT_EQ(Names(copy->pATR), names);
    EXPECT_EQ(copy->UsingFilters, 1);
    EXPECT_EQ(copy->SkipNonNumeric, 1);
    EXPECT_EQ(copy->UTF8DataSource, 1);  // a U attribute
    ASSERT_NE(copy->pAttrDelimiterBegin, nullptr);
    EXPECT_NE(copy->pAttrDelimiterBegin, model->pAttrDelimiterBegin);
    EXPECT_EQ(std::string(copy->pAttrDelimiterBegin, 1), "<");
    AttributeEntry* copyA = Named(copy->pATR, "A");
    AttributeEntry* copySum = Named(copy->pATR, "C");
    EXPECT_EQ(copyA->AttrIsCopy, 1);
    EXPECT_EQ(copyA->AttrHelpText, a->AttrHelpText);  // shared with the model
    EXPECT_EQ(copySum->AttrOper1, copyA);             // C = A + B of this source
    EXPECT_EQ(copySum->AttrOper2, Named(copy->pATR, "B"));
    AttributeEntry* copyScaled = Named(copy->pATR, "Scaled");
    EXPECT_EQ(copyScaled->AttrOper1, copyA);
    EXPECT_NE(copyScaled->AttrOper2, scaled->AttrOper2);  // a literal of its own
    EXPECT_STREQ(static_cast<char*>(copyScaled->AttrOper2), "100");
    AttributeEntry* copyEnv = Named(copy->pATR, "Env");
    EXPECT_EQ(copyEnv->AttrOper1, env->AttrOper1);  // the function entry itself
    EXPECT_NE(copyEnv->AttrOper2, env->AttrOper2);
    AttributeEntry* copyRate = Named(copy->pATR, "Rate");
    ASSERT_NE(copyRate->LastAttributeInfo, nullptr);
    EXPECT_NE(copyRate->LastAttributeInfo, rate->LastAttributeInfo);
    EXPECT_EQ(copyRate->LastAttributeInfo->LastValue, QAVP_NO_LAST_VALUE);
  }
  EXPECT_EQ(Names(own->pATR), std::vector<std::string>{"Own"});  // kept as it was
  EXPECT_EQ(own->pATR, ownAttribute);
  // The application's release frees each copy's own blocks once (LeakSanitizer and
  // AddressSanitizer watch it).
}

TEST_F(CopyTest, ATableWithOneSourceMakesNoCopies) {
  TableEntry* table = Table(Application());
  SourceEntry* model = Source(table);
  Attribute(model, "A", "C");
  SourceEntry* uncounted =
      QAVP_InitializeSourceEntry(anchor(), table, "BASE", nullptr, nullptr, nullptr);
  EXPECT_EQ(QAVP_CheckCopySourceAttributes(table, model), 0);
  EXPECT_EQ(uncounted->pATR, nullptr);
}

class KeyRateTest : public CopyTest {
 protected:
  void SetUp() override {
    CopyTest::SetUp();
    application_ = Application();
    table_ = Table(application_, "KEYS", "K");
    source_ = Source(table_);
    key_ = Key(source_, "Name");
    rate_ = Attribute(source_, "Rate", "?");
    ASSERT_NE(rate_, nullptr);
    ASSERT_EQ(table_->TableIncludeRateType, 1);
  }
  // One row: the key and the rate's current value; what the rate routine was given.
  std::string Row(const std::string& key, double value) {
    memcpy(key_->AttrValue, key.data(), key.size());
    key_->ActualAttrValueSize = static_cast<int32_t>(key.size());
    rate_->LastAttributeInfo->LastValue = value;
    runtime_.Clear();
    QAVP_CheckKeyRateAttributeType(table_, source_);
    std::vector<Call> calls = runtime_.Calls();
    return calls.size() == 1 ? calls[0].detail : "(" + std::to_string(calls.size()) + " calls)";
  }
  int Lists() {
    int lists = 0;
    for (AttributeEntry* list = source_->pATRkeyRate; list != nullptr; list = list->pNextRate)
      ++lists;
    return lists;
  }
  ApplicationEntry* application_ = nullptr;
  TableEntry* table_ = nullptr;
  SourceEntry* source_ = nullptr;
  AttributeEntry* key_ = nullptr;
  AttributeEntry* rate_ = nullptr;
};

TEST_F(KeyRateTest, EachKeyIsComparedWithItsOwnLastValue) {
  struct Step {
    const char* key;
    double value;
    std::string given;  // current value and the last value kept for the key
  };
  const Step steps[] =
      {
          {"X", 10, "Rate 10 -4294967296"}, {"Y", 20, "Rate 20 -4294967296"},
          {"X", 15, "Rate 15 10"},          {"Y", 27, "Rate 27 20"},
          {"XX", 5, "Rate 5 -4294967296"},   // a longer key is another key
          {"X", 12.9, "Rate 12 15"},         // the whole part
          {"Y", 6e9, "Rate 6000000000 27"},  // past 32 bits
      };
  for (const Step& step : steps)
    EXPECT_EQ(Row(step.key, step.value), step.given) << step.key << " " << step.value;
  EXPECT_EQ(Lists(), 3);
}

TEST_F(KeyRateTest, ABoundedNumberOfKeysReusesTheLeastRecentlyUsed) {
  setenv("QAVP_MAX_KEY_RATE_LISTS", "2", 1);
  const std::pair<const char*, std::string> steps[] = {
      {"A", "Rate 1 -4294967296"}, {"B", "Rate 2 -4294967296"}, {"A", "Rate 3 1"},
      {"C", "Rate 4 -4294967296"},  // B's list, the least recently used, is reused
      {"A", "Rate 5 3"},            // A was kept
      {"B", "Rate 6 -4294967296"},  // B was forgotten: C's list goes
  };
  double value = 1;
  for (const auto& [key, given] : steps) EXPECT_EQ(Row(key, value++), given) << key;
  EXPECT_EQ(Lists(), 2);
  unsetenv("QAVP_MAX_KEY_RATE_LISTS");
}

TEST_F(KeyRateTest, ThousandsOfKeysEachKeepTheirLastValueMostRecentFirst) {
  constexpr int kKeys = 3000;
  std::vector<int> order;  // the keys of one round, in the order the round visits them
  for (int round = 0; round < 3; ++round) {
    order.clear();
    for (int i = 0; i < kKeys; ++i) order.push_back((i * 7 + round * 11) % kKeys);
    for (int k : order) {
      int value = (round + 1) * 10000 + k;
      std::string last = round == 0 ? "-4294967296" : std::to_string(round * 10000 + k);
      std::string given = Row("k" + std::to_string(k), value);
      ASSERT_EQ(given, "Rate " + std::to_string(value) + " " + last) << "round " << round;
    }
  }
  EXPECT_EQ(Lists(), kKeys);
  // The chain holds the keys most recently used first.
  std::vector<int> chain;
  for (AttributeEntry* list = source_->pATRkeyRate; list != nullptr; list = list->pNextRate)
    chain.push_back(std::stoi(std::string(list->AttrValue + 1, list->ActualAttrValueSize - 1)));
  EXPECT_EQ(chain, std::vector<int>(order.rbegin(), order.rend()));
}

// Keys past the bound in a shifting order: each row finds the last value an LRU list of
// the bound's length predicts, however the reused lists' places in the lookup move.
TEST_F(KeyRateTest, ReusedListsOfManyKeysKeepTheLeastRecentlyUsedOrder) {
  constexpr size_t kBound = 100;
  setenv("QAVP_MAX_KEY_RATE_LISTS", std::to_string(kBound).c_str(), 1);
  std::list<std::pair<int, int>> model;  // key and its last value, most recent first
  unsigned pick = 12345;
  for (int row = 1; row <= 20000; ++row) {
    pick = pick * 1103515245u + 12345u;
    int key = static_cast<int>((pick >> 8) % (row % 3000 < 1500 ? 120u : 400u));
    auto kept = std::find_if(model.begin(), model.end(),
                             [key](const std::pair<int, int>& k) { return k.first == key; });
    std::string last = "-4294967296";
    if (kept != model.end()) {
      last = std::to_string(kept->second);
      model.erase(kept);
    } else if (model.size() == kBound) {
      model.pop_back();
    }
    model.emplace_front(key, row);
    ASSERT_EQ(Row("k" + std::to_string(key), row), "Rate " + std::to_string(row) + " " + last)
        << "row " << row;
  }
  unsetenv("QAVP_MAX_KEY_RATE_LISTS");
  std::vector<int> chain, expected;
  for (AttributeEntry* list = source_->pATRkeyRate; list != nullptr; list = list->pNextRate)
    chain.push_back(std::stoi(std::string(list->AttrValue + 1, list->ActualAttrValueSize - 1)));
  for (const auto& k : model) expected.push_back(k.first);
  EXPECT_EQ(chain, expected);
}

TEST_F(KeyRateTest, EveryKeyValueAndItsSizeTellKeysApart) {
  AttributeEntry* part = Key(source_, "Part");
  auto row = [&](const std::string& name, const std::string& partValue, double value) {
    memcpy(part->AttrValue, partValue.data(), partValue.size());
    part->ActualAttrValueSize = static_cast<int32_t>(partValue.size());
    return Row(name, value);
  };
  EXPECT_EQ(row("A", "B", 1), "Rate 1 -4294967296");
  EXPECT_EQ(row("AB", "", 2), "Rate 2 -4294967296");  // the same bytes, split elsewhere
  EXPECT_EQ(row("", "AB", 3), "Rate 3 -4294967296");
  EXPECT_EQ(row("A", "B", 4), "Rate 4 1");
  EXPECT_EQ(row("AB", "", 5), "Rate 5 2");
  EXPECT_EQ(Lists(), 3);
}

TEST_F(KeyRateTest, ListsTakenOrAddedByOthersAreSeen) {
  EXPECT_EQ(Row("X", 10), "Rate 10 -4294967296");
  EXPECT_EQ(Row("Y", 20), "Rate 20 -4294967296");
  AttributeEntry* taken = xdpudp::TakeKeyRateLists(source_);  // Y, then X
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(source_->pATRkeyRate, nullptr);
  EXPECT_EQ(Row("X", 11), "Rate 11 -4294967296");  // forgotten with its list
  // The taken lists come back at the tail, as a provider that keeps its own adds them.
  AttributeEntry* tail = source_->pATRkeyRate;
  while (tail->pNextRate != nullptr) tail = tail->pNextRate;
  tail->pNextRate = taken;
  EXPECT_EQ(Row("Y", 21), "Rate 21 20");
  EXPECT_EQ(Row("X", 12), "Rate 12 11");  // the newer X list is the one found first
  EXPECT_EQ(Lists(), 3);
  setenv("QAVP_MAX_KEY_RATE_LISTS", "3", 1);
  EXPECT_EQ(Row("Z", 30), "Rate 30 -4294967296");  // the old X list, last, is reused
  unsetenv("QAVP_MAX_KEY_RATE_LISTS");
  EXPECT_EQ(Lists(), 3);
  EXPECT_EQ(Row("Y", 22), "Rate 22 21");
  // The application's release frees every list once (LeakSanitizer watches it).
}

TEST_F(KeyRateTest, OnlyKeyTablesOfOtherThanSnmpApplicationsKeepLists) {
  application_->SNMPappl = 1;
  EXPECT_EQ(Row("X", 1), "(0 calls)");
  application_->SNMPappl = 0;
  table_->DataType = 'P';
  EXPECT_EQ(Row("X", 1), "(0 calls)");
  EXPECT_EQ(source_->pATRkeyRate, nullptr);
}

}  // namespace
}  // namespace xdpudp::testing
