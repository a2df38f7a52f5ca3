#include "svccomponents/port_list.h"

#include <optional>

#include "svcbase/message_box.h"
#include "texts.h"

namespace svccomponents {
namespace {

constexpr int kPoolsOnlyForIp = 6026;
constexpr int kNotPositive = 6027;
constexpr int kInvalidPool = 6046;
constexpr int kPoolTooWide = 6047;
constexpr int kInvalidPort = 6048;
constexpr int kReservedPort = 6049;
constexpr unsigned kLastReservedPort = 1024;
constexpr unsigned kMaxPoolPorts = 1024;
constexpr unsigned kMaxPort = 65535;
constexpr size_t kMaxPortDigits = 5;

const char* English(int number) {
  switch (number) {
    case kPoolsOnlyForIp:
      return "Port pools can only be specified for IP protocol.";
    case kNotPositive:
      return "Port numbers must be positive integers less than 65535.";
    case kInvalidPool:
      return "Invalid Port Pool";
    case kPoolTooWide:
      return "Port pool ranges must not exceed 1024 ports for one specified range.";
    case kInvalidPort:
      return "Invalid Port Number";
    case kReservedPort:
      return "Specifying a TCP/IP port number between 0 and 1024 may cause a\nconflict as these "
             "ports are reserved for well-known services.";
  }
  return "";
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    size_t start = text.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

// A port or pool bound: 1 to 65535 in at most five decimal digits. An empty bound (the
// "-5" pool) reads as 0 and is refused with the rest.
std::optional<unsigned> Port(const std::string& text) {
  if (text.empty() || text.size() > kMaxPortDigits) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > kMaxPort) return std::nullopt;
  return value;
}

class Messages {
 public:
  Messages(bool silentMode, std::vector<PortMessage>& out) : silent_(silentMode), out_(out) {}
  void Add(int textNumber, int captionNumber) {
    PortMessage message;
    message.textNumber = textNumber;
    message.caption =
        captionNumber == 0 ? std::string() : ProgramText(captionNumber, English(captionNumber));
    if (!silent_) message.text = ProgramText(textNumber, English(textNumber));
    out_.push_back(std::move(message));
  }

 private:
  bool silent_;
  std::vector<PortMessage>& out_;
};

}  // namespace

PortListCheck CheckPortList(PortKind kind, const std::string& text, bool silentMode,
                            PoolWarningCaption poolCaption) {
  PortListCheck check;
  Messages messages(silentMode, check.messages);
  std::vector<std::string> words = Words(text);
  bool anyPool = false;
  for (const std::string& word : words) anyPool = anyPool || word.find('-') != std::string::npos;
  if (kind != PortKind::kIpUdp && anyPool && !silentMode) {
    messages.Add(kPoolsOnlyForIp, kInvalidPool);
    return check;
  }
  const int poolWarning =
      poolCaption == PoolWarningCaption::kInvalidPortPool ? kInvalidPool : kInvalidPort;
  for (const std::string& word : words) {
    size_t dash = word.find('-');
    if (dash == std::string::npos) {
      std::optional<unsigned> port = Port(word);
      if (!port) {
        messages.Add(kNotPositive, kInvalidPort);
        return check;
      }
      if (*port <= kLastReservedPort) messages.Add(kReservedPort, kInvalidPort);
      continue;
    }
    std::optional<unsigned> low = Port(word.substr(0, dash));
    std::optional<unsigned> high = Port(word.substr(dash + 1));
    if (!low || !high || *low > *high) {
      messages.Add(kNotPositive, kInvalidPool);
      return check;
    }
    if (*high - *low + 1 > kMaxPoolPorts) {
      messages.Add(kPoolTooWide, kInvalidPool);
      return check;
    }
    if (*low <= kLastReservedPort) messages.Add(kReservedPort, poolWarning);
  }
  for (const std::string& word : words) {
    if (!check.normalised.empty()) check.normalised += ' ';
    check.normalised += word;
  }
  check.accepted = true;
  return check;
}

bool ValidatePortList(PortKind kind, std::string& text, bool silentMode,
                      PoolWarningCaption poolCaption) {
  PortListCheck check = CheckPortList(kind, text, silentMode, poolCaption);
  for (const PortMessage& message : check.messages)
    svcbase::ShowMessageBox(message.caption, message.text, svcbase::BoxIcon::kWarning);
  if (check.accepted) text = check.normalised;
  return check.accepted;
}

}  // namespace svccomponents
