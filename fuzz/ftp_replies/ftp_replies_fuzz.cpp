// Fuzz entry of the FTP reply parser and the host's listing parsers: the input is server
// text, split into lines as the control and data connections split it, fed to the reply
// parser and given as a data-set listing and a member listing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qftp/ftp_reply.h"
#include "svctransfer/host_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
    lines.emplace_back(text, start, stop - start);
    start = end + 1;
  }
  qftp::ReplyParser parser;
  for (const std::string& line : lines) {
    qftp::ReplyParser::Step step = parser.AddLine(line);
    if (step == qftp::ReplyParser::Step::kDone && parser.Reply().text.size() > qftp::kReplyCap)
      __builtin_trap();
    if (step == qftp::ReplyParser::Step::kInvalid || step == qftp::ReplyParser::Step::kTooLarge)
      parser = qftp::ReplyParser();
    (void)qftp::ReplyCode(line);
  }
  std::string name = lines.empty() ? std::string() : lines.front();
  (void)svctransfer::IsPartitionedDataSet(lines, name);
  (void)svctransfer::IsPartitionedDataSet(lines, "CATLIB");
  std::vector<std::string> members = svctransfer::MemberNames(lines);
  if (!lines.empty() && members.size() != lines.size() - 1) __builtin_trap();
  return 0;
}
