#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "qfn/safety.h"
#include "qtest/case_directory.h"
#include "qtest/freed_text_watch.h"
#include "svcbase/file_version_info.h"
#include "svcbase/mapped_file.h"
#include "svcbase/module_name.h"
#include "svcbase/string_tokenizer.h"

namespace {

std::vector<std::string> AllTokens(svcbase::CStringTokenizer& tokenizer) {
  std::vector<std::string> tokens;
  for (std::string token = tokenizer.NextToken(); !token.empty(); token = tokenizer.NextToken())
    tokens.push_back(token);
  return tokens;
}

TEST(StringTokenizerTest, SplitsAtDelimitersWithoutEmptyFields) {
  using Tokens = std::vector<std::string>;
  struct Case {
    const char* text;
    const char* delimiters;
    bool keepCase;
    Tokens tokens;
  } cases[] = {
      {"KEY=value", "=", true, {"KEY", "value"}},
      {"a==b", "=", true, {"a", "b"}},
      {"KEY=a=b", "=", true, {"KEY", "a", "b"}},
      {"===", "=", true, {}},
      {"", "=", true, {}},
      {"Abc def", " ", false, {"ABC", "DEF"}},
      {"Abc def", " ", true, {"Abc", "def"}},
      // Without keep case the delimiters match either case.
      {"AxbXc", "x", false, {"A", "B", "C"}},
      {" \tHOST = srv1 ", " =\t", true, {"HOST", "srv1"}},
  };
  for (const Case& c : cases) {
    svcbase::CStringTokenizer tokenizer(c.text, c.delimiters, c.keepCase);
    EXPECT_EQ(AllTokens(tokenizer), c.tokens) << c.text;
    EXPECT_EQ(tokenizer.NextToken(), "") << c.text;
  }
}

TEST(StringTokenizerTest, RemainderStartsWithTheDelimiterThatEndedTheToken) {
  svcbase::CStringTokenizer tokenizer("KEY=value", "=", true);
  EXPECT_EQ(tokenizer.NextToken(), "KEY");
  EXPECT_EQ(tokenizer.GetRemainder(), "=value");
}

TEST(StringTokenizerTest, QuotedValuesKeepTheirBlanks) {
  struct Case {
    const char* text;
    const char* first;
    const char* quoted;
    const char* remainder;
  } cases[] = {
      {"-Dx=\"a b\" -Dy=1", "-Dx=\"a", " b\"", " -Dy=1"},
      {"-Dx=\"a b", "-Dx=\"a", " b\"", ""},
      {"-Dx=\"a\"\"b c\" d", "-Dx=\"a\"\"b", " c\"", " d"},
      {"-Dx=\"", "-Dx=\"", "\"", ""},
  };
  for (const Case& c : cases) {
    svcbase::CStringTokenizer tokenizer(c.text, " ", true);
    EXPECT_EQ(tokenizer.NextToken(), c.first) << c.text;
    EXPECT_EQ(tokenizer.NextQuotedToken(), c.quoted) << c.text;
    EXPECT_EQ(tokenizer.GetRemainder(), c.remainder) << c.text;
  }
  // The delimiters of before the quoted value are back.
  svcbase::CStringTokenizer tokenizer("-Dx=\"a b\" -Dy=1 -Dz=2", " ", true);
  std::string value = tokenizer.NextToken();
  value += tokenizer.NextQuotedToken();
  EXPECT_EQ(value, "-Dx=\"a b\"");
  EXPECT_EQ(tokenizer.NextToken(), "-Dy=1");
  EXPECT_EQ(tokenizer.NextToken(), "-Dz=2");
}

TEST(StringTokenizerTest, ItsCopyOfADecipheredLineGoesWiped) {
  // Plain, quoted and a tail left behind by erased tokens: the tokenizer's storage holds
  // each when it is freed.
  constexpr char kSecret[] = "Tokenized-Secret-Value-93";
  struct Case {
    const char* line;
    const char* delimiters;
    bool quoted;
  } cases[] = {
      {"DSN=a;UID=b;PWD=Tokenized-Secret-Value-93;X=1", ";", false},
      {"-Dx=1 -Dpw=\"b Tokenized-Secret-Value-93\" -Dy=2", " ", true},
      {"Tokenized-Secret-Value-93;DSN=a", ";", false},
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    qtest::FreedTextWatch watch(kSecret);
    {
      svcbase::CStringTokenizer tokenizer(std::move(line), c.delimiters, true);
      for (std::string token = tokenizer.NextToken(); !token.empty();
           token = tokenizer.NextToken()) {
        if (c.quoted && token.find('"') != std::string::npos) {
          std::string rest = tokenizer.NextQuotedToken();
          qfn::WipeSecret(&rest);
        }
        qfn::WipeSecret(&token);
      }
    }
    EXPECT_EQ(watch.Count(), 0) << c.line;
  }
}

std::string WriteFile(const std::string& name, const std::string& text) {
  std::string path = qtest::NamedDirectory("files", false) + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(MappedFileTest, StatusOfAMappedAMissingAnEmptyAndAPlantedFile) {
  std::string full = WriteFile("full", "KEY=value\n");
  std::string empty = WriteFile("empty", "");
  // A FIFO at the path is not opened (an open would wait for a writer), nor a directory.
  std::string fifo = qtest::NamedDirectory("files", false) + "/fifo";
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    int status;
    uint32_t size;
  } cases[] = {
      {full, svcbase::CMappedFile::kMapped, 10},
      {qtest::NamedDirectory("files", false) + "/missing", svcbase::CMappedFile::kNotOpen, 0},
      {empty, svcbase::CMappedFile::kNoMapping, 0},
      {fifo, svcbase::CMappedFile::kNotOpen, 0},
      {qtest::NamedDirectory("files", false), svcbase::CMappedFile::kNotOpen, 0},
  };
  for (const Case& c : cases) {
    svcbase::CMappedFile file(c.path);
    EXPECT_EQ(file.status(), c.status) << c.path;
    EXPECT_EQ(file.size(), c.size) << c.path;
    EXPECT_EQ(file.view() != nullptr, c.status == 0) << c.path;
  }
  svcbase::CMappedFile file(full);
  ASSERT_EQ(file.status(), 0);
  EXPECT_EQ(std::memcmp(file.view(), "KEY=value\n", 10), 0);
  file.Close();
  EXPECT_EQ(file.status(), svcbase::CMappedFile::kNotOpen);
  EXPECT_EQ(file.view(), nullptr);
}

TEST(ModuleNameTest, BaseAndFullNames) {
  struct Case {
    std::string name;
    std::string base;
    std::string full;
  } cases[] = {
      {"/opt/sarvik/lib/libqfn.so", "libqfn.so", "/opt/sarvik/lib/libqfn.so"},
      {"svcpanel", "svcpanel", "svcpanel"},
      {"/opt/dir/", "", "/opt/dir/"},
      {std::string(300, 'x'), std::string(259, 'x'), std::string(259, 'x')},
  };
  for (const Case& c : cases) {
    svcbase::CModuleName node(c.name);
    EXPECT_EQ(node.baseName(), c.base);
    EXPECT_EQ(node.fullName(), c.full);
    EXPECT_EQ(node.NextEntry(nullptr), nullptr);
  }
}

TEST(ModuleNameTest, AddedModulesComeFirstAndListsFreeWithoutRecursion) {
  svcbase::CModuleName head("/bin/agent");
  head.AddModule("x");
  head.AddModule("y");
  std::vector<std::string> names;
  for (auto* node = head.NextEntry(nullptr); node != nullptr; node = head.NextEntry(node))
    names.push_back(node->baseName());
  EXPECT_EQ(names, (std::vector<std::string>{"y", "x"}));

  // A list far longer than a stack of destructors could hold.
  auto outer = std::make_unique<svcbase::CModuleName>("first");
  for (int i = 0; i < 200000; ++i) {
    auto node = std::make_unique<svcbase::CModuleName>("n");
    node->next = std::move(outer);
    outer = std::move(node);
    outer->AddModule("child");
  }
  for (int i = 0; i < 200000; ++i) head.AddModule("many");
  outer.reset();
}

TEST(ModuleNameTest, LoadedModulesAreFoundThroughTheProcessMaps) {
  std::string self = svcbase::FindLoadedModule("");
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self.substr(self.find_last_of('/') + 1), "svcbase_test");
  EXPECT_EQ(svcbase::FindLoadedModule("svcbase_test"), self);
  EXPECT_EQ(svcbase::FindLoadedModule(self), self);
  std::string library = svcbase::FindLoadedModule("libsvcbase.so");
  EXPECT_NE(library.find("/libsvcbase.so"), std::string::npos) << library;
  EXPECT_EQ(svcbase::FindLoadedModule("libnot-loaded.so"), "");
}

