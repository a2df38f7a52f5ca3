// Attribute definitions, value maps, typed values with scaling and mapping, and rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/list_element.h"
#include "qtest/trace_capture.h"

namespace gnxhost {
namespace {

// Builds attribute definitions, makes typed values from them and collects those values into rows,
// checking each stage. This helper creates a Metric that the test keeps, while values receive only
// a plain pointer to it; the definition decides about key, scale and map. Values are handed to a
// ResultInstance by unique_ptr, so the row owns them and can derive its name from those that are
// keys. The later tests change or copy values inside a row and check that its counts, name and
// written forms still agree.
std::unique_ptr<Metric> makeMetric(const char* name, int32_t raw_type = NUMERIC_DATA,
                                   const char* map = nullptr, bool key = false) {
  auto m = std::make_unique<Metric>();
  m->setPortavaName(name);
  m->setMetricName(name);
  m->setRawMetricType(raw_type);
  m->setIsKey(key);
  // Comes after the type, because a map is refused on a text attribute and would otherwise be
  // judged against the wrong type. A null map leaves the metric unmapped.
  m->setMapSourceData(map);
  return m;
}

TEST(ListCursor, WalksNextLinksAndStaysFinished) {
  ListCursor empty(nullptr);
  EXPECT_FALSE(empty.hasMoreElements());
  // Stepping an empty cursor has to be harmless and leave it empty.
  empty.setToNext();
  EXPECT_EQ(empty.getCurrentElement(), nullptr);

  ListElement a, b;
  a.setNextElement(&b);
  ListCursor cursor(&a);
  int seen = 0;
  for (; cursor.hasMoreElements(); cursor.setToNext()) ++seen;
  EXPECT_EQ(seen, 2);
  // A step past the end must neither wrap around nor crash; only setToFirst makes the cursor
  // usable again.
  cursor.setToNext();
  EXPECT_FALSE(cursor.hasMoreElements());
  cursor.setToFirst();
  EXPECT_EQ(cursor.getCurrentElement(), &a);
}

TEST(Metric, ValueMapsMatchByEqualityOnly) {
  // A map text is a default followed by triples of operator, match and result. "0 3 1 100" has
  // default 0 and one entry that turns 1 into 100, so an input of 2 falls back to 0. A lone "5"
  // has no entries and answers 5 for any input.
  struct Case {
    const char* map;
    int32_t default_value;
    size_t entries;
    int32_t input;
    int32_t mapped;
  } cases[] = {
      {"5", 5, 0, 1, 5},
      {"5", 5, 0, 99, 5},
      {"0 3 1 100", 0, 1, 1, 100},
      {"0 3 1 100", 0, 1, 2, 0},
      {"0 4 1 100", 0, 1, 1, 100},  // the operator code does not change the lookup
      {"0  1 1 100", 0, 1, 1, 100},  // two blanks
      {"0 1 1 10 1 2 20", 0, 2, 2, 20},
      {"-7 0 -1 -100", -7, 1, -1, -100},
  };
  for (const Case& c : cases) {
    auto m = makeMetric("m", NUMERIC_DATA, c.map);
    EXPECT_STREQ(m->getMapSourceData(), c.map);
    EXPECT_EQ(m->getDefaultMappedValue(), c.default_value) << c.map;
    EXPECT_EQ(m->getMappedValues().size(), c.entries) << c.map;
    EXPECT_EQ(m->findMappedValue(c.input), c.mapped) << c.map << " " << c.input;
  }
  auto parsed = makeMetric("m", NUMERIC_DATA, "0 1 1 10 1 2 20");
  ASSERT_EQ(parsed->getMappedValues().size(), 2u);
  // The second triple, "1 2 20", is stored in reading order after the first.
  EXPECT_EQ(parsed->getMappedValues()[1].op, 1);
  EXPECT_EQ(parsed->getMappedValues()[1].match, 2);
  EXPECT_EQ(parsed->getMappedValues()[1].result, 20);
}

TEST(Metric, MapOnATextAttributeIsRefusedWithATrace) {
  qtest::TraceCapture trace("ERROR");
  auto m = makeMetric("text", STRING_DATA, "0 1 1 100");
  // The refused map leaves no trace in the metric: the source text stays null and a lookup gives
  // 0.
  EXPECT_EQ(m->getMapSourceData(), nullptr);
  EXPECT_TRUE(trace.Has("Error: metric is not of numeric type: text 0")) << trace.Text();
  EXPECT_EQ(m->findMappedValue(1), 0);
}

TEST(MetricDeathTest, MalformedMapsEndTheProcess) {
  // The bad entries are operator codes outside the accepted range, 6 and -1, and triples that
  // break off early. Text without any number lacks even the default and ends with a different exit
  // code.
  struct Case {
    const char* map;
    int code;
  } cases[] = {
      {"0 6 1 100", kExitMapBadEntry},
      {"0 1 1", kExitMapBadEntry},
      {"0 1", kExitMapBadEntry},
      {"0 -1 1 2", kExitMapBadEntry},
      {"", kExitMapMissingDefault},
      {"   ", kExitMapMissingDefault},
  };
  for (const Case& c : cases) {
    // The statement runs in a child process, so the exit does not end the test run. Only the low
    // eight bits of an exit code reach the parent, hence the mask.
    EXPECT_EXIT(makeMetric("m", NUMERIC_DATA, c.map), ::testing::ExitedWithCode(c.code & 0xFF), "")
        << "'" << c.map << "'";
  }
}

TEST(Metric, NamesFlagsAndDerivation) {
  qtest::TraceCapture trace("STATE");
  Metric m;
  EXPECT_FALSE(m.isDerived());
  // A Metric made directly has size 0; the default of 4 comes from reading a metric element.
  EXPECT_EQ(m.getSize(), 0);
  // A null name is traced and replaced by a fallback text. The call returns normally, although its
  // trace speaks of exiting.
  m.setPortavaName(nullptr);
  m.setMetricName(nullptr);
  EXPECT_STREQ(m.getName(), "Unknown Portava Name");
  EXPECT_STREQ(m.getMetricName(), "Unknown Metric Name");
  EXPECT_TRUE(trace.Has("error: Passed in null portava metric name. exiting"));
  EXPECT_TRUE(trace.Has("Error: Passed in null metric name"));
  m.setOperands("a", "b", '+');
  EXPECT_TRUE(m.isDerived());
  EXPECT_EQ(m.getMetricType(), 0);
}

TEST(ResultMetric, ScalingKeepsTransparentIntegersAsDoubles) {
  // A value becomes a double only if the scale is not zero, the metric is transparent and there is
  // no map. The fourth case meets the first two conditions, but its map keeps the integer kind.
  struct Case {
    int32_t scale;
    bool transparent;
    const char* map;
    int32_t kind;
  } cases[] = {
      {2, true, nullptr, ResultMetric::kNumberDouble},
      {2, false, nullptr, ResultMetric::kNumber},
      {0, true, nullptr, ResultMetric::kNumber},
      {2, true, "9 0 1 100", ResultMetric::kNumber},  // a map keeps the constructor's kind
  };
  for (const Case& c : cases) {
    auto m = makeMetric("v", NUMERIC_DATA, c.map);
    m->setScale(c.scale);
    m->setScaleTransparent(c.transparent);
    ResultMetric value(m.get(), int32_t{5});
    EXPECT_EQ(value.getKind(), c.kind) << c.scale << c.transparent;
    // The value is converted and not divided: with a scale of 2, the integer 5 is held as 5.0.
    if (c.kind == ResultMetric::kNumberDouble) EXPECT_EQ(value.getMetricValueDouble(), 5.0);
  }
  auto scaled = makeMetric("v");
  scaled->setScale(1);
  scaled->setScaleTransparent(true);
  // The largest unsigned value must not pass through a signed type on its way to double, where it
  // would turn into -1. As a double it rounds to 2^64.
  ResultMetric huge(scaled.get(), std::numeric_limits<uint64_t>::max());
  EXPECT_TRUE(huge.isNumberDouble());
  EXPECT_DOUBLE_EQ(huge.getMetricValueDouble(), 1.8446744073709552e19);
  ResultMetric negative(scaled.get(), int64_t{-3});
  EXPECT_EQ(negative.getMetricValueDouble(), -3.0);
}

TEST(ResultMetric, MappingReplacesTheValueAndKeepsTheRawOne) {
  // The default is 9, 1 becomes 100 and -1 becomes -50; the operator codes 0 and 0 play no part in
  // the lookup.
  auto m = makeMetric("state", NUMERIC_DATA, "9 0 1 100 0 -1 -50");
  struct Case {
    std::unique_ptr<ResultMetric> value;
    int32_t kind;
    int64_t mapped;
    int64_t raw;
  };
  // The lookup works on 32-bit integers whatever the kind of the value, and the result keeps that
  // kind. -1.7 is truncated to -1, finds -50 and is stored as a double, with -1 as its raw value.
  Case cases[] = {
      {std::make_unique<ResultMetric>(m.get(), int32_t{1}), ResultMetric::kNumber, 100, 1},
      {std::make_unique<ResultMetric>(m.get(), int32_t{2}), ResultMetric::kNumber, 9, 2},
      {std::make_unique<ResultMetric>(m.get(), int64_t{0x100000001}), ResultMetric::kNumber64, 100,
       0x100000001},  // low 32 bits look up 1
      {std::make_unique<ResultMetric>(m.get(), uint64_t{1}), ResultMetric::kNumberU64, 100, 1},
      {std::make_unique<ResultMetric>(m.get(), -1.7), ResultMetric::kNumberDouble, -50, -1},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.value->isMappedData());
    EXPECT_EQ(c.value->getKind(), c.kind);
    EXPECT_EQ(c.value->getRawValue64(), c.raw);
    // The default branch serves both 64-bit kinds, signed and unsigned, which share one getter.
    switch (c.kind) {
      case ResultMetric::kNumber: EXPECT_EQ(c.value->getMetricValue(), c.mapped); break;
      case ResultMetric::kNumberDouble: EXPECT_EQ(c.value->getMetricValueDouble(), c.mapped); break;
      default: EXPECT_EQ(c.value->getMetricValue64(), c.mapped); break;
    }
  }
  ResultMetric plain(makeMetric("p").get(), int32_t{1});
  EXPECT_FALSE(plain.isMappedData());
}

TEST(ResultMetric, TextValuesCopiesAndEquality) {
  auto m = makeMetric("t", STRING_DATA, nullptr, true);
  // The cast selects the constructor for C strings, as a bare nullptr could also mean the
  // UTF8String pointer. A null text is stored as "No value".
  ResultMetric none(m.get(), static_cast<const char*>(nullptr));
  EXPECT_STREQ(none.getStringValue(), "No value");
  EXPECT_TRUE(none.isKey());
  EXPECT_FALSE(none.isCounter());

  auto n = makeMetric("n");
  ResultMetric one32(n.get(), int32_t{1});
  ResultMetric one64(n.get(), int64_t{1});
  ResultMetric other32(n.get(), int32_t{1});
  ResultMetric text_a(m.get(), "a");
  ResultMetric text_b(m.get(), "a");
  auto u1 = std::make_unique<UTF8String>();
  u1->initFromUTF8String("x");
  auto u2 = std::make_unique<UTF8String>();
  u2->initFromUTF8String("x");
  ResultMetric utf_a(m.get(), std::move(u1));
  ResultMetric utf_b(m.get(), std::move(u2));
  struct Case {
    const ResultMetric& a;
    const ResultMetric& b;
    bool equal;
  } cases[] = {{one32, one64, false}, {one32, other32, true}, {text_a, text_b, true},
               {utf_a, utf_b, true}, {text_a, utf_a, false}};
  for (const Case& c : cases) EXPECT_EQ(c.a.areValuesEqual(c.b), c.equal);

  // The first argument renames the metric in the copy only; the values still compare equal, so the
  // name is not part of equality.
  auto copy = utf_a.getDeepCopy("other metric", nullptr);
  EXPECT_STREQ(copy->getMetricName(), "other metric");
  EXPECT_EQ(copy->getName(), utf_a.getName());
  EXPECT_TRUE(copy->areValuesEqual(utf_a));
  // Two different objects, so changing or destroying one value cannot touch the text of the other.
  EXPECT_NE(copy->getUTF8StringData(), utf_a.getUTF8StringData());

  // Receives the text when one has to be made for a number. The returned pointer then refers to it
  // and is valid only as long as owned keeps it.
  std::unique_ptr<UTF8String> owned;
  EXPECT_STREQ(ResultMetric(n.get(), int64_t{-5}).toUTF8String(&owned)->getUTF8Value(), "-5");
  EXPECT_STREQ(ResultMetric(n.get(), uint64_t{18446744073709551615u}).toUTF8String(&owned)->getUTF8Value(),
               "18446744073709551615");
  // A UTF-8 value returns its own object instead, and the text left in owned by the previous call
  // is dropped. A double has no such form and gives null.
  EXPECT_EQ(utf_a.toUTF8String(&owned), utf_a.getUTF8StringData());
  EXPECT_EQ(owned, nullptr);
  EXPECT_EQ(ResultMetric(n.get(), 1.5).toUTF8String(&owned), nullptr);
}

TEST(ResultInstance, InstanceNameJoinsKeyValues) {
  auto a = makeMetric("A", STRING_DATA, nullptr, true);
  auto b = makeMetric("B");
  auto c = makeMetric("C", NUMERIC_DATA, nullptr, true);
  auto d = makeMetric("D", NUMERIC_64BIT_DATA, nullptr, true);
  auto e = makeMetric("E", NUMERIC_DATA, nullptr, true);
  ResultInstance row("tmp", 4);
  row.addMetric(std::make_unique<ResultMetric>(a.get(), "disk1"));
  // The first key value replaces the constructor name; later ones are appended after a bar.
  EXPECT_STREQ(row.getInstanceName(), "disk1");
  row.addMetric(std::make_unique<ResultMetric>(b.get(), int32_t{3}));
  row.addMetric(std::make_unique<ResultMetric>(c.get(), int32_t{7}));
  // B is not a key, so its 3 does not appear in the name between disk1 and 7.
  EXPECT_STREQ(row.getInstanceName(), "disk1|7");
  row.addMetric(std::make_unique<ResultMetric>(d.get(), uint64_t{18446744073709551615u}));
  EXPECT_STREQ(row.getInstanceName(), "disk1|7|18446744073709551615");
  {
    qtest::TraceCapture trace("ERROR");
    row.addMetric(std::make_unique<ResultMetric>(e.get(), 2.5));  // a double is no key text
    EXPECT_TRUE(trace.Has("Unknown metric type for metric E"));
  }
  EXPECT_STREQ(row.getInstanceName(), "disk1|7|18446744073709551615");
  // The double was refused as key text but is still stored in the row, so the row counts five
  // values and only three keys. It also holds one more than the four announced to the constructor.
  EXPECT_EQ(row.getActualMetricCount(), 5);
  EXPECT_EQ(row.getKeyCount(), 3);
  EXPECT_EQ(row.getResultMetric("B")->getMetricValue(), 3);
  EXPECT_EQ(row.getResultMetric("Z"), nullptr);

  // Without any key value the name given to the constructor stays.
  ResultInstance unnamed("constructor name", 1);
  unnamed.addMetric(std::make_unique<ResultMetric>(b.get(), int32_t{1}));
  EXPECT_STREQ(unnamed.getInstanceName(), "constructor name");

  // Long enough to show that a key is not cut to the length of the name it replaces.
  std::string long_key(100, 'k');
  ResultInstance grown("x", 1);
  grown.addMetric(std::make_unique<ResultMetric>(a.get(), long_key.c_str()));
  EXPECT_EQ(grown.getInstanceName(), long_key);
}

TEST(ResultInstance, DeepCopyKeepsCountsDerivedValuesAndTimestamp) {
  auto k = makeMetric("K", STRING_DATA, nullptr, true);
  auto v = makeMetric("V");
  auto d = makeMetric("D");
  ResultInstance row("r", 2);
  row.addMetric(std::make_unique<ResultMetric>(k.get(), "key"));
  row.addMetric(std::make_unique<ResultMetric>(v.get(), int32_t{4}));
  // Derived values are kept apart from the plain ones and do not raise the actual count, which
  // stays at 2.
  row.addDerivedMetric(std::make_unique<ResultMetric>(d.get(), 8.0));
  row.setTimestamp("1261218000000");
  EXPECT_EQ(row.getActualMetricCount(), 2);
  auto copy = row.getDeepCopy();
  EXPECT_STREQ(copy->getInstanceName(), "key");
  EXPECT_EQ(copy->getActualMetricCount(), 2);
  EXPECT_EQ(copy->getExpectedMetricCount(), 2);
  EXPECT_EQ(copy->getKeyCount(), 1);
  // Lookup by name also finds derived values.
  ASSERT_NE(copy->getResultMetric("D"), nullptr);
  EXPECT_EQ(copy->getResultMetric("D")->getMetricValueDouble(), 8.0);
  EXPECT_NE(copy->getResultMetric("D"), row.getResultMetric("D"));
  EXPECT_STREQ(copy->getTimestamp(), "1261218000000");
  int plain = 0;
  // The cursor walks only the plain values; K and V are seen, D is not.
  for (ListCursor c = copy->getMetricCursor(); c.hasMoreElements(); c.setToNext()) ++plain;
  EXPECT_EQ(plain, 2);
  int derived = 0;
  // getNextElement both returns the element and moves on, so it serves as the loop step here.
  for (PtrVectorIterator it = copy->getDerivedMetrics(); it.hasMoreElements(); it.getNextElement()) ++derived;
  EXPECT_EQ(derived, 1);
}

// The row's written forms, which the row writer reads instead of the values, stay those of
// the values: past the expected count (the array moves) and after a value changes.
TEST(ResultInstance, WrittenFormsFollowTheirValues) {
  auto n = makeMetric("N");
  auto t = makeMetric("T", STRING_DATA);
  // One value is announced and 100 are added, which forces the storage of the written forms to
  // grow several times.
  ResultInstance row("r", 1);
  constexpr int kValues = 100;
  for (int i = 0; i < kValues; ++i) {
    // The last digit of the index picks the kind: 3 is text, 5 signed and 7 unsigned 64-bit, 9 a
    // double, and the rest are 32-bit integers. The checks at the end rely on this pattern, as 9,
    // 15 and 17 are not changed in between.
    if (i % 10 == 3)
      row.addMetric(std::make_unique<ResultMetric>(t.get(), "text"));
    else if (i % 10 == 5)
      row.addMetric(std::make_unique<ResultMetric>(n.get(), int64_t{-5000000000} - i));
    else if (i % 10 == 7)
      row.addMetric(std::make_unique<ResultMetric>(n.get(), uint64_t{18446744073709551615u} - i));
    else if (i % 10 == 9)
      row.addMetric(std::make_unique<ResultMetric>(n.get(), -0.25 * i));
    else
      row.addMetric(std::make_unique<ResultMetric>(n.get(), int32_t{-i}));
  }
  const std::vector<ResultMetric*>& values = row.getMetrics();
  ASSERT_EQ(values.size(), static_cast<size_t>(kValues));
  // The changes go through the value pointers and not through the row, so the row has to notice
  // them by itself.
  values[0]->setMetricValue(int32_t{-7});
  values[1]->set64BitMetricValue(INT64_MIN);
  values[2]->setDoubleMetricValue(1.5);
  values[3]->setMetricValue(int32_t{12});  // a text becomes a number
  values[4]->setMetricValue(std::string("now text"));
  values[6]->setMetricValue(std::make_unique<UTF8String>());
  // The forms held by the row are collected before any value is asked for its own, so that asking
  // could not refresh a stale form and hide it.
  std::vector<ResultMetric::Written> written;
  for (size_t i = 0; i < values.size(); ++i) written.push_back(row.getWrittenValue(i));
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    const ResultMetric::Written own = values[i]->written();
    EXPECT_EQ(written[i].kind, own.kind);
    EXPECT_EQ(written[i].bits, own.bits);
  }
  // A 32-bit value is widened with its sign, so -7 fills the upper 32 bits with ones.
  EXPECT_EQ(written[0].bits, static_cast<uint64_t>(int64_t{-7}));
  EXPECT_EQ(written[1].bits, static_cast<uint64_t>(INT64_MIN));
  EXPECT_EQ(written[2].kind, ResultMetric::kNumberDouble);
  // The kind follows the last value set: this one started as text and is now a 32-bit number.
  EXPECT_EQ(written[3].kind, ResultMetric::kNumber);
  EXPECT_EQ(written[4].kind, ResultMetric::kString);
  EXPECT_EQ(written[6].kind, ResultMetric::kUTF8String);
  EXPECT_EQ(written[9].kind, ResultMetric::kNumberDouble);
  EXPECT_EQ(written[15].kind, ResultMetric::kNumber64);
  EXPECT_EQ(written[17].kind, ResultMetric::kNumberU64);
  // The full unsigned range survives; the loop subtracted the index 17 from the maximum.
  EXPECT_EQ(written[17].bits, uint64_t{18446744073709551615u} - 17);
}

}  // namespace
}  // namespace gnxhost
