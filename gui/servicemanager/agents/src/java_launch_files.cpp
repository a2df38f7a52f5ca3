// The Java application's launch files: SET lines of a batch file, the runtime file's
// switch and property blocks, the applet line's properties, the CLASSPATH line's jars,
// the two catalogues, and the launch script's web console lines. Every writer rewrites
// the whole file through the file rules, keeping its mode and every line it does not
// recognise; lines end with a line feed.
#include <cctype>
#include <functional>

#include "qfn/path.h"
#include "svcagents/java_app_object.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svcbase/string_tokenizer.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/text_file.h"
#include "svccomponents/wstring_tokenizer.h"

namespace svcagents {

namespace {

using svccomponents::SameText;
using svccomponents::TrimLine;
using svccomponents::UpperCase;
using Lines = std::vector<std::string>;

constexpr char kApplet[] = "quendal.fw.pres.RZBApplet";

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
bool IsComment(const std::string& line) { return line.empty() || line[0] == '*'; }
bool IsClasspathLine(const std::string& line) {
  return !IsComment(line) && Contains(line, "@set") && Contains(line, "CLASSPATH=");
}
bool IsPropertyWord(const std::string& word) {
  return StartsWith(word, "-d") || StartsWith(word, "-D");
}
std::string TrimEnd(const std::string& text) {
  size_t last = text.find_last_not_of(" \t");
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::u16string Widen(const std::string& text) {
  std::u16string wide;
  for (unsigned char c : text) wide += static_cast<char16_t>(c);
  return wide;
}
std::string Narrow(const std::u16string& text) {
  std::string narrow;
  for (char16_t c : text) narrow += static_cast<char>(c);
  return narrow;
}

// A text a writer may put into a line of a file that is run: no CR, LF or NUL, and no
// double quote except as its first or last character.
bool Writable(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n' || c == '\0') return false;
    if (c == '"' && i != 0 && i + 1 != text.size()) return false;
  }
  return true;
}
bool WritableJar(const std::string& name) {
  return Writable(name) && name.find_first_of(";\"") == std::string::npos;
}
// The first entry that may not be written, logged; true when there is none.
bool AllWritable(const char* writer, const Lines& texts, bool (*check)(const std::string&)) {
  for (const std::string& text : texts)
    if (!check(text)) {
      svcbase::LogWrite(std::string(writer) + ": refused " + TrimLine(text.substr(0, 80)) +
                        ", the file left as it was\n");
      return false;
    }
  return true;
}

bool ReadLines(const std::string& path, Lines* lines) {
  return svccomponents::ReadTextLines(path, lines) == svccomponents::TextRead::kRead;
}

// Rewrites the file with the lines edit makes of its lines, each ended by a line feed,
// in the file's mode; false, the file whole, when it cannot be read or replaced.
bool Rewrite(const std::string& path, const std::function<void(const Lines&, Lines*)>& edit) {
  svccomponents::TextFile file;
  std::string native = qfn::NativePath(path);
  if (path.empty() || svccomponents::ReadTextFile(native, &file) != svccomponents::TextRead::kRead)
    return false;
  Lines edited;
  edit(file.lines, &edited);
  file.lines = std::move(edited);
  file.lineEnd = svccomponents::LineEnd::kLf;
  int error = svccomponents::WriteTextFile(native, file);
  if (error != 0) svcbase::LogWrite("Rewrite of " + native + " failed\n");
  return error == 0;
}

// The name up to the first "=" and the value after it; a text without one is all name.
void SplitAssignment(const std::string& text, Lines* names, Lines* values) {
  size_t equals = text.find('=');
  names->push_back(text.substr(0, equals));
  values->push_back(equals == std::string::npos ? std::string() : text.substr(equals + 1));
}

// Name up to the first blank, description after it; lines beginning with a blank skipped.
void ReadTwoColumns(const Lines& lines, size_t from, Lines* names, Lines* descriptions,
                    Lines* defaults) {
  for (size_t i = from; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty() || line[0] == ' ') continue;
    size_t blank = line.find(' ');
    names->push_back(line.substr(0, blank));
    descriptions->push_back(blank == std::string::npos ? std::string() : line.substr(blank + 1));
    if (defaults != nullptr) defaults->push_back(std::string());
  }
}

// The words of a line split at blanks (runs as one), at most kAppletWordsCap.
Lines Words(const std::string& text) {
  Lines words;
  for (size_t at = text.find_first_not_of(' '); at != std::string::npos;
       at = text.find_first_not_of(' ', at)) {
    if (words.size() == kAppletWordsCap) {
      svcbase::LogWrite("Applet line of more than " + std::to_string(kAppletWordsCap) +
                        " words: the rest ignored\n");
      break;
    }
    size_t end = text.find(' ', at);
    words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end;
  }
  return words;
}

// Whether a property word opens a quoted value that a later word closes.
bool OpensQuote(const std::string& word) { return Contains(word, "=\"") && word.back() != '"'; }

// The CLASSPATH line with the jars to add kept or appended and those to remove dropped.
std::string EditClasspath(const std::string& line, Lines* add, Lines* remove) {
  Lines pieces;
  for (size_t at = 0; at <= line.size();) {
    size_t end = line.find(';', at);
    if (end == std::string::npos) end = line.size();
    pieces.push_back(TrimLine(line.substr(at, end - at)));
    at = end + 1;
  }
  std::string edited = pieces[0];
  for (size_t i = 1; i < pieces.size(); ++i) {
    int adding = CJavaAppObject::FindJarIndex(pieces[i], *add);
    if (adding >= 0) {
      add->erase(add->begin() + adding);
    } else if (int removing = CJavaAppObject::FindJarIndex(pieces[i], *remove); removing >= 0) {
      remove->erase(remove->begin() + removing);
      continue;
    }
    edited += ";" + pieces[i];
  }
  for (const std::string& jar : *add) edited += ";" + Lower(jar);
  add->clear();
  return edited;
}

// Drops each block a line holding opener starts (with its lines holding marker, upper
// case), and the lines read is true of, copies the rest, and appends the block's new lines.
void ReplaceBlock(const Lines& in, Lines* out, const char* opener, const char* marker,
                  const Lines& block, bool (*read)(const std::string& line) = nullptr) {
  bool open = false;
  for (const std::string& line : in) {
    if (IsComment(line)) {
      out->push_back(line);
      continue;
    }
    if (open && Contains(UpperCase(line), marker)) continue;
    open = false;
    if (Contains(line, opener)) {
      open = true;
      continue;
    }
    if (read != nullptr && read(line)) continue;
    out->push_back(line);
  }
  out->insert(out->end(), block.begin(), block.end());
}

// The switch as the runtime file's reader takes it back: -s and NAME=VALUE, the whole
// enclosed in double quotes when it holds a blank (the reader splits at blanks outside
// quotes), a value that is enclosed already written as it is. Empty when no form reads
// back as the same name and value: a name with a blank, "=" or a quote, a "!" (the
// reader's block separator), or a value with a blank and a quote inside it.
std::string SwitchText(const std::string& name, const std::string& value) {
  if (name.find_first_of(" =\"!") != std::string::npos || value.find('!') != std::string::npos)
    return std::string();
  const std::string text = name + "=" + value;
  if (value.find(' ') == std::string::npos) return "-s" + text;
  const bool enclosed = value.size() >= 2 && value.front() == '"' && value.back() == '"' &&
                        value.find('"', 1) == value.size() - 1;
  if (enclosed) return "-s" + text;
  if (value.find('"') != std::string::npos) return std::string();
  return "-s\"" + text + "\"";
}

const char* const kConsoleLines[] = {
    "set JZ_INST_FLAG=NO",
    "@if exist \"%JZWC_HOME%\\lib\\launch.jar\" set JZ_INST_FLAG=YES",
    "@if exist \"%JZWC_HOME%\\lib\\launch.jar\" set JZWC_WORKING_DIR=\"%JZWC_HOME%\\lib\"",
    "@if exist \"%JZWC_HOME%\\lib\\launch.jar\" set JZWC_JAVA=\"%JZWC_HOME%\\jre\\bin\\java.exe\"",
    "",
    "IF \"%JZ_INST_FLAG%\"==\"YES\" GOTO NoMonvisServer",
    "",
    "@REM If Monvis Web Console is not installed check if we can launch the version",
    "@REM bundled with Monvis Server",
    "set JZWC_SERVER=%JZ_DRIVE%\\usr\\ov\\www\\webapps\\monvis",
    "@if exist %JZWC_SERVER%\\launch.jar set JZ_INST_FLAG=YES",
    "@if exist %JZWC_SERVER%\\launch.jar set JZWC_WORKING_DIR=%JZWC_SERVER%",
    "@if exist %JZWC_SERVER%\\launch.jar set JZWC_JAVA=\"%JZ_DRIVE%\\usr\\ov\\jre\\bin\\java.exe\"",
    "",
    ":NoMonvisServer",
    "",
};

}  // namespace

