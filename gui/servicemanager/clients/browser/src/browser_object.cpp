/*
 * Loads the browser client's descriptor into a page list, a parameter file path, a launch command
 * and a host, and can write the pages and host back. The front of the page list is the current
 * page, and SetPage keeps that order, the page editor and the properties read from it in step.
 * Initialize runs from the constructor and settles directory, sections and level before it opens
 * the first editor. The dialog and batch jar requests both work through that editor afterwards.
 */
#include "svcbrowser/browser_object.h"

#include <netdb.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <utility>

#include "qfn/path.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/env_file.h"
#include "svccomponents/text_file.h"

namespace svcbrowser {

namespace {

using svccomponents::SameText;
using svccomponents::TrimLine;

constexpr char kHtmlSection[] = "[HTML File]";
constexpr char kHostSection[] = "[Host Name]";

// Accepts both separators, so "pages\a.htm" and "pages/a.htm" both give "a.htm". An entry that
// ends in a separator gives an empty name, which callers have to handle.
std::string FileNamePart(const std::string& entry) {
  size_t separator = entry.find_last_of("\\/");
  return separator == std::string::npos ? entry : entry.substr(separator + 1);
}

}  // namespace

std::string ClientAddress(const std::string& host) {
  return "http://" + host + ":1920///cindral/client";
}

// "V195" gives 195, and a lone "V" gives 0 because the parse then starts at the terminator. A
// number outside the int range gives -1, the same as an empty version.
int ClientLevel(const std::string& version) {
  if (version.empty()) return -1;
  long level = std::strtol(version.c_str() + 1, nullptr, 10);
  return level > INT_MAX || level < INT_MIN ? -1 : static_cast<int>(level);
}

// The buffer is zeroed and one byte is held back from gethostname, so the name stays terminated
// even if it was cut. The result is empty only if the host has no readable name at all.
std::string DnsHostName() {
  char name[260] = {};
  if (gethostname(name, sizeof name - 1) != 0) return std::string();
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  std::string host = name;
  if (getaddrinfo(name, nullptr, &hints, &found) == 0) {
    // The canonical name belongs to the result list, so it is copied before freeaddrinfo releases
    // it.
    if (found != nullptr && found->ai_canonname != nullptr) host = found->ai_canonname;
    freeaddrinfo(found);
  }
  return host;
}

CBrowserObject::CBrowserObject(const std::string& descriptor, BrowserDialog dialog)
    : dialog_(std::move(dialog)) {
  svcbase::LogWrite("CBrowserObject::CBrowserObject object creation " + descriptor + "\n");
  m_IniFilePath = descriptor;
  // A virtual call made during construction binds to this class's version, so an override in a
  // derived class would not run here.
  Initialize();
}

// The editor was given this object as its owner, so it is destroyed while the owner's members
// still exist.
CBrowserObject::~CBrowserObject() { editor_.reset(); }

// Any directory in the entry is dropped, which ties the result to the component directory wherever
// the entry pointed.
std::string CBrowserObject::InComponentDirectory(const std::string& entry) const {
  return componentDirectory_ + "/" + FileNamePart(entry);
}

bool CBrowserObject::Initialize() {
  bool result = CServiceConfigObject::Initialize();
  size_t separator = m_IniFilePath.find_last_of("\\/");
  componentDirectory_ = separator == std::string::npos
                            ? std::string()
                            : qfn::NativePath(m_IniFilePath.substr(0, separator));
  std::vector<std::string> lines;
  // On a first run, leaving here means no editor exists yet; that is why the methods using the
  // editor test for null.
  if (!svccomponents::ReadDescriptorLines(qfn::NativePath(m_IniFilePath), &lines)) return false;
  ReadHtmlFileSection(lines);
  ReadFileSections(lines);
  // Must come before SetPage and the host default: the new editor can ask its owner for the level,
  // which is -1 until now. At 194 an absent host becomes the DNS name, at 195 the loopback name.
  clientLevel_ = ClientLevel(version_);
  m_EnvFilePath = currentPage_;
  SetPage(currentPage_);
  if (hostName_.empty()) hostName_ = clientLevel_ < kLoopbackLevel ? DnsHostName() : "localhost";
  clientAddress_ = ClientAddress(hostName_);
  return result;
}

void CBrowserObject::ReadHtmlFileSection(const std::vector<std::string>& lines) {
  Texts entries;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!SameText(TrimLine(lines[i]), kHtmlSection)) continue;
    // The section runs to the next line that starts with '[', so blank lines do not end it. The
    // ".htm" test is case-sensitive and also lets ".html" through.
    for (size_t j = i + 1; j < lines.size() && (lines[j].empty() || lines[j][0] != '['); ++j)
      if (lines[j].find(".htm") != std::string::npos) entries.push_back(lines[j]);
  }
  for (const std::string& entry : entries) {
    std::string name = FileNamePart(entry);
    // Only a file of the component directory is a page.
    if (TrimLine(name).empty() || name == "..") {
      svcbase::LogWrite("CBrowserObject: page entry " + entry + " names no file, skipped\n");
      continue;
    }
    if (pages_.size() == kPagesCap) {
      svcbase::LogWrite("CBrowserObject: more than " + std::to_string(kPagesCap) +
                        " pages, the rest ignored\n");
      break;
    }
    pages_.push_back(InComponentDirectory(entry));
  }
  currentPage_ = pages_.empty() ? std::string() : pages_.front();
}

