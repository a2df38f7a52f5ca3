/*
 * Holds the logic behind naming a remote monitoring server, apart from any window. Open turns the
 * stored protocol into an index and clears the name, the window then edits the public fields, and
 * Ok checks the name, writes both settings and passes the same map on through the callbacks. The
 * help functions stand beside that flow: the locale gives a folder, the folder a path, and
 * ReadHelpText loads the text from it.
 */
#include "svcremote/non_res_connection_model.h"

#include <strings.h>
#include <sys/stat.h>
#include <unicode/locid.h>

#include <utility>

#include "qfn/path.h"
#include "qgui/strings.h"
#include "svccomponents/text_file.h"
#include "svcconnect/halvex_dialog_model.h"

namespace svcremote {

namespace {

// Indexed by NonResProtocol, so the order must follow the enumerators.
constexpr const char* kProtocolTexts[] = {"IP.UDP", "SNA", "IP.PIPE", "IP.SPIPE"};
constexpr char kBlanks[] = " \t\r\n\v\f";

constexpr int kBlankNameString = 6133;
constexpr int kNameBlanksString = 6134;

// Falls back to the English wording when the string table gives an empty text for the number.
std::string ProgramText(int number, const char* english) {
  std::string text = qgui::LoadString(number).toStdString();
  return text.empty() ? english : text;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(kBlanks);
  // substr throws when its start lies past the end, so text of blanks alone has to leave here.
  if (first == std::string::npos) return {};
  // For " hub1 " the first kept character is 1 and the last 4, so the length is 4 - 1 + 1 = 4.
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool IsDirectory(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

const char* NonResProtocolText(int index) {
  // This also catches the -1 that a model holds before Open.
  if (index < 0 || index > kNonResIpSpipe) index = kNonResIpUdp;
  return kProtocolTexts[index];
}

int NonResProtocolIndex(const std::string& stored) {
  for (int index : {kNonResIpPipe, kNonResIpSpipe, kNonResSna})
    if (strcasecmp(stored.c_str(), kProtocolTexts[index]) == 0) return index;
  return kNonResIpUdp;
}

CNonResConnectionModel::CNonResConnectionModel(std::string helpDirectory,
                                               svcbase::CMalvoConfigSettings& settings)
    : helpDirectory_(std::move(helpDirectory)), settings_(settings) {}

void CNonResConnectionModel::Open() {
  protocolIndex = NonResProtocolIndex(settings_.GetValue(svcbase::kMalvoProtocol1));
  serverName.clear();
}

bool CNonResConnectionModel::Ok(NonResConnectionUi& ui) {
  serverName = Trimmed(serverName);
  if (serverName.empty()) {
    ui.ShowWarning(ProgramText(kBlankNameString, "The Halvex Name cannot be blank."));
    ui.FocusUppercase();
    return false;
  }
  // The outer blanks are gone by now, so a space found here stands inside the name.
  if (serverName.find(' ') != std::string::npos) {
    ui.ShowWarning(ProgramText(kNameBlanksString, "The Halvex Name cannot contain blanks."));
    ui.FocusUppercase();
    return false;
  }
  // Both keys are written before the detailed dialog because it works on this same map; cancelling
  // it does not take them back.
  settings_.SetValue(svcbase::kMalvoName,
                     upperCase ? svcconnect::UpperCased(serverName) : serverName);
  settings_.SetValue(svcbase::kMalvoProtocol1, NonResProtocolText(protocolIndex));
  return ui.RunNonResHalvexDialog(settings_);
}

std::string CNonResConnectionModel::HelpFilePath() const {
  std::string language, country;
  DefaultLocaleNames(&language, &country);
  return svcremote::HelpFilePath(helpDirectory_, language, country);
}

void DefaultLocaleNames(std::string* language, std::string* country) {
  // ICU may give a three-letter language; the cut to two turns "haw" into "ha".
  const icu::Locale& locale = icu::Locale::getDefault();
  *language = std::string(locale.getLanguage()).substr(0, 2);
  *country = locale.getCountry();
}

std::string HelpFilePath(const std::string& helpDirectory, const std::string& language,
                         const std::string& country) {
  const std::string folder = helpDirectory + "\\malvonode";
  std::string chosen = qfn::NativePath(folder);
  // The most specific folder comes first: for "de" and "CH" that is malvonode_de_CH, then
  // malvonode_de.
  for (const std::string& candidate :
       {folder + "_" + language + "_" + country, folder + "_" + language}) {
    const std::string native = qfn::NativePath(candidate);
    if (IsDirectory(native)) {
      chosen = native;
      break;
    }
  }
  return qfn::NativePath(chosen + "\\malvonodeid.txt");
}

std::string ReadHelpText(const std::string& path) {
  svccomponents::TextFile file;
  if (svccomponents::ReadTextFile(path, &file) != svccomponents::TextRead::kRead) return {};
  std::string text;
  for (size_t i = 0; i < file.lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += file.lines[i];
  }
  return text;
}

}  // namespace svcremote
