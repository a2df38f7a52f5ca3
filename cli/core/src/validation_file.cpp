// The validation file of a command, found only inside the directory QCLFILEPATH names.
#include "validation_file.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qfn/path.h"
#include "qfn/ras1.h"
#include "qfn/regular_file.h"

namespace qcl {
namespace {

// Turns a command name into a parsed validation document and tests values against the patterns
// found in such documents. ReadValidationFile refuses names that could alter the path, resolves
// the file under its directory, reads it whole within a size limit and parses it. CompiledPattern
// keeps one ICU pattern for repeated use, while MatchesPattern compiles its pattern anew at each
// call.
constexpr int kMissing = 9;
constexpr int kEmpty = 8;
// Validation files are installed data of a few kilobytes.
constexpr size_t kFileLimit = 8u << 20;

// The command name becomes part of a file name: only a plain name may.
bool IsPlainName(const std::string& name) {
  // A NUL is refused too, because a path passed on as a C string would end there.
  return !name.empty() && name[0] != '.' && name.find_first_of("/\\") == std::string::npos &&
         name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

int ReadValidationFile(const std::string& command, std::unique_ptr<QOP_XML>* document) {
  RAS1_DECLARE("QCL");
  if (!IsPlainName(command)) {
    RAS1_TRACE(RAS1_ERROR, "command name refused for a validation file: not a plain name");
    return kMissing;
  }
  const char* setting = std::getenv("QCLFILEPATH");
  const std::string directory =
      qfn::NativePath(setting != nullptr && setting[0] != '\0' ? setting : ".");
  const std::string path = directory + "/qcl" + command + "Vld.xml";
  std::string resolved;
  if (!qfn::ResolveUnder(path, directory, &resolved)) return kMissing;
  qfn::RegularStream stream(qfn::OpenRegularStream(resolved));
  if (!stream) return kMissing;
  std::string text;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, stream.get())) > 0 && text.size() < kFileLimit)
    text.append(chunk, got);
  // The loop stops once the text reaches the limit, so a file of exactly 8388608 bytes is refused
  // like an empty one. Below it the size also fits the int that parseMessage takes.
  if (text.empty() || text.size() >= kFileLimit) return kEmpty;
  *document = std::make_unique<QOP_XML>();
  // A failed parse can leave elements behind; the fresh document keeps callers from seeing half a
  // file.
  if ((*document)->parseMessage(text.c_str(), static_cast<int>(text.size())) != QOP_XML_OK) {
    RAS1_TRACE(RAS1_ERROR, "validation file %s does not parse", resolved.c_str());
    *document = std::make_unique<QOP_XML>();
  }
  return 0;
}

CompiledPattern::CompiledPattern(const std::string& pattern) : text_(pattern) {
  RAS1_DECLARE("QCL");
  UErrorCode error = U_ZERO_ERROR;
  UParseError where;
  // The + binds to the last item of the pattern alone: [a-z][0-9] becomes [a-z][0-9]+, which
  // accepts a12 but not ab1.
  compiled_.reset(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern + "+"), 0, where, error));
  if (U_FAILURE(error)) {
    compiled_.reset();
    RAS1_Printf(&RAS1__EPB_, __LINE__, "regular expression [%s] does not compile: %s",
                pattern.c_str(), u_errorName(error));
  }
}

CompiledPattern::~CompiledPattern() = default;

bool CompiledPattern::Matches(const std::string& value) const {
  RAS1_DECLARE("QCL");
  if (!compiled_) return false;
  UErrorCode error = U_ZERO_ERROR;
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(value);
  std::unique_ptr<icu::RegexMatcher> matcher(compiled_->matcher(text, error));
  // The first test of error guards the pointer, as a failed matcher call yields none; the second
  // catches an error raised during matching.
  const bool matches = U_SUCCESS(error) && matcher->matches(error) && U_SUCCESS(error);
  // The value is not traced: it may be a password given on a command line.
  if (!matches)
    RAS1_TRACE(RAS1_DETAIL, "a value does not match regular expression[%s] .", text_.c_str());
  return matches;
}

bool MatchesPattern(const std::string& pattern, const std::string& value) {
  return CompiledPattern(pattern).Matches(value);
}

}  // namespace qcl
