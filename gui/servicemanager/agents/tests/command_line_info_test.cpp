// The service manager's command line: one row per option of both tables in their order,
// the order dependence of the warehouse flag, the quoted backup directory, the help
// dialog through the launchers and the warehouse values wiped from the argument vector.
#include "svcagents/command_line_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "agents_fixture.h"

namespace {

using svcagents::CQvrCommandLineInfo;
using Check = std::function<void(const CQvrCommandLineInfo&, const svcbase::CQvrConfigApp&)>;

// Argument vectors are run through the parser, and what it records in the info object, the
// application, the log and the vector itself is compared. Most options append one action and one
// argument text, so those two lists run in step, and the remaining results are read from separate
// fields. Options are handled from left to right and can change the meaning of later ones, so rows
// and scenarios start with a fresh info object. Parsing may overwrite its input, which is why the
// words are always copied into writable buffers first.
struct Row {
  std::vector<std::string> words;  // the arguments after the program's name
  std::vector<int32_t> actions;
  std::vector<std::string> arguments;
  // Left empty where the two lists say everything about the row.
  Check check;
};

// The arguments as the program gets them, parsed by a fresh parser and application.
void Parse(const std::vector<std::string>& words, CQvrCommandLineInfo* info) {
  // Each word gets a writable buffer of its own with a closing zero, because the parser clears
  // warehouse values in place.
  std::vector<std::vector<char>> storage;
  storage.emplace_back(std::vector<char>{'s', '\0'});
  for (const std::string& word : words) {
    storage.emplace_back(word.begin(), word.end());
    storage.back().push_back('\0');
  }
  std::vector<char*> argv;
  // Pointers are taken only when every buffer is complete, since appending the closing zero can
  // move a buffer's bytes.
  for (auto& bytes : storage) argv.push_back(bytes.data());
  info->ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// The base fixture opens the service log in the case's own directory, and the later cases search
// that log for what parsing wrote.
class CommandLineCase : public svcagents_testing::AgentsCase {};

TEST_F(CommandLineCase, EveryOptionRecordsItsRow) {
  // The pointer is captured, not the text, so callers pass literals. The expected spelling depends
  // on the option: -ciQEBeast gives EAST, -giQEBMixed keeps Mixed, and primary or PRIMARY after
  // -si or -pi becomes Primary.
  auto instance = [](const char* text) {
    return Check([text](const CQvrCommandLineInfo& info, const svcbase::CQvrConfigApp&) {
      EXPECT_EQ(info.instanceText, text);
    });
  };
  auto file = [](const char* text) {
    return Check([text](const CQvrCommandLineInfo& info, const svcbase::CQvrConfigApp&) {
      EXPECT_EQ(info.fileText, text);
    });
  };
  // In these rows the product code QYS turns the flag on, while -cqeb leaves it off.
  auto warehouse = [](bool set) {
    return Check([set](const CQvrCommandLineInfo& info, const svcbase::CQvrConfigApp&) {
      EXPECT_EQ(info.warehouseFlag, set);
    });
  };
  // Longer options must win over their own beginnings: -dDNS is 25 and not -dD's 24, and -dSNMyDB
  // is 28 and not 27. Lists are split at the bar, where an empty piece inside counts but one after
  // the last bar does not, so -fbA||B| gives A, an empty text and B. Product codes come out in
  // upper case.
  const Row rows[] = {
      // Whole-word and prefix options.
      {{"-pA", "-cQEB"}, {1, 8}, {"", "QEB"}, {}},
      {{"-dD"}, {24}, {""}, {}},
      {{"-dDNS"}, {25}, {""}, {}},
      {{"-dSNMyDB"},
       {28},
       {""},
       [](const CQvrCommandLineInfo& info, const svcbase::CQvrConfigApp&) {
         // The text after the option is put in lower case, unlike product codes.
         EXPECT_EQ(info.portalServerArgument, "mydb");
       }},
      {{"-dSDB2", "-dS"},
       {27, 27},
       {"", ""},
       [](const CQvrCommandLineInfo& info, const svcbase::CQvrConfigApp&) {
         EXPECT_EQ(info.portalServerArgument, "db2");  // an empty text leaves it
       }},
      {{"-mS"}, {31}, {""}, {}},
      {{"-rS"}, {29}, {""}, {}},
      {{"-isQEB"},
       {},
       {},
       [](const CQvrCommandLineInfo& info, const svcbase::CQvrConfigApp&) {
         EXPECT_TRUE(info.supportRequest);
         // A support request is kept out of the action list. Its kind is 36 when a product code
         // follows and 35 when none does.
         EXPECT_EQ(info.supportRequestKind, 36);
         EXPECT_EQ(info.supportProductCodes, std::vector<std::string>{"QEB"});
       }},
      {{"-is"},
       {},
       {},
       [](const CQvrCommandLineInfo& info, const svcbase::CQvrConfigApp&) {
         EXPECT_TRUE(info.supportRequest);
         EXPECT_EQ(info.supportRequestKind, 35);
         EXPECT_TRUE(info.supportProductCodes.empty());
       }},
      {{"-dC", "-dN", "-dA"}, {26, 32, 33}, {"", "", ""}, {}},
      {{"-fmQEB|qps"}, {18, 18}, {"QEB", "QPS"}, {}},
      {{"-fb", "-fbA||B|"}, {19, 19, 19, 19}, {"", "A", "", "B"}, {}},
      {{"-vdX:\\v"},
       {},
       {},
       [](const CQvrCommandLineInfo& info, const svcbase::CQvrConfigApp&) {
         EXPECT_EQ(info.vdText, "X:\\v");
       }},
      {{"-bd\"D:\\backup\""},
       {},
       {},
       [](const CQvrCommandLineInfo&, const svcbase::CQvrConfigApp& app) {
         // The quotes around the directory are dropped, and the result goes to the application
         // rather than to the info object.
         EXPECT_EQ(app.BackupDirectory, "D:\\backup");
       }},
      {{"-bdD:\\plain"},
       {},
       {},
       [](const CQvrCommandLineInfo&, const svcbase::CQvrConfigApp& app) {
         EXPECT_EQ(app.BackupDirectory, "D:\\plain");
       }},
      // Options by their first character.
      {{"-kqeb"}, {37}, {"QEB"}, {}},
      {{"-ciQEB~D:\\resp.txt~east"},
       {13},
       {"QEB"},
       [](const CQvrCommandLineInfo& info, const svcbase::CQvrConfigApp&) {
         // The tildes separate product, response file and instance and turn action 9 into 13. The
         // file's name keeps its case while the instance is put in upper case.
         EXPECT_EQ(info.fileText, "D:\\resp.txt");
         EXPECT_EQ(info.instanceText, "EAST");
       }},
      {{"-ciQEBeast"}, {9}, {"QEB"}, instance("EAST")},
      {{"-ciQYSwh"}, {9}, {"QYS"}, warehouse(true)},
      {{"-cmqeb"}, {44}, {"QEB"}, {}},
      {{"-cdqwd", "-cdQWD"}, {48, 48}, {"", ""}, {}},
      {{"-cQEBD:\\parm.txt"}, {12}, {"QEB"}, file("D:\\parm.txt")},
      {{"-cqeb"}, {8}, {"QEB"}, warehouse(false)},
      {{"-cQYS"}, {46}, {"QYS"}, warehouse(true)},
      {{"-riQEB~north~3"},
       {23},
       {"QEB"},
       [](const CQvrCommandLineInfo& info, const svcbase::CQvrConfigApp&) {
         EXPECT_EQ(info.instanceText, "NORTH");
         // The position counts from zero in the option without its dash: in riQEB~north~3 the
         // second tilde is at 11 and the 3 at 12.
         EXPECT_EQ(info.instancePosition, 12);  // "3" begins there
       }},
      {{"-riQEBwest"}, {21}, {"QEB"}, instance("WEST")},
      {{"-riQEB", "-riQ"}, {}, {}, {}},
      {{"-rQEB"}, {20}, {"QEB"}, {}},
      {{"-rQYSfiles"},
       {22},
       {"QYS"},
       [](const CQvrCommandLineInfo& info, const svcbase::CQvrConfigApp&) {
         // The option is kept whole, without its dash, beside the action. The text after the
         // product code makes it 22 instead of the plain 20.
         EXPECT_EQ(info.reconfigurationOptions, std::vector<std::string>{"rQYSfiles"});
         EXPECT_TRUE(info.warehouseFlag);
       }},
      {{"-e", "-eqeb|QPS|"}, {16, 16, 16}, {"", "QEB", "QPS"}, {}},
      {{"-fQEB"}, {17}, {"QEB"}, {}},
      {{"-miQEB~f.txt~inst"},
       {11},
       {"QEB"},
       [](const CQvrCommandLineInfo& info, const svcbase::CQvrConfigApp&) {
         EXPECT_EQ(info.fileText, "f.txt");
         EXPECT_EQ(info.instanceText, "INST");
       }},
      {{"-miQEBinst"}, {10}, {"QEB"}, instance("INST")},
      {{"-mQEBparm.txt"}, {15}, {"QEB"}, file("parm.txt")},
      {{"-mQEB"}, {14}, {"QEB"}, {}},
      {{"-nc:\\nofile.txt"},
       {40},
       {""},
       [](const CQvrCommandLineInfo& info, const svcbase::CQvrConfigApp&) {
         EXPECT_EQ(info.silentText, "c:\\nofile.txt");
       }},
      {{"-siQEBprimary"}, {2}, {"QEB"}, instance("Primary")},
      {{"-R", "-sQEB"}, {47, 3}, {"", "QEB"}, {}},
      {{"-tM"},
       {},
       {},
       [](const CQvrCommandLineInfo& info, const svcbase::CQvrConfigApp&) {
         EXPECT_EQ(info.tText, "M");
       }},
      {{"-giQEBMixed"}, {5}, {"QEB"}, instance("Mixed")},
      {{"-gqeb"}, {4}, {"QEB"}, {}},
      {{"-piQEBPRIMARY"}, {7}, {"QEB"}, instance("Primary")},
      {{"-pQEB"}, {6}, {"QEB"}, {}},
      {{"-uiQEBsouth"}, {42}, {"QEB"}, instance("SOUTH")},
      {{"-uQEB"}, {41}, {"QEB"}, {}},
      {{"-LD:\\lang"},
       {},
       {},
       [](const CQvrCommandLineInfo& info, const svcbase::CQvrConfigApp&) {
         EXPECT_EQ(info.lText, "D:\\lang");
       }},
      {{"-x", "-Aignored", "-Rignored"}, {38, 39, 47}, {"", "", ""}, {}},
      {{"-wKX9inst4"}, {43}, {"KX9"}, instance("INST4")},
      {{"-zQEBout.txt"}, {45}, {"QEB"}, file("out.txt")},
      {{"-CALLPOINTMSGSTOP", "/NOSERVICE"},
       {},
       {},
       [](const CQvrCommandLineInfo&, const svcbase::CQvrConfigApp& app) {
         // Both words must match completely, and a slash introduces an option as well as a dash
         // does.
         EXPECT_TRUE(app.callPointMessageStop);
         EXPECT_TRUE(app.servicePreserve);
       }},
      // Nothing else is recorded: plain words, unknown options, short texts.
      {{"plain", "-", "-Q", "-CallPointMsgStop", "-dX", "-NOSERVICEX"},
       {},
       {},
       [](const CQvrCommandLineInfo&, const svcbase::CQvrConfigApp& app) {
         // Other case, as in -CallPointMsgStop, or one letter too many, as in -NOSERVICEX, leaves
         // the application's flags alone.
         EXPECT_FALSE(app.callPointMessageStop);
         EXPECT_FALSE(app.servicePreserve);
       }},
      {{"-ci", "-c", "-w"}, {9, 8, 43}, {"", "", ""}, instance("")},
  };
  for (const Row& row : rows) {
    std::string words;
    for (const std::string& word : row.words) words += word + " ";
    SCOPED_TRACE(words);
    // Both objects are new for each row, because the warehouse flag would otherwise carry over to
    // the next one. The application comes first since the info object works on it.
    svcbase::CQvrConfigApp app;
    CQvrCommandLineInfo info(app);
    Parse(row.words, &info);
    EXPECT_EQ(info.actions, row.actions);
    EXPECT_EQ(info.arguments, row.arguments);
    // Calling an empty std::function would throw, so rows without a check are passed over.
    if (row.check) row.check(info, app);
  }
}

TEST_F(CommandLineCase, TheWarehouseFlagChangesTheLaterUserAndPasswordOptions) {
  {
    svcbase::CQvrConfigApp app;
    CQvrCommandLineInfo info(app);
    // After -cQYS the letters u and p introduce the warehouse user and password, with their case
    // kept. The last word is therefore not the option -pi but a second password, iQEBx, which
    // replaces s3cret, and only action 46 is recorded.
    std::vector<std::string> words = {"-cQYS", "-uadmin", "-ps3cret", "-piQEBx"};
    // The vector is built here instead of through Parse because its bytes are examined after the
    // parser has run.
    std::vector<std::vector<char>> storage = {{'s', '\0'}};
    for (const std::string& word : words) {
      storage.emplace_back(word.begin(), word.end());
      storage.back().push_back('\0');
    }
    std::vector<char*> argv;
    for (auto& bytes : storage) argv.push_back(bytes.data());
    info.ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(info.actions, std::vector<int32_t>{46});
    EXPECT_EQ(info.arguments, std::vector<std::string>{"QYS"});
    EXPECT_EQ(info.warehouseUser.str(), "admin");
    EXPECT_EQ(info.warehousePassword.str(), "iQEBx");  // "pi" included
    // The argument vector keeps the letters; the values are gone from it.
    EXPECT_STREQ(argv[1], "-cQYS");
    EXPECT_STREQ(argv[2], "-u");
    EXPECT_STREQ(argv[3], "-p");
    // A comparison as a C string stops at the first zero, so the whole buffer is compared. The
    // word -ps3cret takes eight characters and a closing zero, which leaves -p and seven zeros;
    // the length 9 is given because the literal contains zeros itself.
    EXPECT_EQ(std::string(storage[3].begin(), storage[3].end()),
              std::string("-p\0\0\0\0\0\0\0", 9));
    // The log shows the options by their letters only.
    EXPECT_EQ(LogText().find("admin"), std::string::npos) << LogText();
    EXPECT_EQ(LogText().find("s3cret"), std::string::npos) << LogText();
    // This entry shows that the password option did reach the log, so the missing values above are
    // not due to an empty log.
    EXPECT_NE(LogText().find("CQvrCommandLineInfo::ParseParam method entry: p\n"),
              std::string::npos)
        << LogText();
  }
  svcbase::CQvrConfigApp app;
  CQvrCommandLineInfo info(app);
  // With -cQYS last, the flag is still off when -u and -p are read. They act as the ordinary
  // options 41 and 6, their texts are put in upper case like product codes, and no warehouse value
  // is stored.
  Parse({"-uadmin", "-ps3cret", "-cQYS"}, &info);
  EXPECT_EQ(info.actions, (std::vector<int32_t>{41, 6, 46}));
  EXPECT_EQ(info.arguments, (std::vector<std::string>{"ADMIN", "S3CRET", "QYS"}));
  EXPECT_TRUE(info.warehouseUser.empty());
  EXPECT_TRUE(info.warehousePassword.empty());
}

TEST_F(CommandLineCase, HelpRecordsItsActionAndOpensDialog182WithoutAParent) {
  svcbase::CQvrConfigApp app;
  CQvrCommandLineInfo info(app);
  Parse({"-?"}, &info);
  EXPECT_EQ(info.actions, std::vector<int32_t>{34});
  // No dialog is registered yet, so the request ends as a line in the log, and the action is
  // recorded all the same.
  EXPECT_NE(LogText().find("Dialog 182 not available yet"), std::string::npos) << LogText();

  int opened = 0;
  bool withoutParent = false;
  // The handler captures the two locals by reference and runs during the Parse call below, while
  // both are still alive.
  app.dialogs.Set(182, [&](svcbase::DialogRequest& request) {
    ++opened;
    withoutParent = request.parent == nullptr;
    return svcbase::DialogAnswer::kOk;
  });
  // The same application is used again because it holds the registered dialog. The info object is
  // new, as the first one already contains a 34.
  CQvrCommandLineInfo again(app);
  Parse({"/?", "-R"}, &again);
  // Help does not end the parsing: -R after it still adds 47.
  EXPECT_EQ(again.actions, (std::vector<int32_t>{34, 47}));
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(withoutParent);
}

}  // namespace
