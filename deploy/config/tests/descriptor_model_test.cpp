// The deployment descriptor model: defaults, restricted values, section lookups, and deep
// copies that own what they hold.
#include <gtest/gtest.h>

#include <vector>

#include "qplprobe/descriptor_model.h"

namespace {

using QPL::String;

// Checks the objects a deployment descriptor is read into, without reading one: properties,
// values, labels, sections and the agent that holds them. The common thread is ownership. Setters
// and add calls are followed by a change to the argument, and copies are compared by pointer as
// well as by content, to show that nothing is shared. The helper here makes a label with only its
// default text set.
QPL::NLSText Text(const char16_t* text) {
  QPL::NLSText t;
  t.setDefaultText(String(text));
  return t;
}

TEST(QplDescriptorModel, PropertyDefaultsAndRestrictedValues) {
  // A new property has type 0 and is required, and its two lists are null rather than empty, so
  // code that walks them has to test the pointer first.
  QPL::Property p;
  EXPECT_EQ(p.getType(), 0);
  EXPECT_TRUE(p.isRequired());
  EXPECT_EQ(p.getRestrictedValues(), nullptr);
  EXPECT_EQ(p.getSupportedPlatforms(), nullptr);
  EXPECT_EQ(p.getMetaType(), 2);
  // Set to something else first, so that the type found after adding a restricted value can only
  // come from that call.
  p.setType(QPL::Property::PASSWORD);
  QPL::Value v;
  v.setName(String(u"on"));
  v.setLabel(Text(u"On"));
  p.addRestrictedValue(v);
  EXPECT_EQ(p.getType(), 3) << "a restricted value makes the property restricted";
  // The value was added before this change, and the list still says "on": it holds its own copy.
  v.setName(String(u"changed"));
  EXPECT_TRUE((*p.getRestrictedValues())[0].getName() == String(u"on"));
  p.addSupportedPlatforms(String(u"li6263"));
  p.addSupportedPlatforms(String(u"aix536"));
  EXPECT_EQ(p.getSupportedPlatforms()->getSize(), 2u);

  QPL::Value w;
  w = v;
  // Self-assignment must leave name and label intact. An assignment that released its old label
  // before copying from the source would lose it here, since both are the same object.
  w = w;
  EXPECT_TRUE(w.getName() == String(u"changed"));
  ASSERT_NE(w.getLabel(), nullptr);
  EXPECT_NE(w.getLabel(), v.getLabel());
}

TEST(QplDescriptorModel, SettersStoreCopies) {
  QPL::Section section;
  QPL::NLSText label = Text(u"first");
  section.setLabel(label);
  label.setDefaultText(String(u"changed later"));
  EXPECT_TRUE(section.getLabel()->getDefaultText() == String(u"first"));
  // Setting a label again replaces the one held before.
  section.setLabel(Text(u"second"));
  EXPECT_TRUE(section.getLabel()->getDefaultText() == String(u"second"));
  EXPECT_FALSE(section.supportsDefaultInstance());
  EXPECT_EQ(section.getProperties(), nullptr);
  EXPECT_EQ(section.getKeyProperty(), nullptr);
}

TEST(QplDescriptorModel, SectionCopiesKeepTheListOrderAndOwnTheirEntries) {
  QPL::Section section;
  section.setName(String(u"Port"));
  QPL::Constant c1, c2;
  c1.setName(String(u"c1"));
  c2.setName(String(u"c2"));
  QPL::Property p;
  p.setName(String(u"p"));
  p.addSupportedPlatforms(String(u"x"));
  section.addConstant(c1);
  section.addProperty(p);
  section.addConstant(c2);
  // The key property is kept apart from the list: after this call the list still has the three
  // entries constant, property, constant.
  section.setKeyProperty(p);
  section.setIdLabel(Text(u"id"));
  section.setSupportsDefaultInstance(true);

  QPL::Section copy(section);
  std::vector<int> kinds;
  std::vector<const QPL::MetaPropertyType*> originals;
  // The source's entries are noted by position, so the walk over the copy can show that each entry
  // in the same place is another object.
  for (const QPL::MetaPropertyList* n = section.getProperties(); n; n = n->next) originals.push_back(n->entry);
  size_t i = 0;
  for (const QPL::MetaPropertyList* n = copy.getProperties(); n; n = n->next, ++i) {
    kinds.push_back(n->entry->getMetaType());
    EXPECT_NE(n->entry, originals[i]);
  }
  EXPECT_EQ(kinds, (std::vector<int>{1, 2, 1}));
  // The second node is the property, as the kinds checked just above say, which is what makes the
  // cast valid.
  const auto* copied = static_cast<const QPL::Property*>(copy.getProperties()->next->entry);
  EXPECT_TRUE(copied->getName() == String(u"p"));
  EXPECT_NE(copied->getSupportedPlatforms(), p.getSupportedPlatforms());
  EXPECT_NE(copy.getKeyProperty(), section.getKeyProperty());
  EXPECT_TRUE(copy.getIdLabel()->getDefaultText() == String(u"id"));
  EXPECT_TRUE(copy.supportsDefaultInstance());
  EXPECT_TRUE(copy.getName() == String(u"Port"));
}

TEST(QplDescriptorModel, AgentSectionsByName) {
  QPL::Agent agent;
  agent.setId(String(u"x9"));
  agent.setDescription(Text(u"An agent"));
  // Sections go in as pointers, and the lookup returns the same pointer, so the agent keeps the
  // object it is given instead of copying it. The test does not delete them.
  auto* first = new QPL::Section;
  first->setName(String(u"S"));
  auto* second = new QPL::Section;
  second->setName(String(u"S"));
  agent.addSection(first);
  agent.addSection(second);
  // With two sections of one name the one added first is found.
  EXPECT_EQ(agent.getSection(String(u"S")), first);
  EXPECT_EQ(agent.getSection(String(u"s")), nullptr) << "names compare exactly";
  EXPECT_EQ(agent.getSection(String(u"T")), nullptr);

  QPL::Agent copy(agent);
  ASSERT_NE(copy.getSections(), nullptr);
  // Copying the agent makes new sections, unlike addSection, and the second node shows that the
  // list was followed past its head.
  EXPECT_NE(copy.getSections()->section, first);
  EXPECT_NE(copy.getSections()->next, nullptr);
  EXPECT_TRUE(copy.getId() == String(u"x9"));
  EXPECT_NE(copy.getDescription(), agent.getDescription());
}

}  // namespace
