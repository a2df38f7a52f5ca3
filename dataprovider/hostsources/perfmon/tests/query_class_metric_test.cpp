// Counter attributes on this machine: name translation and paths, raw arrays, values.
#include "gnxhost_perfmon/query_class_metric.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "gnxhost_perfmon/index_dictionary.h"
#include "gnxhost_perfmon/perfmon_globals.h"
#include "gnxhost_runtime/utilities.h"
#include "perfmon_fixture.h"

namespace gnxhost {
namespace {

using perfmon_test::CounterAttribute;
using perfmon_test::NamedProcesses;

std::string Narrow(const char16_t* text) { return text ? Utilities::wideToUtf8(text) : ""; }

// A dictionary where the name maps to the given numbers of other names.
IndexDictionary DictionaryWith(const char* name, const std::vector<const char*>& numbers_of) {
  std::u16string value;
  std::string numbers;
  for (const char* other : numbers_of) {
    const char* index = localIndexDictionary().lookupIndexValue(other);
    std::string number = index ? index : "999999";
    value += Utilities::utf8ToWide(number.c_str()) + u'\0' + Utilities::utf8ToWide(name) + u'\0';
  }
  IndexDictionary dictionary;
  dictionary.fill(value.data(), value.size());
  return dictionary;
}

// An attribute initialised for the object and instance and added to its own query.
class Attribute {
 public:
  Attribute(QueryClassMetric* metric, const char16_t* object, const char16_t* instance,
            IndexDictionary* dictionary)
      : metric_(metric) {
    EXPECT_EQ(PdhOpenQueryA(nullptr, 0, &query_), 0u);
    metric_->init(nullptr, object, instance, nullptr, dictionary);
    status_ = PdhAddCounterW(query_, metric_->getQueryString(), 0, metric_->getPDHHandle());
  }
  ~Attribute() { PdhCloseQuery(query_); }
  QueryClassMetric* operator->() { return metric_.get(); }
  PDH_STATUS addStatus() const { return status_; }
  void collect() {
    PdhCollectQueryData(query_);
    metric_->updateValues();
  }