int CJavaAppObject::ParseSetLine(const std::string& line, std::string* name) {
  size_t at = line.find_first_not_of(" \t@");
  if (line.empty() || at == std::string::npos) return -1;
  if (line.size() < at + 4 || UpperCase(line.substr(at, 3)) != "SET") return -1;
  at += 3;
  if (line[at] != ' ' && line[at] != '\t') return -1;
  at = line.find_first_not_of(" \t", at);
  if (at == std::string::npos) return -1;
  size_t equals = line.find('=', at);
  if (equals == std::string::npos || equals == at) return -1;
  *name = line.substr(at, equals - at);
  return static_cast<int>(equals + 1);
}

void CJavaAppObject::ReadSetFile(Texts* names, Texts* values, const std::string& path) {
  names->clear();
  values->clear();
  Lines lines;
  ReadLines(path, &lines);
  for (const std::string& line : lines) {
    std::string name;
    int at = ParseSetLine(line, &name);
    if (at < 0) continue;
    names->push_back(UpperCase(name));
    values->push_back(line.substr(static_cast<size_t>(at)));
  }
}

bool CJavaAppObject::WriteSetFile(const Texts& names, const Texts& values,
                                  const std::string& path) {
  if (!AllWritable("WriteSetFile", values, Writable)) return false;
  return Rewrite(path, [&](const Lines& in, Lines* out) {
    for (const std::string& line : in) {
      std::string name;
      int at = ParseSetLine(line, &name);
      std::string written = line;
      for (size_t i = 0; at >= 0 && i < names.size() && i < values.size(); ++i)
        if (UpperCase(name) == names[i])
          written = line.substr(0, static_cast<size_t>(at)) + values[i];
      out->push_back(written);
    }
  });
}

