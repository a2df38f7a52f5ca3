// The path set-up dialogue and the console's line input.
#include <cctype>
#include <cstring>

#include "output.h"
#include "program.h"
#include "qrp/qrp.h"
#include "settings.h"

namespace qlbtool {

namespace {

constexpr size_t kLineCap = 4096;  // what one console line may hold before it is cut

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Whether answer is the leading part of word of its own length.
bool LeadingPart(const std::string& answer, const char* word) {
  return !answer.empty() && answer.size() <= std::strlen(word) &&
         std::strncmp(answer.c_str(), word, answer.size()) == 0;
}

bool Ask(DriverContext& ctx, const std::string& prompt, size_t limit, std::string* answer) {
  std::fputs(prompt.c_str(), ctx.out);
  std::fflush(ctx.out);
  return ReadAnswer(ctx, limit, answer);
}

bool IsEnd(const std::string& answer) { return answer == "end" || answer == "END"; }

}  // namespace

bool ReadAnswer(DriverContext& ctx, size_t limit, std::string* answer) {
  answer->clear();
  std::string line;
  int c;
  bool any = false;
  while ((c = std::fgetc(ctx.input)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() < kLineCap) line += static_cast<char>(c);
  }
  if (!any) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  size_t start = 0;
  while (start < line.size() && line[start] == ' ') ++start;
  if (start >= 80) return true;
  *answer = line.substr(start);
  if (limit != 0 && answer->size() > limit) answer->resize(limit);
  return true;
}

bool NodePathText(DriverContext& ctx, const std::string& node) {
  const std::string text = "RPX:{NODE=" + node + "} JQ/DS:{SERVER=SRVR01 USER=LBTOOL}";
  if (text.size() > kPathTextMax) {
    PrintAlways(ctx, "\nPath text longer than %d characters refused\n",
                static_cast<int>(kPathTextMax));
    return false;
  }
  ctx.pathText = text;
  ctx.socketSpec.clear();
  return true;
}

bool SocketPathText(DriverContext& ctx, const std::string& address, const std::string& port) {
  const std::string socket = address + "[" + port + "]";
  if (socket.size() > kSocketSpecMax) {
    PrintAlways(ctx, "\nSocket address text longer than %d characters refused\n",
                static_cast<int>(kSocketSpecMax));
    return false;
  }
  const std::string text = "RPX:{SOCKET=" + socket + "} JQ/DS:{SERVER=SRVR01 USER=LBTOOL}";
  if (text.size() > kPathTextMax) {
    PrintAlways(ctx, "\nPath text longer than %d characters refused\n",
                static_cast<int>(kPathTextMax));
    return false;
  }
  ctx.socketSpec = socket;
  ctx.pathText = text;
  return true;
}

int32_t PathDialogue(DriverContext& ctx) {
  std::fputs("\nTo terminate the program at any time, enter \"end\"\n", ctx.out);
  std::string answer;
  if (!Ask(ctx, "\nEnter RPX Address Family or \"Node\" (default: *HUB):", 32, &answer) ||
      IsEnd(answer))
    return kOperatorEnd;
  const std::string family = Lower(answer);
  bool ok = true;
  if (family.empty()) {
    ok = NodePathText(ctx, "*HUB");
  } else if (LeadingPart(family, "node")) {
    if (!Ask(ctx, "\nEnter Node Name (default: *HUB ):", 79, &answer) || IsEnd(answer))
      return kOperatorEnd;
    ok = NodePathText(ctx, answer.empty() ? "*HUB" : answer);
  } else {
    status__t status = 0;
    const uint32_t number =
        socket__family_from_name(family.c_str(), static_cast<uint32_t>(family.size()), &status);
    if (status != 0) {
      std::fprintf(ctx.out, "\nInvalid or unavailable address family %s entered.\n",
                   family.c_str());
      return kOperatorEnd;
    }
    status = 0;
    if (!socket__valid_family(number, &status) || status != 0) {
      std::fprintf(ctx.out, "\nUnavailable address family %s entered.\n", family.c_str());
      return kOperatorEnd;
    }
    std::string address;
    const bool sna = LeadingPart(family, "sna");
    if (LeadingPart(family, "ip")) {
      const char* host = qfn::ReadSetting(kDefaultHost);
      if (!Ask(ctx, std::string("\nEnter RPX Host Name (default: ") + host + " ):", 79, &answer) ||
          IsEnd(answer))
        return kOperatorEnd;
      address = "ip:" + (answer.empty() ? std::string(host) : answer);
    } else if (sna) {
      const char* netid = qfn::ReadSetting(kSnaNetworkId);
      std::string net, lu, mode, tp;
      if (!Ask(ctx, std::string("\nEnter NETID (default: ") + netid + " ):", 9, &net) || IsEnd(net))
        return kOperatorEnd;
      if (!Ask(ctx,
               std::string("\nEnter LU Name (i.e. ") + qfn::ReadSetting(kExampleLu1) + ", " +
                   qfn::ReadSetting(kExampleLu2) + "):",
               9, &lu) ||
          IsEnd(lu))
        return kOperatorEnd;
      if (!Ask(ctx, "\nEnter Mode Name (default: ZXVOLMOD ):", 9, &mode) || IsEnd(mode))
        return kOperatorEnd;
      if (!Ask(ctx, "\nEnter Transaction Program Name (default: SNASOCKETS ):", 65, &tp) ||
          IsEnd(tp))
        return kOperatorEnd;
      if (tp.size() > 64) {
        std::fputs("Trans Pgm Name of SNA Socket Address is too long\n", ctx.out);
        return 5;
      }
      address = "sna:" + (net.empty() ? std::string(netid) : net) + "." + lu + "." +
                (mode.empty() ? "ZXVOLMOD" : mode) + "." + (tp.empty() ? "SNASOCKETS" : tp);
    } else {
      if (!Ask(ctx, "\nEnter host name/address :", 79, &answer) || IsEnd(answer))
        return kOperatorEnd;
      address = family + ":" + answer;
    }
    std::string port;
    if (!Ask(ctx, "\nEnter RPX Server Port Number (eg. 1024, ....):", 8, &port) || IsEnd(port))
      return kOperatorEnd;
    port = Upper(port);
    if (port.empty() && sna) port = "2050";
    ok = SocketPathText(ctx, address, port);
  }
  if (!ok) {
    std::fprintf(ctx.out, "Bad RPX Socket Address Specified:\n\n%s\n", ctx.pathText.c_str());
    return 1;
  }
  std::fprintf(ctx.out, "Path text:\n\n%s\n", ctx.pathText.c_str());
  std::fprintf(ctx.out, "Socket Specifcation:\n\n%s\n", ctx.socketSpec.c_str());
  return 0;
}

}  // namespace qlbtool