 private:
  std::unique_ptr<QueryClassMetric> metric_;
  PDH_HQUERY query_ = nullptr;
  PDH_STATUS status_ = 0;
};

TEST(QueryClassMetricTest, TheFirstNumberWhosePathValidatesGivesTheName) {
  // "Working Set" carries the numbers of an unknown index, of a counter of another object,
  // and of itself, in this order.
  IndexDictionary dictionary =
      DictionaryWith("Working Set", {"no such name", "% Idle Time", "Working Set"});
  Attribute attribute(CounterAttribute("Working Set"), u"Process", u"*", &dictionary);
  EXPECT_EQ(Narrow(attribute->getTranslatedName()), "Working Set");
  EXPECT_EQ(Narrow(attribute->getQueryString()), "\\Process(*)\\Working Set");
  EXPECT_EQ(attribute.addStatus(), 0u);
}

TEST(QueryClassMetricTest, WhenNoPathValidatesTheLastNameStays) {
  IndexDictionary dictionary = DictionaryWith("Working Set", {"% Idle Time"});
  Attribute attribute(CounterAttribute("Working Set"), u"Process", u"*", &dictionary);
  EXPECT_EQ(Narrow(attribute->getQueryString()), "\\Process(*)\\% Idle Time");
  EXPECT_NE(attribute.addStatus(), 0u) << "the object has no such counter";
}

TEST(QueryClassMetricTest, AnUntranslatableNameKeepsItsEnglishName) {
  IndexDictionary empty;
  Attribute unknown(CounterAttribute("Working Set"), u"Process", u"*", &empty);
  EXPECT_EQ(Narrow(unknown->getQueryString()), "\\Process(*)\\Working Set");
  IndexDictionary bad = DictionaryWith("Working Set", {"no such name"});
  Attribute failed(CounterAttribute("Working Set"), u"Process", u"*", &bad);
  EXPECT_EQ(Narrow(failed->getQueryString()), "\\Process(*)\\Working Set");
}

// A candidate path longer than 2,047 characters is not validated; the path is still
// built, and PDH judges it when it is added.
TEST(QueryClassMetricTest, ATooLongCandidatePathIsNotValidated) {
  std::u16string instance(2100, u'x');
  Attribute attribute(CounterAttribute("Working Set"), u"Process", instance.c_str(),
                      &localIndexDictionary());
  EXPECT_EQ(Narrow(attribute->getTranslatedName()), "Working Set");
  EXPECT_EQ(std::u16string(attribute->getQueryString()),
            u"\\Process(" + instance + u")\\Working Set");
  attribute.collect();
  EXPECT_EQ(attribute->currentItemCount(), 0u) << "no process has that name";
}

TEST(QueryClassMetricTest, AnObjectWithoutInstancesValidatesWithoutTheInstance) {
  Attribute attribute(CounterAttribute("Available Bytes"), u"Memory", u"*",
                      &localIndexDictionary());
  EXPECT_EQ(Narrow(attribute->getQueryString()), "\\Memory(*)\\Available Bytes");
  ASSERT_EQ(attribute.addStatus(), 0u);
  attribute.collect();
  std::vector<std::string> names;
  attribute->getInstanceNames(&names, false);
  EXPECT_EQ(names, std::vector<std::string>{"*"});
}

// The raw array buffer grows by a fifth over what PDH asks for, and again when more
// instances appear than fit.
TEST(QueryClassMetricTest, TheRawArrayGrowsWhenPdhAsksForMore) {
  Attribute attribute(CounterAttribute("ID Process"), u"Process", u"*", &localIndexDictionary());
  ASSERT_EQ(attribute.addStatus(), 0u);
  attribute.collect();
  uint32_t first_count = attribute->currentItemCount();
  uint32_t first_bytes = attribute->currentBufferBytes();
  ASSERT_GT(first_count, 0u);
  EXPECT_GE(first_bytes, first_count * sizeof(PDH_RAW_COUNTER_ITEM_W) * 6 / 5);

  // More than the fifth kept in reserve: each item takes its 32 bytes and its name. How
  // many new processes that takes depends on how many the machine runs (a busy one keeps
  // hundreds, and some end meanwhile), so batches start until the first buffer has grown.
  constexpr size_t kBatches = 20;
  std::vector<std::unique_ptr<NamedProcesses>> more;
  while (more.size() < kBatches && attribute->currentBufferBytes() <= first_bytes) {
    std::string name = "pdhgrowgrowgro";
    name += static_cast<char>('a' + more.size());
    more.push_back(std::make_unique<NamedProcesses>(name, 100));
    ASSERT_TRUE(more.back()->started());
    attribute.collect();  // into the other buffer, swapped
    attribute.collect();  // into the first buffer again, too small once enough have started
  }
  EXPECT_GT(attribute->currentBufferBytes(), first_bytes)
      << more.size() * 100 << " new processes fitted in the first buffer";
  std::vector<std::string> pids;
  attribute->getInstanceNames(&pids, true);
  EXPECT_EQ(pids.size(), attribute->currentItemCount());
  // Other processes of the machine come and go; the new ones are all there.
  for (const auto& batch : more)
    for (size_t i = 0; i < batch->size(); ++i)
      EXPECT_NE(std::find(pids.begin(), pids.end(), std::to_string((*batch)[i].pid())), pids.end());
  EXPECT_NE(std::find(pids.begin(), pids.end(), std::to_string(getpid())), pids.end());
}

TEST(QueryClassMetricTest, ValuesAreDoublesOnlyWithScaleAndPrecision) {
  struct Case {
    int scale, precision;
    bool is_double;
  } cases[] = {{0, 0, false}, {2, 0, false}, {0, 2, false}, {2, 1, true}};
  for (const Case& c : cases) {
    Attribute attribute(CounterAttribute("Available Bytes", false, c.scale, c.precision), u"Memory",
                        u"*", &localIndexDictionary());
    attribute.collect();
    std::unique_ptr<ResultMetric> value = attribute->calculate(0, -1);
    EXPECT_EQ(value->isNumberDouble(), c.is_double) << c.scale << "/" << c.precision;
    double number = c.is_double ? value->getMetricValueDouble()
                                : static_cast<double>(value->getMetricValue64());
    EXPECT_GT(number, 0);
  }
}

// A rate needs the instance's previous raw value: without it, or for an instance that
// is not there, the value is a 32-bit 0.
TEST(QueryClassMetricTest, ARateNeedsThePreviousSampleOfItsInstance) {
  Attribute attribute(CounterAttribute("Context Switches/sec"), u"System", u"*",
                      &localIndexDictionary());
  attribute.collect();
  auto first = attribute->calculate(0, 0);
  EXPECT_TRUE(first->isNumber()) << "no previous array yet";
  EXPECT_EQ(first->getMetricValue(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  attribute.collect();
  auto rate = attribute->calculate(0, 0);
  EXPECT_TRUE(rate->isNumber64());
  EXPECT_GT(rate->getMetricValue64(), 0) << "a running machine switches contexts";
  auto fresh = attribute->calculate(0, -1);
  EXPECT_TRUE(fresh->isNumber());
  EXPECT_EQ(attribute->calculate(5, 0)->getMetricValue(), 0) << "no such current item";
  EXPECT_EQ(attribute->calculate(0, 5)->getMetricValue(), 0) << "no such previous item";
}

}  // namespace
}  // namespace gnxhost
