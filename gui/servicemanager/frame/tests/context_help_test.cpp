// The context help's directory for the user's locale, tried in order with the directories
// a case makes, and the page handed to a recording page opener.
#include "svcframe/context_help.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include "qtest/test_directory.h"

namespace {

namespace fs = std::filesystem;

// The locale variables of the case, put back after it.
class LocaleEnvironment {
 public:
  explicit LocaleEnvironment(const char* lang) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name,
                          value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    if (lang != nullptr) setenv("LANG", lang, 1);
  }
  ~LocaleEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(ContextHelpTest, TheLocalesCodes) {
  struct Case {
    const char* lang;
    const char* language;
    const char* country;
  };
  const Case cases[] = {{"de_AT.UTF-8", "de", "AT"},
                        {"fr_CA", "fr", "CA"},
                        {"es", "es", ""},
                        {"pt_BR@latin", "pt", "BR"},
                        {"C", "", ""},
                        {"POSIX", "", ""},
                        {nullptr, "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang != nullptr ? c.lang : "(none)");
    LocaleEnvironment locale(c.lang);
    const svcframe::LocaleCodes codes = svcframe::UserLocaleCodes();
    EXPECT_EQ(codes.language, c.language);
    EXPECT_EQ(codes.country, c.country);
  }
  LocaleEnvironment locale("de_AT.UTF-8");
  setenv("LC_ALL", "it_IT.UTF-8", 1);
  EXPECT_EQ(svcframe::UserLocaleCodes().language, "it") << "LC_ALL comes first";
}

TEST(ContextHelpTest, GermanAustriaTriesDeAtThenDeThenWebhelp) {
  LocaleEnvironment locale("de_AT.UTF-8");
  const svcframe::LocaleCodes codes = svcframe::UserLocaleCodes();
  struct Case {
    std::vector<const char*> made;
    const char* chosen;
  };
  const Case cases[] = {{{"webhelp", "webhelp_de_AT", "webhelp_de"}, "webhelp_de_AT"},
                        {{"webhelp", "webhelp_de"}, "webhelp_de"},
                        {{"webhelp", "webhelp_de_DE"}, "webhelp"},
                        {{}, "webhelp"}};
  int number = 0;
  for (const Case& c : cases) {
    const fs::path base = qtest::FreshDirectory("help-" + std::to_string(number++));
    for (const char* name : c.made) fs::create_directories(base / name);
    SCOPED_TRACE(c.chosen);
    EXPECT_EQ(svcframe::HelpDirectory((base / "webhelp").string(), codes),
              (base / c.chosen).string());
  }
}

TEST(ContextHelpTest, ThePageGoesToTheOpener) {
  LocaleEnvironment locale("de_AT.UTF-8");
  const fs::path program = qtest::FreshDirectory("help-open");
  fs::create_directories(program / "webhelp_de");
  const fs::path record = program / "opened";
  const fs::path opener = program / "opener";
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record.string() << "'\n";
  fs::permissions(opener, fs::perms::owner_all);
  svcframe::WinHelp(program.string(), opener.string());
  std::string opened;
  for (int i = 0; i < 250 && opened.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(record);
    opened.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(opened, (program / "webhelp_de" / "svcpanel.htm").string());
  // A missing opener is not reported.
  svcframe::WinHelp(program.string(), (program / "none").string());
}

}  // namespace
