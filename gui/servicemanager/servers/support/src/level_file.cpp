/*
 * Reads a product's level file into a display title, a version and a yes or no on its level. Title
 * lines go through TitleOfLine, whose wording depends on the mode and the file kind, and driver
 * lines go through ReadDriverLine. The caller must put the product code into the title beforehand,
 * because a title still equal to the code is what brings in a fixed one. The monitoring prefix is
 * put on first and taken off again at the end.
 */
#include "svcsupport/level_file.h"

#include "driver_line.h"
#include "svcbase/log.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/text_file.h"

namespace svcsupport {

namespace {

constexpr char kBlanks[] = " \t";
constexpr char kMonitoringPrefix[] = "Halvex data for ";
constexpr char kPortalPrefix[] = "NUB data for ";
constexpr char kMigrationPrefix[] = "Migration data for ";

// The rest of text from start on; empty for a start past its end.
std::string From(const std::string& text, size_t start) {
  return start < text.size() ? text.substr(start) : std::string();
}

using svccomponents::SameText;
using svccomponents::TrimLine;

// The text after phrase and the blank that follows it; npos when the text lacks it.
size_t After(const std::string& text, const std::string& phrase) {
  size_t at = text.find(phrase);
  return at == std::string::npos ? at : at + phrase.size() + 1;
}

std::string TitleOfLine(const LevelFileOptions& options, const std::string& line) {
  // Offsets count from the word, not from the line's start. Adding 6 skips "Title" and the one
  // character after it; 14 skips eight more, as "NUB for " in "Title=NUB for Sarvik".
  const size_t word = line.find("Title");
  const std::string afterWord = From(line, word + 6);
  if (options.mode == kMonitoringLevels) {
    if (options.portalFrameworkFile) return kPortalPrefix + TrimLine(From(line, word + 14));
    // "Malvo for" is tried first, wherever "RZB for" stands in the line.
    for (const char* phrase : {"Malvo for", "RZB for"}) {
      size_t after = After(afterWord, phrase);
      if (after != std::string::npos) return kMonitoringPrefix + From(afterWord, after);
    }
    return kMonitoringPrefix + afterWord;
  }
  const size_t supportFor = After(line, "support for");
  if (options.portalFrameworkFile) {
    size_t server = After(line, "Orvista Portal Server for");
    if (server != std::string::npos) return kPortalPrefix + TrimLine(From(line, server));
    if (supportFor == std::string::npos) return afterWord;
    return kPortalPrefix + TrimLine(From(line, supportFor));
  }
  const std::string text = supportFor == std::string::npos ? afterWord : From(line, supportFor);
  return (options.migrationFile ? kMigrationPrefix : kMonitoringPrefix) + TrimLine(text);
}

// The products whose seed files need a recent enough level, and the level they need to
// be above.
long RequiredLevel(const std::string& productCode) {
  if (SameText(productCode, "qxh")) return 220;
  for (const char* code : {"qvj", "qzf", "qzj"})
    if (SameText(productCode, code)) return 219;
  // Below zero means no level test, which the caller checks before it compares.
  return -1;
}

const char* FixedTitle(const std::string& productCode) {
  static const struct {
    const char* code;
    const char* title;
  } kTitles[] = {{"qwl", "Halvex data for Generic Configuration"},
                 {"qps", "Sarvik Availability Portal Framework"},
                 {"qnw", "Halvex data for Sarvik Availability uJK"}};
  for (const auto& fixed : kTitles)
    if (SameText(productCode, fixed.code)) return fixed.title;
  return nullptr;
}

const char* ReadFailure(svccomponents::TextRead read) {
  switch (read) {
    case svccomponents::TextRead::kLineTooLong:
      return "a line too long";
    case svccomponents::TextRead::kFileTooLarge:
      return "too large";
    default:
      return "not a readable file";
  }
}

}  // namespace

bool ReadLevelFile(const LevelFileOptions& options, const std::string& path, std::string* title,
                   const std::string& productCode, std::string* version) {
  bool acceptable = true;
  svccomponents::TextFile file;
  svccomponents::TextRead read = svccomponents::ReadTextFile(path, &file);
  if (read != svccomponents::TextRead::kRead && read != svccomponents::TextRead::kMissing)
    svcbase::LogWrite("Level file " + path + " not read: " + ReadFailure(read) + "\n");

  // Driver lines name the product without the code's first letter: "qzj" looks for "zj", and a
  // driver "zjdrv" matches too.
  const std::string productTwo = productCode.size() > 1 ? productCode.substr(1) : std::string();
  const long required = RequiredLevel(productCode);
  time_t latest = 0;
  bool levelSeen = false;
  bool levelAcceptable = true;
  for (const std::string& line : file.lines) {
    if (line.find("Title") != std::string::npos) {
      *title = TrimLine(TitleOfLine(options, line));
    } else if (line.find("Driver") != std::string::npos) {
      DriverLine driver = ReadDriverLine(line);
      if (productTwo.empty() || !SameText(driver.driver.substr(0, 2), productTwo)) continue;
      // A strict comparison from 0: a line without a build time never sets the version, and of two
      // equal builds the first stays.
      if (driver.built > latest) {
        latest = driver.built;
        *version = driver.level;
      }
      // The last matching line decides, whatever its build time. V219 fails a required 219 and
      // V220 passes.
      if (required >= 0) {
        levelSeen = true;
        levelAcceptable = driver.levelNumber > required;
      }
    }
  }
  if (levelSeen && options.levelCheck) acceptable = levelAcceptable;

  if (SameText(*title, productCode))
    if (const char* fixed = FixedTitle(productCode)) *title = fixed;
  // Searched without its last blank, since trimming turns a title with no text into just "Halvex
  // data for"; From then gives an empty string.
  const size_t prefix = title->find("Halvex data for");
  if (prefix != std::string::npos) {
    *title = From(*title, prefix + sizeof kMonitoringPrefix - 1);
    // For a title of blanks npos + 1 is 0, so all of it goes.
    title->erase(title->find_last_not_of(kBlanks) + 1);
  }
  return acceptable;
}

}  // namespace svcsupport
