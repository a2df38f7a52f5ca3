// The partition file and dialog 143: lines read into rows and written back, comments and
// over-long lines, the file's mode, OK's enabling, entries through a test launcher of
// dialog 144, and a write that fails.
#include "svcframe/edit_partition_dialog.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <QTreeWidget>
#include <csignal>
#include <string>
#include <vector>

#include "dialog_case.h"
#include "svcframe/partition_file.h"

namespace {

namespace fs = std::filesystem;
using svcbase::DialogAnswer;
using svcbase::DialogRequest;
using svcframe::PartitionRow;
using svcframe_testing::DialogCase;

TEST(PartitionFileTest, ReadsLinesIntoRowsAndWritesRowsAsLines) {
  using Rows = std::vector<PartitionRow>;
  struct Case {
    const char* what;
    std::string text;
    Rows rows;
  } cases[] = {
      {"two hosts",
       "DMZ  IP.PIPE:gw1.example.org  IP.PIPE:10.0.0.7  \n",
       {{"DMZ", "gw1.example.org  10.0.0.7  "}}},
      {"single blanks and no line end", "LAN IP.PIPE:h1", {{"LAN", "h1  "}}},
      {"comments and empty lines",
       "# partitions\n\nA IP.PIPE:a\r\n#B IP.PIPE:b\n\r\nC\n",
       {{"A", "a  "}, {"C", ""}}},
      {"the protocol word is not kept", "X IP.SPIPE:h1 junk:h2", {{"X", "h1  h2  "}}},
      {"a protocol word without its host", "Y IP.PIPE:h1 IP.PIPE:", {{"Y", "h1  "}}},
      {"colons split the name too", "Z:IP.PIPE:h1", {{"Z", "h1  "}}},
      {"a comment marker inside a line", "W IP.PIPE:h#1", {{"W", "h#1  "}}},
  };
  for (const Case& c : cases) {
    svcframe::PartitionText parsed = svcframe::ParsePartitionText(c.text);
    EXPECT_EQ(parsed.rows, c.rows) << c.what;
    EXPECT_TRUE(parsed.refusedLines.empty()) << c.what;
  }
  EXPECT_EQ(svcframe::FormatPartitionRows({{"DMZ", "gw1  10.0.0.7"}, {"E", ""}, {"F", " h  "}}),
            "DMZ  IP.PIPE:gw1  IP.PIPE:10.0.0.7  \nE  \nF  IP.PIPE:h  \n");
}

TEST(PartitionFileTest, RefusesLinesOverTheCap) {
  std::string longest(svcframe::kMaxPartitionLine - 3, 'h');
  std::string text = "P1 " + longest + "\n" + "P2 " + longest + "x\r\n" + "P3 IP.PIPE:h\n" + "#" +
                     std::string(svcframe::kMaxPartitionLine, '#') + "\n";
  svcframe::PartitionText parsed = svcframe::ParsePartitionText(text);
  ASSERT_EQ(parsed.rows.size(), 2u);
  EXPECT_EQ(parsed.rows[0].name, "P1");
  EXPECT_EQ(parsed.rows[1].name, "P3");
  EXPECT_EQ(parsed.refusedLines, (std::vector<std::size_t>{2, 4}));
}

class EditPartitionTest : public DialogCase {
 protected:
  void SetUp() override {
    DialogCase::SetUp();
    path_ = root_ / "partitions.txt";
    launchers_.Set(144, [this](DialogRequest& request) {
      handed_.push_back(request);
      if (answers_.empty()) return DialogAnswer::kCancel;
      request.name = answers_.front().name;
      request.value = answers_.front().hosts;
      answers_.erase(answers_.begin());
      return DialogAnswer::kOk;
    });
  }

  QWidget* Ok(QWidget* dialog) { return qgui_testing::FindControl(dialog, 1); }

