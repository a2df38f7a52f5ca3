// The agent configuration model: sections, special sections, instances and the merge.
#include <gtest/gtest.h>

#include "qplprobe/config_model.h"

namespace {

using QPL::String;

// Checks the configuration model through its public calls: sections added and removed, an instance
// copied, instances found by name, and one configuration merged into another. The helper here
// starts its result as <absent> and drops the return value, so a missing entry shows up as that
// text in a failed comparison; this leans on getEntryValue leaving its argument alone on a miss,
// which CopiesAreIndependent asserts. MergeCases is a table: for each row a new target is built,
// the row fills an update, the two are merged, and the row's second function inspects the target.
String Entry(const QPL::ConfigSection* section, const char* key) {
  String value(u"<absent>");
  section->getEntryValue(String(key), value);
  return value;
}

TEST(QplConfigModel, SectionsWithTheSameNameAndTheSpecialOnes) {
  QPL::InstanceConfig instance(String(u"i1"));
  QPL::ConfigSection* first = instance.addSection(String(u"S"));
  QPL::ConfigSection* second = instance.addSection(String(u"S"));
  EXPECT_EQ(instance.getNumSections(), 2u);
  EXPECT_EQ(instance.getSection(String(u"S"), String()), first);
  // With two sections the valid indexes are 0 and 1, so 2 is the first one past the end and gives
  // null.
  EXPECT_EQ(instance.getSection(2), nullptr);
  // Name and identifier match both sections, and one call removes just the first of them. The
  // pointer first must not be followed after this.
  instance.removeSection(String(u"S"), String());
  EXPECT_EQ(instance.getSection(String(u"S"), String()), second);
  instance.removeSection(String(u"S"), String());
  EXPECT_EQ(instance.getNumSections(), 0u);

  QPL::ConfigSection* basic1 = instance.addSection(String(u"basic"));
  QPL::ConfigSection* basic2 = instance.addSection(String(u"basic"));
  // Of several sections named basic the one added last is the special one.
  EXPECT_EQ(instance.getBasicSection(), basic2);
  instance.addSection(String(u"_UNIX_STARTUP_"));
  // Both start-up names feed the same start-up pointer, so this later section takes it over from
  // the Unix one.
  QPL::ConfigSection* win = instance.addSection(String(u"_WIN32_STARTUP_"));
  EXPECT_EQ(instance.getStartUpSection(), win);
  // Removing a special section never leaves its pointer dangling: it moves to the last
  // remaining section of that kind, or becomes null.
  instance.removeSection(String(u"basic"), String());  // removes basic1
  EXPECT_EQ(instance.getBasicSection(), basic2);
  instance.removeSection(String(u"basic"), String());
  EXPECT_EQ(instance.getBasicSection(), nullptr);
  instance.removeSection(String(u"_WIN32_STARTUP_"), String());
  ASSERT_NE(instance.getStartUpSection(), nullptr);
  EXPECT_TRUE(instance.getStartUpSection()->getName() == String(u"_UNIX_STARTUP_"));
  (void)basic1;
}

TEST(QplConfigModel, CopiesAreIndependent) {
  QPL::InstanceConfig source(String(u"i"));
  QPL::ConfigSection* s = source.addSection(String(u"basic"));
  s->writeEntry(String(u"k"), String(u"v"));
  QPL::InstanceConfig copy(source);
  ASSERT_NE(copy.getBasicSection(), nullptr);
  // The copy needs a basic section of its own. If it pointed at the source's, the write below
  // would change the source too and s would read "changed".
  EXPECT_NE(copy.getBasicSection(), source.getBasicSection());
  copy.getBasicSection()->writeEntry(String(u"k"), String(u"changed"));
  EXPECT_TRUE(Entry(s, "k") == String(u"v"));
  EXPECT_TRUE(copy.getName() == String(u"i"));
  // Filled beforehand to prove that a failed lookup returns false and does not overwrite the
  // caller's string.
  String untouched(u"keep");
  EXPECT_FALSE(s->getEntryValue(String(u"absent"), untouched));
  EXPECT_TRUE(untouched == String(u"keep"));
}

TEST(QplConfigModel, InstancesByName) {
  QPL::AgentConfig config;
  QPL::InstanceConfig* a = config.createInstance(String(u"a"));
  a->addSection(String(u"S"));
  // Creating an instance under a known name returns the existing one; the section count below
  // shows that it was not emptied on the way.
  EXPECT_EQ(config.createInstance(String(u"a")), a);
  EXPECT_EQ(a->getNumSections(), 1u);
  EXPECT_TRUE(config.containsInstance(String(u"a")));
  EXPECT_FALSE(config.containsInstance(String(u"b")));
  EXPECT_EQ(config.getInstance(String(u"b")), nullptr);
  // An empty name is a name like others: "a" and "" make two instances.
  config.createInstance(String());
  EXPECT_EQ(config.getInstanceNames().getSize(), 2u);
}

TEST(QplConfigModel, MergeCases) {
  struct Case {
    const char* what;
    // The rows' lambdas capture nothing, which is what lets them convert to these plain function
    // pointers. They return void because ASSERT_NE and ASSERT_EQ need that.
    void (*update)(QPL::InstanceConfig&);
    void (*check)(QPL::AgentConfig&);
  } cases[] = {
      {"entries merge into the matching section",
       [](QPL::InstanceConfig& u) {
         QPL::ConfigSection* s = u.addSection(String(u"S"));
         s->setID(String(u"1"));
         s->writeEntry(String(u"a"), String(u"1"));
       },
       [](QPL::AgentConfig& t) {
         QPL::ConfigSection* s = t.getInstance(String(u"i"))->getSection(String(u"S"), String(u"1"));
         ASSERT_NE(s, nullptr);
         // The target held a=0 and b=2 and the update brings a=1 only, so a is overwritten and b
         // survives.
         EXPECT_TRUE(Entry(s, "a") == String(u"1"));
         EXPECT_TRUE(Entry(s, "b") == String(u"2"));
       }},
      {"a section without entries removes the first match",
       [](QPL::InstanceConfig& u) { u.addSection(String(u"T"))->setID(String(u"x")); },
       [](QPL::AgentConfig& t) {
         QPL::InstanceConfig* i = t.getInstance(String(u"i"));
         ASSERT_NE(i->getSection(String(u"T"), String(u"x")), nullptr) << "the second T stays";
         // The target began with three sections, S and two T. The update's T:x has no entries and
         // takes away the T with n=1, leaving S and the T with n=2.
         EXPECT_EQ(i->getNumSections(), 2u);
         EXPECT_TRUE(Entry(i->getSection(String(u"T"), String(u"x")), "n") == String(u"2"));
       }},
      {"a section the target lacks is appended with its identifier",
       [](QPL::InstanceConfig& u) {
         QPL::ConfigSection* s = u.addSection(String(u"New"));
         s->setID(String(u"7"));
         s->writeEntry(String(u"k"), String(u"v"));
       },
       [](QPL::AgentConfig& t) {
         QPL::InstanceConfig* i = t.getInstance(String(u"i"));
         // Three sections plus the appended one make four, so the new section sits at index 3,
         // behind those already there.
         ASSERT_EQ(i->getNumSections(), 4u);
         EXPECT_TRUE(i->getSection(3)->getName() == String(u"New"));
         EXPECT_TRUE(i->getSection(3)->getID() == String(u"7"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QPL::AgentConfig target;
    QPL::InstanceConfig* i = target.createInstance(String(u"i"));
    QPL::ConfigSection* s = i->addSection(String(u"S"));
    s->setID(String(u"1"));
    s->writeEntry(String(u"a"), String(u"0"));
    s->writeEntry(String(u"b"), String(u"2"));
    // Two sections that agree in name and identifier; only the entry n tells which of them a merge
    // removed.
    for (int n = 1; n <= 2; ++n) {
      QPL::ConfigSection* t = i->addSection(String(u"T"));
      t->setID(String(u"x"));
      t->writeEntry(String(u"n"), String(std::to_string(n).c_str()));
    }
    QPL::AgentConfig update;
    // The update's instance has the target's name, so the merge pairs the two.
    c.update(*update.createInstance(String(u"i")));
    QPL::AgentConfig::updateConfiguration(target, update);
    c.check(target);
  }

  QPL::AgentConfig target, update;
  // The target has no instance at all here, and the merge has to bring in the update's whole.
  update.createInstance(String(u"fresh"))->addSection(String(u"S"))->writeEntry(String(u"k"), String(u"v"));
  QPL::AgentConfig::updateConfiguration(target, update);
  EXPECT_TRUE(target.containsInstance(String(u"fresh")));
  // An update without instances is refused with an exception, although the target holds one by
  // now.
  QPL::AgentConfig empty;
  EXPECT_THROW(QPL::AgentConfig::updateConfiguration(target, empty), QPL::IndexOutOfBoundsException);
}

}  // namespace
