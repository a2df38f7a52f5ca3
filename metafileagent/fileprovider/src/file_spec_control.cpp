// Decoding of a //SOURCE FILE path text into its FileSpecControlBlock: a plain path, a
// path whose file name holds brace patterns, or a directory and a regular expression.
#include "xdpudp/file_spec_control.h"

#include <unicode/ustring.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "file_provider_settings.h"
#include "fileprovider_trace.h"
#include "qfn/path.h"
#include "xdpudp/codepage.h"
#include "xdpudp/model.h"
#include "xdpudp/patterns.h"
#include "xdpudp/release.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/validation.h"

namespace {

RAS1_EPB path_trace = {"file_spec_control", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr std::string_view kLogTimeKeyword = "SARVIKLOGTIME";
constexpr int16_t kLogTimeLength = 11;
constexpr int kValidationFileSpec = 79;

using xdpudp::file::CopyText;

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

bool IsNumericPosition(char c) { return c == '#' || c == 'Y' || c == 'M' || c == 'D'; }
bool IsDateSeparator(char c) { return c == ':' || c == '-' || c == '/' || c == '\\'; }

// A syntax error of the path text: its trace line and validation message 79.
int SyntaxError(const char* format, const char* pathText) {
  FILE_ERROR(path_trace, format, pathText);
  QAVP_DisplayValidationMessage(kValidationFileSpec, pathText);
  return 0;
}

// Counts and offsets of one pattern's characters; false for a character outside the
// pattern language.
bool MeasurePattern(FilePatternInfo* info, FileSpecControlBlock* block) {
  std::string_view text = info->FilePatternSpec;
  info->FileSpecLength = static_cast<int16_t>(text.size());
  bool hasYear = text.find('Y') != std::string_view::npos;
  bool hasMonth = text.find('M') != std::string_view::npos;
  bool hasDay = text.find('D') != std::string_view::npos;
  info->DatePattern = hasYear && hasMonth && hasDay;
  for (char c : text) {
    if (IsNumericPosition(c)) {
      ++info->FileSpecNumericLength;
    } else if (c == '?') {
      ++info->FileSpecCharLength;
    } else if (c == '$') {
      if (info->FileSpecNumericLength > 0)
        ++info->FileSpecNumericLength;
      else
        ++info->FileSpecCharLength;
      ++info->FileSpecAnyCharLength;
    } else if (info->DatePattern && IsDateSeparator(c) && info->FileSpecNumericLength > 0) {
      ++info->FileSpecNumericLength;
    }
  }
  if (EqualNoCase(text, kLogTimeKeyword)) {
    info->FileSpecNumericLength = info->FileSpecLength = kLogTimeLength;
    block->SarvikLogTime = 1;
    return true;
  }
  if (info->FileSpecNumericLength + info->FileSpecCharLength < info->FileSpecLength) return false;
  size_t numeric = text.find_first_of("#YMD");
  info->FileSpecNumericOffset =
      numeric != std::string_view::npos ? static_cast<int16_t>(numeric) : 0;
  size_t any = text.find('?');
  info->FileSpecCharOffset = any != std::string_view::npos ? static_cast<int16_t>(any) : 0;
  return true;
}

// "REGEX=": the directory up to the last "/" (else the last backslash) and an expression
// for the file name behind it.
int DecodeExpression(FileSpecControlBlock* block, const std::string& pathText) {
  size_t separator = pathText.rfind('/');
  if (separator == std::string::npos) separator = pathText.rfind('\\');
  if (separator == std::string::npos || separator + 1 == pathText.size())
    return SyntaxError("***** Unrecognized //SOURCE FILE pathname in %s\n", pathText.c_str());
  std::string expression = pathText.substr(separator + 1);
  UParseError error{};
  error.line = -1;
  error.offset = -1;
  URegularExpression* compiled = QAV0_OpenRegExPattern(expression.c_str(), &error);
  if (compiled == nullptr) {
    if (error.line >= 0 || error.offset >= 0) {
      char before[64] = {};
      char after[64] = {};
      int32_t length = 0;
      UErrorCode status = U_ZERO_ERROR;
      u_strToUTF8(before, sizeof before - 1, &length, error.preContext, -1, &status);
      status = U_ZERO_ERROR;
      u_strToUTF8(after, sizeof after - 1, &length, error.postContext, -1, &status);
      FILE_ERROR(path_trace, "*****Regular expression parsing error in file pattern [%s]\n",
                 expression.c_str());
      FILE_ERROR(path_trace, "Line: %d Offset: %d preContext: %s postContext: %s\n", error.line,
                 error.offset, before, after);
    } else {
      FILE_ERROR(path_trace,
                 "*****Unable to construct URegularExpression object for file pattern [%s]\n",
                 expression.c_str());
    }
    QAVP_DisplayValidationMessage(kValidationFileSpec, pathText.c_str());
    return 0;
  }
  FilePatternInfo* info = QAVP_AllocateFilePatternInfo(block);
  if (info == nullptr) {
    FILE_ERROR(path_trace, "***** Failed to allocate pattern info structure for %s\n",
               pathText.c_str());
    QAV0_CloseRegExPattern(compiled);
    return 0;
  }
  info->RegEx = compiled;
  info->FilePatternSpec = CopyText(expression);
  info->PatternOffset = 0;
  block->PatternInUse = 1;
  block->PatternCount = 1;
  block->FilePathSpec = CopyText(std::string_view(pathText).substr(0, separator + 1));
  return 1;
}

// Brace patterns: the directory part and prefix before the first pattern, the patterns
// with the literal text between them, and the suffix behind the last one.
int DecodeBraces(FileSpecControlBlock* block, const std::string& pathText) {
  const char* text = pathText.c_str();
  size_t from = 0;
  bool first = true;
  int16_t anyCharTotal = 0;
  while (true) {
    size_t open = pathText.find('{', from);
    size_t close = pathText.find('}', from);
    if (open == std::string::npos || close == std::string::npos)
      return SyntaxError(
          "***** Invalid syntax <%s> - file pattern not enclosed in open and close braces {}\n",
          text);
    if (close < open)
      return SyntaxError(
          "***** Invalid syntax <%s> - close brace } found without a prior open brace\n", text);
    FilePatternInfo* info = QAVP_AllocateFilePatternInfo(block);
    if (info == nullptr) {
      FILE_ERROR(path_trace, "***** Failed to allocate pattern info structure for <%s>\n", text);
      return 0;
    }
    info->FilePatternSpec = CopyText(std::string_view(pathText).substr(open + 1, close - open - 1));
    if (info->FilePatternSpec == nullptr) return 0;

    if (first) {
      std::string_view before = std::string_view(pathText).substr(0, open);
      size_t separator = before.find_last_of("/\\");
      std::string_view prefix =
          separator == std::string_view::npos ? before : before.substr(separator + 1);
      if (separator != std::string_view::npos)
        block->FilePathSpec = CopyText(before.substr(0, separator + 1));
      if (prefix.find('*') != std::string_view::npos)
        return SyntaxError(
            "***** Invalid syntax <%s> - wildcard character * can only be specified after the "
            "file pattern\n",
            text);
      if (!prefix.empty()) {
        block->FileNamePrefix = CopyText(prefix);
        block->PrefixLength = static_cast<int16_t>(prefix.size());
      }
    }

    size_t rest = close + 1;
    bool last = true;
    if (rest < pathText.size()) {
      size_t nextOpen = pathText.find('{', rest);
      size_t nextClose = pathText.find('}', rest);
      if (nextOpen != std::string::npos && nextClose != std::string::npos) {
        info->NonPatternLength = static_cast<int16_t>(nextOpen - rest);
        block->TotalNonPatternLength =
            static_cast<int16_t>(block->TotalNonPatternLength + info->NonPatternLength);
        last = false;
      } else if (nextOpen != std::string::npos || nextClose != std::string::npos) {
        return SyntaxError(
            "***** Invalid syntax <%s> - file pattern not enclosed in open and close braces {}\n",
            text);
      } else {
        std::string_view suffix = std::string_view(pathText).substr(rest);
        size_t star = suffix.find('*');
        if (star != std::string_view::npos && star + 1 != suffix.size())
          return SyntaxError(
              "***** Invalid syntax <%s> - wildcard character * must be the last character "
              "after the file pattern\n",
              text);
        if (star != std::string_view::npos) {
          block->AnySuffix = 1;
          block->AnySuffixOffset = static_cast<int16_t>(star);
        }
        block->FileNameSuffix = CopyText(suffix);
        block->SuffixLength = static_cast<int16_t>(suffix.size());
      }
    }

    if (!MeasurePattern(info, block))
      return SyntaxError("***** Invalid syntax <%s> - unrecognized pattern character detected\n",
                         text);
    anyCharTotal = static_cast<int16_t>(anyCharTotal + info->FileSpecAnyCharLength);
    block->PatternInUse = 1;
    ++block->PatternCount;
    block->TotalFileSpecLength =
        static_cast<int16_t>(block->TotalFileSpecLength + info->FileSpecLength);
    block->FileNameTotalLength =
        static_cast<int16_t>(block->FileNameTotalLength + info->FileSpecLength);
    if (first)
      block->FileNameTotalLength =
          static_cast<int16_t>(block->FileNameTotalLength + block->PrefixLength);
    first = false;
    if (last) break;
    from = rest;
  }
  block->FileNameTotalLength = static_cast<int16_t>(
      block->FileNameTotalLength + block->SuffixLength + block->TotalNonPatternLength);
  block->MinimumFileNameLength = static_cast<int16_t>(block->FileNameTotalLength - anyCharTotal);
  if (anyCharTotal > 0) block->AnyCharCount = anyCharTotal;
  return 1;
}

// The directory part in the native code page and path form.
void NativeDirectory(FileSpecControlBlock* block, bool ascii) {
  if (block->FilePathSpec == nullptr) return;
  std::string directory = block->FilePathSpec;
  if (!ascii) {
    std::string native(directory.size() * 3 + 1, '\0');
    int32_t length =
        QAV0_ConvertUTF8ToNative(directory.c_str(), static_cast<int32_t>(directory.size()),
                                 native.data(), static_cast<int32_t>(native.size()));
    if (length > 0)
      directory.assign(native.data(), static_cast<size_t>(length));
    else
      FILE_ERROR(path_trace, "*** Unable to convert FilePathSpec <%s> to native encoding\n",
                 block->FilePathSpec);
  }
  std::string path = qfn::NativePath(directory);
  if (path.empty()) path = "/";  // "C:\" alone: the root
  QAV0_FreeStorage(&block->FilePathSpec);
  block->FilePathSpec = CopyText(path);
}

}  // namespace

FilePatternInfo* QAVP_AllocateFilePatternInfo(FileSpecControlBlock* block) {
  auto* info = static_cast<FilePatternInfo*>(QAV0_GetStorage(sizeof(FilePatternInfo)));
  if (info == nullptr) {
    FILE_ERROR(path_trace,
               "***** Unable to obtain %d bytes for FilePatternInfo in pFSCB @%p, errno %d\n",
               static_cast<int>(sizeof(FilePatternInfo)), static_cast<void*>(block), errno);
    return nullptr;
  }
  info->PatternOffset = -1;
  if (block == nullptr) return info;
  FilePatternInfo** tail = &block->pFirstPattern;
  while (*tail != nullptr) tail = &(*tail)->pNext;
  *tail = info;
  return info;
}

namespace xdpudp {

int InitializeFileSpecControl(SourceEntry* source) {
  if (source == nullptr || source->pSourceString == nullptr) {
    FILE_ERROR(path_trace, "***** No file path to decode\n");
    return 0;
  }
  std::string pathText = source->pSourceString;
  // Every length of the block is 16 bits; no file name comes near this.
  if (pathText.size() > static_cast<size_t>(std::numeric_limits<int16_t>::max()))
    return SyntaxError("***** File path too long: <%.64s...>\n", pathText.c_str());
  auto* block = static_cast<FileSpecControlBlock*>(QAV0_GetStorage(sizeof(FileSpecControlBlock)));
  if (block == nullptr) {
    FILE_ERROR(path_trace, "***** Unable to obtain storage for FileSpecControlBlock, errno %d\n",
               errno);
    return 0;
  }
  block->FileSwitchCheckInterval = 600;
  char wait = xdpudp::FileSettingLetter(xdpudp::settings::kFileExistWait);
  block->FileExistWait = wait == 'N' || wait == 'n' ? 0 : 1;
  char all = xdpudp::FileSettingLetter(xdpudp::settings::kProcessAllMatchPatternFiles);
  block->ConstructSpecFileList = all == 'Y' || all == 'y' ? 1 : 0;
  bool ascii = QAV0_IsSourceASCII(pathText.data(), static_cast<int>(pathText.size()));

  int result = 1;
  if (source->UsingFileRegExPattern != 0) {
    result = DecodeExpression(block, pathText);
  } else {
    bool hasOpen = pathText.find('{') != std::string::npos;
    bool hasClose = pathText.find('}') != std::string::npos;
    if ((!hasOpen && !hasClose) || (!ascii && hasOpen != hasClose)) {
      // No pattern: the path text names the file itself.
      block->CurrentSpecFileName = CopyText(qfn::NativePath(pathText));
    } else {
      result = DecodeBraces(block, pathText);
    }
  }
  if (result == 0) {
    QAVP_FreeFileSpecControlBlock(block);
    source->pFSCB = nullptr;
    return 0;
  }
  NativeDirectory(block, ascii);
  source->pFSCB = block;
  return 1;
}

}  // namespace xdpudp
