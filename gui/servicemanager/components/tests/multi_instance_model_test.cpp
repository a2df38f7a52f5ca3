// Dialog 183's model over names files of each case's own: the reader's trimming, skipping
// and caps, the case-sensitive filter, Add and Remove between the lists and the result.
#include "svccomponents/multi_instance_model.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dialog_models_fixture.h"

namespace {

using Names = std::vector<std::string>;

class MultiInstanceCase : public svccomponents_testing::DialogModelCase {
 protected:
  std::string NamesFile(const std::string& text) {
    const std::string path = (root_ / "names.txt").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }
};

TEST_F(MultiInstanceCase, TheNamesFileGivesTrimmedNamesUpToItsCaps) {
  struct Case {
    std::string text;
    ::Names names;
  } cases[] = {
      {"east\r\n\r\n# a comment\r\n   west  \r\n\tnorth\n  # indented comment\nlast",
       {"east", "west", "north", "last"}},
      {"", {}},
      {"a#b\n #\n", {"a#b"}},
      {std::string(256, 'n') + "\n" + std::string(257, 'o') + "\nshort\n",
       {std::string(256, 'n'), "short"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(svccomponents::ReadInstanceNames(NamesFile(c.text)), c.names);

  std::string many;
  for (int i = 0; i < 4100; ++i) many += "n" + std::to_string(i) + "\n";
  ::Names read = svccomponents::ReadInstanceNames(NamesFile(many));
  ASSERT_EQ(read.size(), svccomponents::kInstanceNamesCap);
  EXPECT_EQ(read.back(), "n4095");
  EXPECT_NE(LogText().find("4 names ignored"), std::string::npos) << LogText();

  // A missing file, a directory and a FIFO give nothing, and nothing waits.
  EXPECT_TRUE(svccomponents::ReadInstanceNames((root_ / "missing").string()).empty());
  EXPECT_TRUE(svccomponents::ReadInstanceNames(root_.string()).empty());
  ASSERT_EQ(mkfifo((root_ / "fifo").c_str(), 0600), 0);
  EXPECT_TRUE(svccomponents::ReadInstanceNames((root_ / "fifo").string()).empty());
}

TEST_F(MultiInstanceCase, TheFilterAddAndRemoveMoveNamesBetweenTheLists) {
  svccomponents::CMultiInstanceModel model(NamesFile("beta\nAlpha\nalpha2\nAlps\ngamma\n"));
  model.Open();
  EXPECT_EQ(model.Shown(), (::Names{"beta", "Alpha", "alpha2", "Alps", "gamma"}));
  model.SetFilter("  Al ");  // trimmed; case matters
  EXPECT_EQ(model.Shown(), (::Names{"Alpha", "Alps"}));
  model.Add({"Alpha", "Alps"});
  EXPECT_EQ(model.Shown(), ::Names{});
  EXPECT_EQ(model.Selected(), (::Names{"Alpha", "Alps"}));
  EXPECT_EQ(model.Available(), (::Names{"beta", "alpha2", "gamma"}));
  model.SetFilter("g");
  model.Add({"gamma"});
  // A removed name the filter hides goes back to the available names only.
  model.Remove({"Alpha", "gamma"});
  EXPECT_EQ(model.Shown(), ::Names{"gamma"});
  EXPECT_EQ(model.Available(), (::Names{"beta", "alpha2", "gamma", "Alpha"}));
  model.SetFilter("");
  EXPECT_EQ(model.Shown(), (::Names{"beta", "alpha2", "gamma", "Alpha"}));
  model.Ok();
  EXPECT_EQ(model.Result(), ::Names{"Alps"});

  svccomponents::CMultiInstanceModel none(NamesFile("a\n"));
  none.Open();
  none.Ok();
  EXPECT_TRUE(none.Result().empty());  // OK with no selected names
  svccomponents::CMultiInstanceModel missing((root_ / "missing").string());
  missing.Open();
  EXPECT_TRUE(missing.Shown().empty());
}

}  // namespace