void CJavaAppObject::ReadEnvironmentCatalogue(Texts* names, Texts* descriptions) const {
  names->clear();
  descriptions->clear();
  Lines lines;
  ReadLines(javaCatalogueFile_, &lines);
  ReadTwoColumns(lines, 0, names, descriptions, nullptr);
}

void CJavaAppObject::ReadParameterFile(Texts* names, Texts* defaults, Texts* descriptions) const {
  names->clear();
  defaults->clear();
  descriptions->clear();
  ReadParameterDefinitions(parameterFile_, names, defaults, descriptions);
}

void CJavaAppObject::ReadParameterDefinitions(const std::string& path, Texts* names,
                                              Texts* defaults, Texts* descriptions) {
  Lines lines;
  if (!ReadLines(path, &lines) || lines.empty()) return;
  if (StartsWith(lines[0], "Version")) {
    ReadTwoColumns(lines, 0, names, descriptions, defaults);
    return;
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    if (IsComment(lines[i])) continue;
    svcbase::CStringTokenizer fields(lines[i], "|", true);
    std::string field[4];
    for (std::string& f : field) f = TrimLine(fields.NextToken());
    names->push_back(field[0]);
    defaults->push_back(field[2]);
    descriptions->push_back(field[3]);
  }
}

void CJavaAppObject::ReadRuntimeSwitches(Texts* names, Texts* values) const {
  names->clear();
  values->clear();
  Lines lines;
  if (!ReadLines(javaRuntimeFile_, &lines)) return;
  std::string joined;
  for (const std::string& line : lines)
    if (!IsComment(line)) joined += " " + line;
  svccomponents::WStringTokenizer blocks(Widen(joined), u"!");
  std::u16string block;
  for (bool first = true;; first = false) {
    std::u16string piece = blocks.NextToken();
    if (piece.empty() && first) continue;
    if (piece.empty()) return;
    if (piece.compare(0, 3, u"SET") == 0) {
      block = piece.size() > 4 ? piece.substr(4) : std::u16string();
      break;
    }
  }
  svccomponents::WStringTokenizer words(block, u" ");
  for (std::u16string word = words.NextQuotedToken(); !word.empty();
       word = words.NextQuotedToken()) {
    if (word.compare(0, 2, u"-s") != 0 && word.compare(0, 2, u"-S") != 0) continue;
    // An enclosed switch loses both of its quotes (StripQuotes would leave a blank for the
    // closing one); a quote inside one stays.
    std::u16string text = svccomponents::TrimBlanks(word.substr(2));
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"')
      text = text.substr(1, text.size() - 2);
    SplitAssignment(Narrow(text), names, values);
  }
}

