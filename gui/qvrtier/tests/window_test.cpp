/*
 * Drives the level listing dialog through real clicks in an offscreen Qt session and compares the
 * result with a golden listing, saved text files and a printed PDF. Each test writes or names a
 * directory and builds the dialog on it. Tests that open a further dialog click and answer from
 * inside the main dialog's modal loop, so an answer has to be queued before the click that needs
 * it. Results are gathered in locals of the test and mostly checked after the loop has ended.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractPrintDialog>
#include <QFileDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "level_tree.h"
#include "qgui_testing/offscreen.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qvrtier/build_level_dialog.h"
#include "qvrtier/level_search.h"

namespace {

namespace fs = std::filesystem;
using qvrtier_test::ReadFile;

class BuildLevelWindowTest : public qgui_testing::OffscreenTest {
 protected:
  fs::path GoldenTreeDirectory() {
    const fs::path root = qtest::NamedDirectory("tree", true);
    qvrtier_test::WriteTree(root, qvrtier_test::GoldenTree());
    return root;
  }

  // The dialog run modally, as the program runs it, while script drives it; the dialog
  // is closed with its Close button afterwards.
  void RunDialog(qvrtier::CBuildLevelDlg& dialog, std::function<void()> script) {
    // exec() blocks, so the script is queued first and runs once the modal loop turns. The Close
    // click after it is what lets exec() return; without it the test would hang. A failed ASSERT
    // inside the script leaves only the lambda it stands in, so Close is still clicked.
    QTimer::singleShot(0, &dialog, [&dialog, script] {
      script();
      qgui_testing::Click(qgui_testing::FindControl(&dialog, qvrtier::kCloseButton));
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  }
};

// Every item, the last one included, gets a newline, so the text compares equal to a file whose
// last line is terminated. An empty list gives an empty text.
std::string Joined(const QStringList& items) {
  std::string text;
  for (const QString& item : items) text += item.toStdString() + "\n";
  return text;
}

TEST_F(BuildLevelWindowTest, TheWindowShowsTheListingAndStretchesItsList) {
  const fs::path root = GoldenTreeDirectory();
  qvrtier::CBuildLevelDlg dialog(root);
  EXPECT_EQ(dialog.windowTitle(), "Helmora Sarvik Build - Level Listing");
  EXPECT_FALSE(dialog.windowIcon().isNull());
  EXPECT_EQ(Joined(dialog.Items()), ReadFile(QVRTIER_GOLDEN));

  // The ids are literal numbers here, so this test also pins the values that other tests reach
  // through the named constants.
  auto* close = qobject_cast<QPushButton*>(qgui_testing::FindControl(&dialog, 1));
  auto* print = qobject_cast<QPushButton*>(qgui_testing::FindControl(&dialog, 1004));
  auto* saveAs = qobject_cast<QPushButton*>(qgui_testing::FindControl(&dialog, 1006));
  auto* list = qobject_cast<QListWidget*>(qgui_testing::FindControl(&dialog, 1003));
  ASSERT_TRUE(close && print && saveAs && list);
  EXPECT_EQ(close->text(), "Close");
  EXPECT_TRUE(close->isDefault());
  EXPECT_EQ(print->text(), "Print");
  EXPECT_EQ(saveAs->text(), "Save As...");
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::NoSelection);

  dialog.show();
  // Sizes are measured only once the window is exposed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  for (QSize size : {QSize(500, 300), QSize(820, 560)}) {
    dialog.resize(size);
    // The layout reacts to the resize through events; without this pass the list could still have
    // its old geometry.
    QCoreApplication::processEvents();
    // QRect::right() is left + width - 1, hence the extra 1: in a window 500 wide, a list whose
    // right() is 492 leaves 500 - 492 - 1 = 7 pixels.
    EXPECT_EQ(dialog.width() - list->geometry().right() - 1, 7) << size.width();
    EXPECT_EQ(dialog.height() - list->geometry().bottom() - 1, 7) << size.height();
  }
  // The entries are narrow, but the list scrolls sideways over its 1000 pixels.
  dialog.resize(500, 300);
  QCoreApplication::processEvents();
  // The scroll range is the content width less the visible part, with 4 pixels of tolerance: a
  // viewport of 480 needs a maximum of at least 516.
  EXPECT_GE(list->horizontalScrollBar()->maximum(), 1000 - list->viewport()->width() - 4);
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "build_levels").empty());
}

TEST_F(BuildLevelWindowTest, NoLevelFileShowsItsLine) {
  qvrtier::CBuildLevelDlg dialog(qtest::NamedDirectory("empty", true));
  EXPECT_EQ(dialog.Items(), QStringList{"No Level Files Found"});
}

TEST_F(BuildLevelWindowTest, SaveAsWritesTheTitleAnEmptyLineAndTheItems) {
  const fs::path root = GoldenTreeDirectory();
  const fs::path saved = root / "levels.txt";
  qvrtier::CBuildLevelDlg dialog(root);
  RunDialog(dialog, [&] {
    // Queued ahead of the click, because the click does not return until the file dialog has been
    // answered.
    qgui_testing::AnswerModalLater([&](QWidget* modal) {
      auto* files = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(files, nullptr);
      EXPECT_EQ(files->acceptMode(), QFileDialog::AcceptSave);
      EXPECT_EQ(files->defaultSuffix(), "txt");
      EXPECT_EQ(files->nameFilters(), QStringList{"Text Files (*.txt)"});
      // value(0) gives an empty string when nothing is selected, so that case fails the comparison
      // instead of reading past the list.
      EXPECT_EQ(fs::path(files->selectedFiles().value(0).toStdString()).filename(), "Vantor.txt");
      // Typed without its extension: the default one is added.
      qgui_testing::SelectFileName(files, QString::fromStdString((root / "levels").string()));
      // accept() is protected in QFileDialog but public in QDialog, so the call goes through the
      // base class and still reaches the override.
      static_cast<QDialog*>(files)->accept();
    });
    qgui_testing::Click(qgui_testing::FindControl(&dialog, qvrtier::kSaveAsButton));
  });
  EXPECT_EQ(ReadFile(saved), "Vantor Information\n\n" + ReadFile(QVRTIER_GOLDEN));
}

TEST_F(BuildLevelWindowTest, SaveAsAsksBeforeOverwritingAndReportsAFileItCannotCreate) {
  const fs::path root = GoldenTreeDirectory();
  // The temporary stream closes at the end of the statement, so the old content is on disk before
  // the dialog runs.
  std::ofstream(root / "old.txt") << "old\n";
  // A FIFO is refused without waiting for a reader.
  ASSERT_EQ(::mkfifo((root / "fifo.txt").c_str(), 0600), 0);
  qvrtier::CBuildLevelDlg dialog(root);
  std::map<std::string, QString> questions, errors;
  RunDialog(dialog, [&] {
    for (const std::string name : {"old.txt", "fifo.txt"}) {
      const std::string path = (root / name).string();
      // path and name are captured by value because they belong to one pass of the loop, while the
      // handler runs later from the event loop.
      qgui_testing::AnswerModalLater([&, path, name](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(files, nullptr);
        qgui_testing::SelectFileName(files, QString::fromStdString(path));
        // The overwrite question comes up inside accept, the error box once the file
        // dialog has closed.
        qgui_testing::AnswerModalLater([&, name](QWidget* question) {
          auto* box = qobject_cast<QMessageBox*>(question);
          ASSERT_NE(box, nullptr);
          questions[name] = box->text();
          box->button(QMessageBox::Yes)->click();
        });
        static_cast<QDialog*>(files)->accept();
        // Queued only after accept() has returned, so it meets the error box and not the overwrite
        // question. old.txt gets no such answer, as its save is expected to succeed.
        if (name == "fifo.txt") qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &errors[name]);
      });
      qgui_testing::Click(qgui_testing::FindControl(&dialog, qvrtier::kSaveAsButton));
    }
  });
  // A question that never came up leaves an empty text under this key, which fails the check too.
  EXPECT_NE(questions["old.txt"].indexOf("already exists"), -1)
      << questions["old.txt"].toStdString();
  EXPECT_EQ(ReadFile(root / "old.txt"), "Vantor Information\n\n" + ReadFile(QVRTIER_GOLDEN));
  EXPECT_EQ(errors["fifo.txt"].toStdString(),
            "Unable to create output file:\n" + (root / "fifo.txt").string());
}

// Lines of the text pdftotext reads from each page, trimmed.
std::vector<std::vector<std::string>> PagesOf(const std::string& text) {
  // One page exists from the start, so back() is valid for the first line.
  std::vector<std::vector<std::string>> pages(1);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // A form feed starts a new page and is expected ahead of the line's text, since the erase
    // drops everything up to it. "a\n\fb\n\f" gives the pages {a}, {b} and an empty one, which is
    // removed at the end.
    for (std::size_t feed; (feed = line.find('\f')) != std::string::npos;) {
      pages.push_back({});
      line.erase(0, feed + 1);
    }
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    pages.back().push_back(line.substr(first, line.find_last_not_of(" \t") - first + 1));
  }
  while (!pages.empty() && pages.back().empty()) pages.pop_back();
  return pages;
}

TEST_F(BuildLevelWindowTest, PrintToAPdfFileGivesNumberedPagesWithEveryItemOnce) {
  const fs::path root = qtest::NamedDirectory("tree", true);
  std::vector<qvrtier_test::TreeFile> files;
  for (int i = 0; i < 60; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "c%03d.lvl", i);
    // The number makes each title and build line unique, so a count of one per item is meaningful:
    // file 7 holds "Component 7 Title" and "Build 1007 Level B207".
    files.push_back({name, "Component " + std::to_string(i) + " Title\nBuild " +
                               std::to_string(1000 + i) + " Level B" + std::to_string(200 + i) +
                               "\n"});
  }
  qvrtier_test::WriteTree(root, files);
  const fs::path pdf = root / "levels.pdf";
  qvrtier::CBuildLevelDlg dialog(root);
  const QStringList items = dialog.Items();
  RunDialog(dialog, [&] {
    qgui_testing::AnswerModalLater([&](QWidget* modal) {
      auto* setUp = qobject_cast<QPrintDialog*>(modal);
      ASSERT_NE(setUp, nullptr);
      EXPECT_FALSE(setUp->testOption(QAbstractPrintDialog::PrintPageRange));
      EXPECT_FALSE(setUp->testOption(QAbstractPrintDialog::PrintSelection));
      EXPECT_FALSE(setUp->testOption(QAbstractPrintDialog::PrintToFile));
      // The user's choice of printer stands as a PDF file.
      setUp->printer()->setOutputFormat(QPrinter::PdfFormat);
      setUp->printer()->setOutputFileName(QString::fromStdString(pdf.string()));
      setUp->done(QDialog::Accepted);
    });
    qgui_testing::Click(qgui_testing::FindControl(&dialog, qvrtier::kPrintButton));
  });
  ASSERT_TRUE(fs::exists(pdf));
  const auto text = qtest::RunProgram({"pdftotext", "-layout", pdf.string(), "-"}, "", 60);
  ASSERT_TRUE(text.has_value()) << "pdftotext (poppler-utils) is missing or failed";
  const auto pages = PagesOf(*text);
  // At least three pages are required, so headings, page numbers and items are checked across page
  // breaks.
  ASSERT_GT(pages.size(), 2u) << *text;
  std::map<std::string, int> seen;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const auto& lines = pages[p];
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "Vantor Information") << p;
    EXPECT_EQ(lines.back(), "Page " + std::to_string(p + 1)) << p;
    // The first and last lines are the heading and page number checked above; only the lines
    // between them count as items.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) ++seen[lines[i]];
  }
  for (const QString& item : items) {
    const std::string trimmed = item.trimmed().toStdString();
    // The separator repeats, so it is left out of the once-only check and counted below, one for
    // each of the 60 files.
    if (trimmed == "---") continue;
    EXPECT_EQ(seen[trimmed], 1) << trimmed;
  }
  EXPECT_EQ(seen["---"], 60);
}

TEST_F(BuildLevelWindowTest, APrintSetUpNotEndedWithOkPrintsNothing) {
  const fs::path root = GoldenTreeDirectory();
  qvrtier::CBuildLevelDlg dialog(root);
  bool asked = false;
  RunDialog(dialog, [&] {
    qgui_testing::AnswerModalLater([&](QWidget* modal) {
      // Records that the print dialog really appeared; otherwise a Print button that did nothing
      // would pass as well.
      asked = qobject_cast<QPrintDialog*>(modal) != nullptr;
      modal->close();
    });
    qgui_testing::Click(qgui_testing::FindControl(&dialog, qvrtier::kPrintButton));
  });
  EXPECT_TRUE(asked);
}

}  // namespace
