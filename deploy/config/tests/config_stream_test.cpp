// The configuration stream: the written form byte for byte, write-then-parse round trips
// of generated configurations, and the parser's failures.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "config_equal.h"
#include "qplprobe/config_stream.h"
#include "qtest/trace_capture.h"

namespace {

using QPL::String;

// Holds the configuration stream to its exact text and checks that writer and parser undo each
// other. One group compares written streams with literals, one writes 200 generated configurations
// and parses them back, and the rest feed hand-written texts to the parser to pin down what it
// accepts, what it keeps after a failure and what it traces. The helper here turns the library's
// string into a standard one by its length, so that the test framework can compare it with a
// literal.
std::u16string U(const String& s) { return std::u16string(s.getData(), s.length()); }

// The flag all goes straight to the writer; false leaves the special sections out, as the
// null-configuration test shows. A failed write is reported but still returns the text, which is
// then empty.
String Write(const QPL::AgentConfig& config, bool all = true) {
  String out;
  EXPECT_TRUE(QPL::ConfigDataStreamWriter(&config, all).write(out));
  return out;
}

TEST(QplConfigStream, WrittenFormOfTheExample) {
  QPL::AgentConfig config;
  QPL::ConfigSection* s = config.createInstance(String(u"i1"))->addSection(String(u"S"));
  s->setID(String(u"1"));
  s->writeEntry(String(u"a"), String(u"1"));
  s->writeEntry(String(u"b"), String());
  // An empty value is written as one blank, which is why b= is followed by two before the closing
  // brace; the parser trims it away again.
  EXPECT_EQ(U(Write(config)), u"INSTANCE=i1 [\n\tSECTION=S:1 [ { a=1 }  { b=  }  ]\n]\n");
}

TEST(QplConfigStream, SpecialSectionsAndNullConfiguration) {
  QPL::AgentConfig config;
  config.createInstance(String(u"x"))->addSection(String(u"basic"))->writeEntry(String(u"k"), String(u"v"));
  // Without the special sections the instance's block is still written, only with nothing inside.
  EXPECT_EQ(U(Write(config, false)), u"INSTANCE=x [\n]\n");
  EXPECT_EQ(U(Write(config, true)), u"INSTANCE=x [\n\tSECTION=basic [ { k=v }  ]\n]\n");
  String out(u"kept");
  EXPECT_FALSE(QPL::ConfigDataStreamWriter(nullptr, true).write(out));
  // A null configuration makes the write fail before the output is touched, so a caller's text
  // stays as it was.
  EXPECT_EQ(U(out), u"kept");
}

// Texts a configuration really holds: paths with runs of backslashes, the stream's own
// specials, keywords, colons, Japanese text.
const std::vector<std::u16string> kTexts = {
    u"plain",          u"C:\\\\server\\share\\",  u"a\\\\\\]b",     u"[x]{y}=z",
    u"INSTANCE=i",     u"SECTION=s [",            u"na:me:x",       u"\u65E5\u672C\u8A9E",
    u"trailing\\",     u"\\",                     u"={}[]",         u"a b  c",
    u"\u00E9t\u00E9",  u"x\\{",                   u"]",             u"1",
};

TEST(QplConfigStream, GeneratedConfigurationsComeBackUnchanged) {
  // The seed is fixed, so a failing round comes back on the next run.
  std::mt19937 random(20261218);
  auto pick = [&](bool allow_empty) {
    // The upper bound is inclusive. With 16 texts, allowing empty draws from 0 to 16, and 16, one
    // past the last text, stands for the empty string; otherwise the draw ends at 15.
    std::uniform_int_distribution<size_t> any(0, kTexts.size() - (allow_empty ? 0 : 1));
    size_t i = any(random);
    return i == kTexts.size() ? String() : String(kTexts[i].c_str());
  };
  for (int round = 0; round < 200; ++round) {
    QPL::AgentConfig config;
    // Rounds cycle through one to three instances and zero to three sections. A name drawn twice
    // gives the same instance again, which then collects the sections of both turns.
    int instances = 1 + round % 3;
    for (int i = 0; i < instances; ++i) {
      QPL::InstanceConfig* instance = config.createInstance(pick(true));
      int sections = round % 4;
      for (int s = 0; s < sections; ++s) {
        QPL::ConfigSection* section = instance->addSection(pick(true));
        section->setID(pick(true));
        // Zero to three entries, shifted by the section's index, so sections without entries are
        // among those that must survive the trip.
        int entries = (round + s) % 4;
        // Keys are never empty because the parser refuses a blank key; values may be.
        for (int e = 0; e < entries; ++e) section->writeEntry(pick(false), pick(true));
      }
    }
    String text = Write(config);
    QPL::AgentConfig back;
    ASSERT_TRUE(QPL::ConfigDataStreamParser(text).parse(back)) << static_cast<const char*>(text.c_str());
    std::string why;
    EXPECT_TRUE(qpltest::SameConfiguration(config, back, &why))
        << why << " in " << static_cast<const char*>(text.c_str());
  }
}

TEST(QplConfigStream, AcceptedForms) {
  // Each text holds one instance. Text before INSTANCE= and after its closing bracket is passed
  // over, and a section's name ends at the first colon that is not escaped: a\:b:c:d gives the
  // name a:b and the identifier c:d.
  struct Case {
    const char16_t* text;
    const char16_t* section_name;  // of the first section, null: none expected
    const char16_t* section_id;
    const char16_t* key;
    const char16_t* value;
  } cases[] = {
      {u"INSTANCE= []", nullptr, nullptr, nullptr, nullptr},
      {u"junk INSTANCE=i [ SECTION=Port:2 [ { k = v } ] ] tail", u"Port", u"2", u"k", u"v"},
      {u"INSTANCE=i [ SECTION=Port: [ { k= } ] ]", u"Port", u"", u"k", u""},
      {u"INSTANCE=i [ SECTION= [ ] ]", u"", u"", nullptr, nullptr},
      {u"INSTANCE=i [ SECTION=a\\:b:c:d [ { \\{k\\}=\\[v\\] } ] ]", u"a:b", u"c:d", u"{k}", u"[v]"},
      {u"INSTANCE=i [ SECTION=S [ {k=1} {k=2} ] ]", u"S", u"", u"k", u"2"},
      // Trimmed, unescaped, trimmed again: escaped blanks at the ends and a lone escape
      // at the end are gone.
      {u"INSTANCE=i [ SECTION=S [ { \\ k\\  = \\  v\\  } ] ]", u"S", u"", u"k", u"v"},
      {u"INSTANCE=i [ SECTION=S [ { k=\\  } ] ]", u"S", u"", u"k", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<const char*>(String(c.text).c_str()));
    QPL::AgentConfig config;
    ASSERT_TRUE(QPL::ConfigDataStreamParser(String(c.text)).parse(config));
    QPL::Array<String> names = config.getInstanceNames();
    ASSERT_EQ(names.getSize(), 1u);
    QPL::InstanceConfig* instance = config.getInstance(names[0]);
    // A null name marks a row without sections; there is no first section to look at, so the row
    // ends here.
    if (!c.section_name) {
      EXPECT_EQ(instance->getNumSections(), 0u);
      continue;
    }
    ASSERT_GE(instance->getNumSections(), 1u);
    QPL::ConfigSection* section = instance->getSection(0u);
    EXPECT_EQ(U(section->getName()), c.section_name);
    EXPECT_EQ(U(section->getID()), c.section_id);
    if (c.key) {
      String value;
      // With {k=1} {k=2} the second entry replaces the first, so the value read here is 2.
      ASSERT_TRUE(section->getEntryValue(String(c.key), value));
      EXPECT_EQ(U(value), c.value);
    }
  }
}

TEST(QplConfigStream, FailuresKeepWhatCameBefore) {
  // How much is kept depends on where the text breaks. A block without its end stores nothing, not
  // even the complete instance a before it, while a bad entry leaves instance a with the entries
  // read up to there.
  struct Case {
    const char16_t* text;
    const char* trace;
    unsigned instances;  // in the configuration afterwards
    unsigned entries;    // of instance "a"'s first section, when it exists
  } cases[] = {
      {u"   ", "No instances found in data stream", 0, 0},
      {u"INSTANCE=a [ SECTION=S [ { k=v } ] ] INSTANCE=b [ ", "Could not find end of INSTANCE", 0, 0},
      {u"INSTANCE=a [ SECTION=S [ { k=v } { =x } ] ]", "key was blank for", 1, 1},
      {u"INSTANCE=a [ SECTION=S [ { k=v } {=x} ] ]", "key was blank for", 1, 1},
      {u"INSTANCE=a [ SECTION=S [ { k=v } { novalue } ] ]", "key/value string malformed", 1, 1},
      {u"INSTANCE=a [ SECTION=S [ { k=v } ] SECTION=T [ ] ]", nullptr, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<const char*>(String(c.text).c_str()));
    qtest::TraceCapture capture("ERROR");
    QPL::AgentConfig config;
    // A null trace marks the row that must parse: a section without entries, T, is no error.
    EXPECT_EQ(QPL::ConfigDataStreamParser(String(c.text)).parse(config), c.trace == nullptr);
    if (c.trace) {
      EXPECT_TRUE(capture.Has(c.trace));
    }
    EXPECT_EQ(config.getInstanceNames().getSize(), c.instances);
    // The first two rows leave no instance a, so the lookup gives null and there is nothing to
    // count.
    if (QPL::InstanceConfig* a = config.getInstance(String(u"a"))) {
      EXPECT_EQ(a->getSection(0u)->getEntryNames().getSize(), c.entries);
    }
  }
}

TEST(QplConfigStream, TwoBlocksOfOneInstanceMerge) {
  QPL::AgentConfig config;
  ASSERT_TRUE(QPL::ConfigDataStreamParser(String(u"INSTANCE=i [ SECTION=A [ ] ] INSTANCE=i [ SECTION=B [ ] ]"))
                  .parse(config));
  QPL::InstanceConfig* i = config.getInstance(String(u"i"));
  // The second block adds to the instance the first one made and does not replace it, so A stays
  // at index 0 and B follows.
  ASSERT_EQ(i->getNumSections(), 2u);
  EXPECT_EQ(U(i->getSection(1u)->getName()), u"B");
}

TEST(QplConfigStream, TracesNeverShowValues) {
  // A stream, one cut short, and a program's message that is no stream at all.
  for (const char16_t* text :
       {u"INSTANCE=i [ SECTION=S [ { PASSWORD={AES256:k:s3cr3t} } { =x } ] ]",
        u"INSTANCE=i [ SECTION=S [ Password=s3cr3t", u"Password=s3cr3t\n"}) {
    SCOPED_TRACE(static_cast<const char*>(String(text).c_str()));
    // At full trace the detail messages are caught too, not only the errors about the broken
    // texts.
    qtest::TraceCapture capture("ALL");
    QPL::AgentConfig config;
    QPL::ConfigDataStreamParser(String(text)).parse(config);
    // Shows that the capture really received the parser's trace; without it the check below would
    // pass on an empty capture.
    EXPECT_TRUE(capture.Has("Parsing data stream"));
    EXPECT_FALSE(capture.Has("s3cr3t"));
  }
}

}  // namespace