bool CJavaAppObject::WriteRuntimeSwitches(const Texts& names, const Texts& values) const {
  if (!AllWritable("WriteRuntimeSwitches", names, Writable) ||
      !AllWritable("WriteRuntimeSwitches", values, Writable))
    return false;
  Lines block;
  for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
    const std::string text = SwitchText(names[i], values[i]);
    if (text.empty()) {
      svcbase::LogWrite("WriteRuntimeSwitches: refused the switch " + TrimLine(names[i]) +
                        ", which the runtime file cannot carry; the file left as it was\n");
      return false;
    }
    block.push_back((i == 0 ? "!SET " : "") + text);
  }
  return Rewrite(javaRuntimeFile_,
                 [&](const Lines& in, Lines* out) { ReplaceBlock(in, out, "!SET", "-S", block); });
}

void CJavaAppObject::ReadJavaProperties(Texts* properties, Texts* names, Texts* values,
                                        const std::string& path) const {
  properties->clear();
  names->clear();
  values->clear();
  Lines lines;
  if (!ReadLines(path, &lines)) return;
  if (numericVersion_ >= kLoaderVersion) {
    for (const std::string& line : lines) {
      // A commented-out command line is not the command.
      if (!Contains(line, kApplet) || StartsWith(line, "@") || IsComment(line)) continue;
      Lines words = Words(line);
      for (size_t i = 0; i < words.size(); ++i) {
        if (!IsPropertyWord(words[i]) && !Contains(words[i], "cindralerror")) continue;
        std::string property = words[i];
        if (OpensQuote(property)) {
          // The quoted value's blanks are kept: the words up to the closing quote.
          while (++i < words.size()) {
            property += " " + words[i];
            if (Contains(words[i], "\"")) break;
          }
        }
        properties->push_back(property);
      }
      break;
    }
  } else {
    for (const std::string& line : lines) {
      if (IsComment(line)) continue;
      if (IsPropertyWord(line)) properties->push_back(line);
      if (StartsWith(line, "!JAVA")) properties->push_back(line.size() > 6 ? line.substr(6) : "");
    }
  }
  for (const std::string& text : *properties) {
    std::string property = TrimLine(text);
    if (property.empty() || Contains(property, "cindralerror")) continue;
    SplitAssignment(property.size() > 2 ? property.substr(2) : std::string(), names, values);
  }
}