// A section's value is the single line right after its header, so a header on the last line has
// none. If a section is repeated, the last one counts.
void CBrowserObject::ReadFileSections(const std::vector<std::string>& lines) {
  std::string parameterFile;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (SameText(lines[i], "[Java Parameter File]"))
      parameterFile = lines[i + 1];
    else if (SameText(lines[i], "[Launch Application]"))
      javaLaunchApplication_ = lines[i + 1];
    else if (SameText(lines[i], kHostSection))
      hostName_ = lines[i + 1];
  }
  std::string name = FileNamePart(parameterFile);
  // Joined to the component directory, ".." would name its parent instead of a file in it.
  if (name == "..") {
    svcbase::LogWrite("CBrowserObject: parameter file " + parameterFile +
                      " names no file, skipped\n");
    name.clear();
  }
  javaParameterFile_ = componentDirectory_ + "/" + name;
}

void CBrowserObject::SetPage(const std::string& path) {
  currentPage_ = path;
  AddHtmlFile(path, true);
  // Reset first, because assigning directly would construct the new editor while the old one was
  // still alive.
  editor_.reset();
  editor_ = std::make_unique<svcapplet::CYLQHTMLObj>(this, path);
  ReadClientProperties();
}

// Moving "c" to the front of a, b, c gives c, a, b, and the listed spelling is kept rather than
// the one passed in. A full list takes no new page, but a listed one can still move.
void CBrowserObject::AddHtmlFile(const std::string& path, bool toFront) {
  if (path.empty()) return;
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (!SameText(pages_[i], path)) continue;
    if (toFront) {
      std::string page = std::move(pages_[i]);
      pages_.erase(pages_.begin() + static_cast<ptrdiff_t>(i));
      pages_.insert(pages_.begin(), std::move(page));
    }
    return;
  }
  if (pages_.size() >= kPagesCap) return;
  if (toFront)
    pages_.insert(pages_.begin(), path);
  else
    pages_.push_back(path);
}

// Appends, so a caller who wants only these pages has to clear its list first.
void CBrowserObject::GetHtmlFiles(Texts* pages) const {
  pages->insert(pages->end(), pages_.begin(), pages_.end());
}

void CBrowserObject::ReadClientProperties() {
  if (editor_ == nullptr) return;
  agentPort_ = editor_->GetParamValue("ORBagentPort");
  javaTraceFile_ = editor_->GetParamValue("qvn.trace.file");
  proxyHost_ = editor_->GetParamValue("http.proxyHost");
  proxyPort_ = editor_->GetParamValue("http.proxyPort");
}

// Without a dialog, or when it is not confirmed, this returns false and sets neither page nor
// address. Setting the page also reopens the editor, so the properties are read afresh from the
// chosen page.
bool CBrowserObject::EditParameters() {
  if (!dialog_) {
    svcbase::LogWrite("Dialog 141 not available yet\n");
    return false;
  }
  std::string page, address;
  if (!dialog_(*this, &page, &address)) return false;
  SetPage(page);
  clientAddress_ = address;
  return true;
}

bool CBrowserObject::WriteIniFile() {
  svccomponents::TextFile ini;
  std::string native = qfn::NativePath(m_IniFilePath);
  // The host and each page stand on a line of their own: a line break would add lines.
  bool oneLine = svccomponents::IsOneLineText(hostName_);
  for (const std::string& page : pages_) oneLine = oneLine && svccomponents::IsOneLineText(page);
  if (!oneLine) {
    svcbase::LogWrite("CBrowserObject: the host or a page holds a line break or NUL: " + native +
                      " not rewritten\n");
    return false;
  }
  if (svccomponents::ReadTextFile(native, &ini) != svccomponents::TextRead::kRead) {
    svcbase::LogWrite("CBrowserObject: " + native + " cannot be read, not rewritten\n");
    return false;
  }
  Texts out;
  // While false, the old lines of a replaced section are skipped. "[HTML File]", "old.htm", "",
  // "[X]" becomes the header, the current pages, "" and "[X]".
  bool copying = true;
  bool hostWritten = false;
  for (const std::string& line : ini.lines) {
    if (SameText(line, kHtmlSection)) {
      out.push_back(line);
      out.insert(out.end(), pages_.begin(), pages_.end());
      copying = false;
    } else if (SameText(line, kHostSection)) {
      out.push_back(line);
      out.push_back(hostName_);
      hostWritten = true;
      copying = false;
    } else if (line.empty() || line[0] == '[') {
      copying = true;
      out.push_back(line);
    } else if (copying) {
      out.push_back(line);
    }
  }
  // A descriptor that had no host section gets one at its end, set off by a blank line.
  if (!hostWritten) out.insert(out.end(), {std::string(), kHostSection, hostName_});
  ini.lines = std::move(out);
  int error = svccomponents::WriteTextFile(native, ini);
  if (error != 0)
    svcbase::LogWrite("CBrowserObject: rewrite of " + native + " failed, the file left whole\n");
  return error == 0;
}

// The final call takes no lists of its own, so the marks must already be in the editor when it
// runs.
bool CBrowserObject::ProcessBatchJarLoadRequests(const Texts& load, const Texts& unload) {
  if (editor_ == nullptr) return false;
  editor_->ResetJarUse();
  editor_->MarkJars(svcapplet::kJarLoad, load);
  editor_->MarkJars(svcapplet::kJarNoLoad, unload);
  return editor_->ProcessJarLoadRequests();
}

std::function<svccomponents::ComponentPointer(const std::string&)> BrowserConstructor(
    BrowserDialog dialog) {
  // The dialog is captured by copy because the returned function can be called long after this one
  // has ended.
  return [dialog](const std::string& descriptor) -> svccomponents::ComponentPointer {
    return std::make_unique<CBrowserObject>(descriptor, dialog);
  };
}

}  // namespace svcbrowser