TEST(FileVersionInfoTest, VersionFilesBesideTheFile) {
  struct Case {
    const char* name;
    std::optional<std::string> versionText;  // none: no version file
    bool created;
    uint32_t fileMS, fileLS, productMS;
    uint16_t language, codePage;
    const char* productName;
  } cases[] = {
      {"full", "FileVersion=6.30.4.1\nTranslation=0409 04e4\nProductName=Sarvik Monitoring\n", true,
       0x0006001e, 0x00040001, 0x0006001e, 0x0409, 0x04e4, "Sarvik Monitoring"},
      // Without a translation the strings are looked up under 0000 and 04e4.
      {"untranslated", "FileVersion=1.2\r\nProductVersion=7.8.9.10\nProductName = Panel\n", true,
       0x00010002, 0, 0x00070008, 0, 1252, "Panel"},
      {"none", std::nullopt, false, 0, 0, 0, 0, 1252, ""},
      {"no-version", "ProductName=Panel\n", false, 0, 0, 0, 0, 1252, ""},
      {"bad-version", "FileVersion=70000.1\n", false, 0, 0, 0, 0, 1252, ""},
      {"long-line",
       ("FileVersion=1.0\nProductName=" + std::string(svcbase::kMaxVersionLineBytes, 'p') + "\n"),
       false, 0, 0, 0, 0, 1252, ""},
      {"too-big", ("FileVersion=1.0\n" + std::string(svcbase::kMaxVersionFileBytes, '\n')), false,
       0, 0, 0, 0, 1252, ""},
  };
  for (const Case& c : cases) {
    std::string file = WriteFile(c.name,
                                 "\x7f"
                                 "ELF");
    if (c.versionText) WriteFile(std::string(c.name) + ".version", *c.versionText);
    svcbase::CFileVersionInfo info;
    EXPECT_EQ(info.Create(file, true), c.created) << c.name;
    EXPECT_EQ(info.fixedInfo().signature, c.created ? svcbase::kFixedInfoSignature : 0u) << c.name;
    EXPECT_EQ(info.fixedInfo().fileVersionMS, c.fileMS) << c.name;
    EXPECT_EQ(info.fixedInfo().fileVersionLS, c.fileLS) << c.name;
    EXPECT_EQ(info.fixedInfo().productVersionMS, c.productMS) << c.name;
    EXPECT_EQ(info.language(), c.language) << c.name;
    EXPECT_EQ(info.codePage(), c.codePage) << c.name;
    EXPECT_EQ(info.GetValue("ProductName"), c.productName) << c.name;
    EXPECT_EQ(info.GetValue("Comments"), "") << c.name;
  }
}

TEST(FileVersionInfoTest, ModulesAreReadByName) {
  svcbase::CFileVersionInfo info;
  EXPECT_FALSE(info.Create("libnot-loaded.so", false));
  std::string self = svcbase::FindLoadedModule("");
  std::ofstream(self + ".version") << "FileVersion=2.0.0.0\nFileDescription=test program\n";
  EXPECT_TRUE(info.Create("", false));
  EXPECT_EQ(info.GetValue("FileDescription"), "test program");
  std::filesystem::remove(self + ".version");
  EXPECT_FALSE(info.Create("", false));
  EXPECT_EQ(info.GetValue("FileDescription"), "");
}

}  // namespace