bool CJavaAppObject::WriteJavaProperties(Texts* properties, const Texts& names, Texts* values,
                                         Texts* jarsToAdd, Texts* jarsToRemove) {
  svcbase::MethodTrace trace("CJavaAppObject::WriteJavaProperties", LaunchFile());
  if (!AllWritable("WriteJavaProperties", names, Writable) ||
      !AllWritable("WriteJavaProperties", *values, Writable) ||
      !AllWritable("WriteJavaProperties", *jarsToAdd, WritableJar) ||
      !AllWritable("WriteJavaProperties", *jarsToRemove, WritableJar)) {
    trace.SetExitText("false");
    return false;
  }
  auto quoted = [](const std::string& value, bool dollar) {
    bool needs =
        value.find(' ') != std::string::npos || (dollar && value.find('$') != std::string::npos);
    bool enclosed = !value.empty() && (value.front() == '"' || value.back() == '"');
    return needs && !enclosed ? "\"" + value + "\"" : value;
  };
  bool written;
  if (numericVersion_ >= kLoaderVersion) {
    std::string replacement;
    if (!properties->empty()) {
      replacement = properties->back();
      properties->pop_back();
    }
    for (std::string& value : *values) value = quoted(value, true);
    written = Rewrite(LaunchFile(), [&](const Lines& in, Lines* out) {
      for (const std::string& line : in) {
        if (IsComment(line) || !Contains(line, kApplet)) {
          out->push_back(IsClasspathLine(line) ? EditClasspath(line, jarsToAdd, jarsToRemove)
                                               : line);
          continue;
        }
        size_t cut = line.find("-d");
        if (cut == std::string::npos) cut = line.find("-D");
        std::string head = cut == std::string::npos ? std::string() : TrimEnd(line.substr(0, cut));
        Lines words = Words(cut == std::string::npos ? line : line.substr(cut));
        Lines kept;
        for (size_t i = 0; i < words.size(); ++i) {
          if (IsPropertyWord(words[i])) {
            if (OpensQuote(words[i]))
              while (++i < words.size() && !Contains(words[i], "\"")) {
              }
            continue;
          }
          bool errorLog = Contains(words[i], "cindralerror") && !SameText(words[i], replacement);
          kept.push_back(errorLog ? replacement : words[i]);
        }
        std::string rebuilt = head;
        for (size_t i = 0; i < names.size() && i < values->size(); ++i)
          rebuilt += " " + (i < properties->size() ? properties->at(i).substr(0, 2) : " -D") +
                     names[i] + "=" + (*values)[i];
        rebuilt += " ";
        for (size_t i = 0; i < kept.size(); ++i) rebuilt += (i == 0 ? "" : " ") + kept[i];
        out->push_back(rebuilt);
      }
    });
  } else {
    Lines block;
    for (size_t i = 0; i < names.size() && i < values->size(); ++i) {
      std::string value =
          SameText(names[i], "qvn.trace.params") ? quoted((*values)[i], false) : (*values)[i];
      block.push_back((i == 0 ? "!JAVA " : "") + std::string("-D") + names[i] + "=" + value);
    }
    // The reader takes every -D line, inside the block or not: each is written back once,
    // in the block, and none is left behind to be read a second time.
    written = Rewrite(LaunchFile(), [&](const Lines& in, Lines* out) {
      ReplaceBlock(in, out, "!JAVA", "-D", block,
                   [](const std::string& line) { return IsPropertyWord(line); });
    });
  }
  ReadClasspathJars();
  trace.SetExitText(written ? "true" : "false");
  return written;
}

int CJavaAppObject::FindJarIndex(const std::string& text, const Texts& list) {
  for (size_t i = 0; i < list.size(); ++i)
    if (SameText(list[i], text)) return static_cast<int>(i);
  return -1;
}

void CJavaAppObject::ProcessBatchJarLoadRequests(Texts* jarsToAdd, Texts* jarsToRemove) {
  svcbase::MethodTrace trace("CJavaAppObject::ProcessBatchJarLoadRequests", LaunchFile());
  if (!AllWritable("ProcessBatchJarLoadRequests", *jarsToAdd, WritableJar) ||
      !AllWritable("ProcessBatchJarLoadRequests", *jarsToRemove, WritableJar))
    return;
  Rewrite(LaunchFile(), [&](const Lines& in, Lines* out) {
    for (const std::string& line : in)
      out->push_back(IsClasspathLine(line) ? EditClasspath(line, jarsToAdd, jarsToRemove) : line);
  });
  ReadClasspathJars();
}

void CJavaAppObject::UpdateLaunchScript() {
  svcbase::MethodTrace trace("CJavaAppObject::UpdateLaunchScript", LaunchFile());
  Lines lines;
  if (!ReadLines(LaunchFile(), &lines)) return;
  for (const std::string& line : lines)
    if (!IsComment(line) && Contains(line, "JZWC_HOME")) {
      trace.Log("updated already");
      return;
    }
  Rewrite(LaunchFile(), [](const Lines& in, Lines* out) {
    for (const std::string& line : in) {
      if (IsClasspathLine(line)) {
        out->insert(out->end(), std::begin(kConsoleLines), std::end(kConsoleLines));
        out->push_back(line);
        continue;
      }
      size_t applet = line.find(kApplet);
      if (!IsComment(line) && Contains(line, "set _CMD=") && applet != std::string::npos) {
        out->push_back(TrimEnd(line.substr(0, applet)) +
                       " -Djz_inst_flag=%JZ_INST_FLAG% -Djzwc.cwd=%JZWC_WORKING_DIR% "
                       "-Djzwc.java=%JZWC_JAVA% " +
                       line.substr(applet));
        continue;
      }
      out->push_back(line);
    }
  });
}

}  // namespace svcagents