  fs::path path_;
  svcbase::DialogLaunchers launchers_;
  std::vector<PartitionRow> answers_;
  std::vector<DialogRequest> handed_;
};

TEST_F(EditPartitionTest, ShowsTheFilesRowsAndWritesThemBackByteForByte) {
  const std::string lines =
      "DMZ  IP.PIPE:gw1.example.org  IP.PIPE:10.0.0.7  \nLAN  IP.PIPE:hub.lan  \n";
  WriteFile(path_, "# address translation\n\n" + lines);
  ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
  svcframe::CEditPartitionDlg dialog(path_.string(), launchers_);
  Open(dialog);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit Partition File"));
  QTreeWidget* list = dialog.List();
  EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Partition Name"));
  EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("Host"));
  EXPECT_EQ(list->columnWidth(0), 100);
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("DMZ"));
  EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("gw1.example.org  10.0.0.7  "));
  EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("hub.lan  "));
  EXPECT_TRUE(Ok(&dialog)->isEnabled());
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "partitions").empty());
  qgui_testing::Click(Ok(&dialog));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(FileText(path_), lines);
  struct stat status {};
  ASSERT_EQ(stat(path_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(EditPartitionTest, OkFollowsTheRowsAndEntriesComeFromDialog144) {
  answers_ = {{"NEW", "h1 h2"}, {"RENAMED", "h3"}};
  svcframe::CEditPartitionDlg dialog(path_.string(), launchers_);  // no file yet
  Open(dialog);
  EXPECT_EQ(dialog.List()->topLevelItemCount(), 0);
  EXPECT_FALSE(Ok(&dialog)->isEnabled());
  qgui_testing::Click(qgui_testing::FindControl(&dialog, 1127));
  ASSERT_EQ(dialog.List()->topLevelItemCount(), 1);
  EXPECT_TRUE(Ok(&dialog)->isEnabled());
  // Edit and Remove without a selection do nothing.
  qgui_testing::Click(qgui_testing::FindControl(&dialog, 1129));
  qgui_testing::Click(qgui_testing::FindControl(&dialog, 1128));
  EXPECT_EQ(handed_.size(), 1u);
  ASSERT_EQ(dialog.List()->topLevelItemCount(), 1);

  ClickRow(dialog.List(), 0);
  qgui_testing::Click(qgui_testing::FindControl(&dialog, 1129));
  ASSERT_EQ(handed_.size(), 2u);
  EXPECT_EQ(handed_[1].name, "NEW");
  EXPECT_EQ(handed_[1].value, "h1 h2");
  EXPECT_EQ(handed_[1].parent, &dialog);
  EXPECT_EQ(dialog.List()->topLevelItem(0)->text(0), QStringLiteral("RENAMED"));
  EXPECT_EQ(dialog.List()->topLevelItem(0)->text(1), QStringLiteral("h3"));

  ClickRow(dialog.List(), 0);
  qgui_testing::Click(qgui_testing::FindControl(&dialog, 1128));
  EXPECT_EQ(dialog.List()->topLevelItemCount(), 0);
  EXPECT_FALSE(Ok(&dialog)->isEnabled());
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(EditPartitionTest, AFailedWriteShowsItsMessageAndKeepsTheDialogOpen) {
  WriteFile(root_ / "plain", "a file where a directory should be");
  answers_ = {{"P", "h1"}};
  svcframe::CEditPartitionDlg dialog((root_ / "plain/partitions.txt").string(), launchers_);
  Open(dialog);
  qgui_testing::Click(qgui_testing::FindControl(&dialog, 1127));
  QString text;
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &text);
  qgui_testing::Click(Ok(&dialog));
  EXPECT_EQ(text, QStringLiteral("Error encountered writing file, unable to complete operation."));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.List()->topLevelItemCount(), 1);
  EXPECT_NE(LogText().find("not written"), std::string::npos) << LogText();
}

// Files of the process may grow to a few bytes only while it lives; a write past that
// fails instead of raising its signal.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldSignal_);
  }

 private:
  rlimit saved_{};
  void (*oldSignal_)(int) = nullptr;
};

TEST_F(EditPartitionTest, AWriteThatFailsHalfWayLeavesTheOldFile) {
  const std::string old = "OLD  IP.PIPE:h0  \n";
  WriteFile(path_, old);
  answers_ = {{"BIG", std::string(3000, 'h')}};
  svcframe::CEditPartitionDlg dialog(path_.string(), launchers_);
  Open(dialog);
  qgui_testing::Click(qgui_testing::FindControl(&dialog, 1127));
  QString text;
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &text);
  {
    FileSizeLimit limit(2048);
    qgui_testing::Click(Ok(&dialog));
  }
  EXPECT_EQ(text, QStringLiteral("Error encountered writing file, unable to complete operation."));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(FileText(path_), old);
  // No half-written replacement is left beside it.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(root_))
    files += entry.path().filename().string().rfind("partitions.txt", 0) == 0;
  EXPECT_EQ(files, 1);
}

TEST_F(EditPartitionTest, LongLinesAndPathsThatAreNoFileAreNotRead) {
  WriteFile(path_, "P1 IP.PIPE:h\nP2 " + std::string(5000, 'x') + "\n");
  svcframe::CEditPartitionDlg dialog(path_.string(), launchers_);
  Open(dialog);
  ASSERT_EQ(dialog.List()->topLevelItemCount(), 1);
  EXPECT_EQ(dialog.List()->topLevelItem(0)->text(0), QStringLiteral("P1"));
  EXPECT_NE(LogText().find("line 2 longer than 4096 bytes refused"), std::string::npos)
      << LogText();

  // A FIFO at the path is not waited on.
  fs::path fifo = root_ / "fifo.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  svcframe::CEditPartitionDlg onFifo(fifo.string(), launchers_);
  Open(onFifo);
  EXPECT_EQ(onFifo.List()->topLevelItemCount(), 0);
  EXPECT_FALSE(Ok(&onFifo)->isEnabled());
}

}  // namespace
