#include "program.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "execute.h"
#include "member_script.h"
#include "output.h"
#include "qfn/pfm1.h"
#include "qfn/program_usage.h"
#include "qlbcore/location.h"
#include "qlbcore/path_spec.h"
#include "qlbreq/jqdsip.h"
#include "qlbreq/requester.h"
#include "sql1_calls.h"
#include "token_stream.h"

namespace qlbtool {

namespace {

constexpr int32_t kLoopException = 1002;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The socket part of a node-form path text, as the path-text parser reads it.
int32_t ParsePathData(DriverContext& ctx) {
  char socket[QLBPA_SOCKET_WIDTH + 1] = {};
  const int32_t status = qlbpappd(ctx.pathText.c_str(), socket, nullptr, nullptr, nullptr, nullptr);
  if (status == 0) {
    socket[QLBPA_SOCKET_WIDTH] = '\0';
    std::string text(socket);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    ctx.socketSpec = text;
  }
  return status;
}

template <size_t N>
struct AttributeRequest {
  int32_t count = 0;
  SQL1_AttributePair pairs[N] = {};
};

// A remote command line of the member prompt or the command line: refused when too long.
int32_t RemoteLine(DriverContext& ctx, const std::string& line) {
  return ExecuteCommand(ctx, Upper(line.substr(1)));
}

}  // namespace

int32_t ExecuteCommand(DriverContext& ctx, const std::string& command) {
  if (command.size() > kRemoteCommandMax) {
    PrintAlways(ctx, "Remote command longer than %d characters refused\n",
                static_cast<int>(kRemoteCommandMax));
    return 1;
  }
  const bool shutdown =
      command.size() <= 12 && std::strncmp(command.c_str(), "RPC SHUTDOWN", command.size()) == 0;
  if (command.empty()) {
    // "/" alone names no command: nothing is bound or sent.
    PrintAlways(ctx, "\"%s\" is an invalid JQ/DS command\n", command.c_str());
    return 1;
  }
  JQDSIP_SocketName name{};
  if (ctx.socketSpec.size() > sizeof name.text) {
    PrintAlways(ctx, "JQDSIP_BindServer abnormal return: %d\n", 1);
    return 1;
  }
  name.length = static_cast<uint32_t>(ctx.socketSpec.size());
  std::memcpy(name.text, ctx.socketSpec.data(), ctx.socketSpec.size());
  handle_t binding = nullptr;
  int32_t status = JQDSIP_BindServer(&name, &binding);
  if (status != 0) {
    PrintAlways(ctx, "JQDSIP_BindServer abnormal return: %d\n", status);
    return status;
  }
  if (shutdown) {
    status = static_cast<int32_t>(JQDSIP_RemoteShutdown(binding));
    JQDSIP_FreeServerHandle(binding);
    if (status == 0) {
      PrintAlways(ctx, "Remote server shut down as requested\n");
      return kServerShutDown;
    }
    PrintAlways(ctx, "Attempted shut down of remote JQ/DS failed;\n");
    PrintAlways(ctx, "JQDSIP_RemoteShutdown returned status: %d\n", status);
    return status;
  }
  std::string text = command;
  uint32_t syntax = 0;
  if (text.compare(0, 8, "SYNTAX: ") == 0) {
    syntax = 1;
    text = text.substr(8);
  }
  PrintAlways(ctx, "Command to be executed: \"%s\"\n", text.c_str());
  std::vector<char> counted(sizeof(int32_t) + text.size() + 1, '\0');
  auto* jqdsText = reinterpret_cast<JQDS_Text*>(counted.data());
  jqdsText->length = static_cast<int32_t>(text.size());
  std::memcpy(jqdsText->text, text.data(), text.size());
  uint32_t reason = 0;
  status = static_cast<int32_t>(JQDSIP_ExecuteCommand(binding, jqdsText, syntax, &reason));
  JQDSIP_FreeServerHandle(binding);
  if (status == 0)
    PrintAlways(ctx, "Command was successfully executed at remote JQ/DS\n");
  else if (status == 1)
    PrintAlways(ctx, "\"%s\" is an invalid JQ/DS command\n", text.c_str());
  else {
    PrintAlways(ctx, "Command execution failed at remote JQ/DS with status %d\n", status);
    PrintAlways(ctx, "Remote command failure reason: %d\n", static_cast<int>(reason));
  }
  return status;
}

int32_t ShowVersions(DriverContext& ctx) {
  static const int32_t kIds[10] = {100, 101, 102, 103, 104, 105, 110, 111, 12, 11};
  AttributeRequest<10> list;
  list.count = 6;
  for (int i = 0; i < 10; ++i) list.pairs[i].code = kIds[i];
  int32_t status = GetPathAttributes(ctx.path, reinterpret_cast<SQL1_AttributeList*>(&list));
  if (status == 0) {
    const int32_t server = list.pairs[0].value;
    const int32_t requester = list.pairs[3].value;
    int32_t count = 0;
    if (server >= 351 && requester >= 351)
      count = 10;
    else if (requester >= 351)
      count = 9;
    else if (requester >= 300)
      count = 8;
    if (count > 0) {
      list.count = count;
      for (int i = 0; i < 10; ++i) list.pairs[i].value = 0;
      status = GetPathAttributes(ctx.path, reinterpret_cast<SQL1_AttributeList*>(&list));
    }
    if (count < 10) list.pairs[9].value = 0;
    if (count < 9) list.pairs[8].value = 0;
    if (count < 8) list.pairs[6].value = list.pairs[7].value = 0;
  }
  if (status == 51 || status == 304) return 0;
  if (status != 0) return status;
  char serverBuild[32] = "", requesterBuild[32] = "";
  if (list.pairs[6].value != 0)
    std::snprintf(serverBuild, sizeof serverBuild, "%s %.5d ", "Build:", list.pairs[6].value);
  if (list.pairs[7].value != 0)
    std::snprintf(requesterBuild, sizeof requesterBuild, "%s %.5d ", "Build:", list.pairs[7].value);
  std::fprintf(ctx.out, "Server    Version: %d %sHost Type: %d Host Level: %d Feature: NLS=%.1s\n",
               list.pairs[0].value, serverBuild, list.pairs[1].value, list.pairs[2].value,
               list.pairs[9].value == 1 ? "Y" : "N");
  std::fprintf(ctx.out, "Requester Version: %d %sHost Type: %d Host Level: %d Feature: NLS=%.1s\n",
               list.pairs[3].value, requesterBuild, list.pairs[4].value, list.pairs[5].value,
               list.pairs[8].value == 1 ? "Y" : "N");
  AttributeRequest<1> options;
  options.count = 1;
  options.pairs[0].code = 108;
  if (GetPathAttributes(ctx.path, reinterpret_cast<SQL1_AttributeList*>(&options)) == 0)
    std::fprintf(ctx.out, "Server Options: Case Matching = %d\n", options.pairs[0].value);
  return 0;
}

int32_t RunMemberLoop(DriverContext& ctx) {
  int32_t result = 0;
  const uint32_t raised = PFM1_Run([&] {
    ctx.planTable.reset(new (std::nothrow) PlanTable);
    if (ctx.planTable == nullptr) {
      Message(ctx, "Unable to allocate the TRV1PLANS structure");
      PFM1__Raise(7);
    }
    ctx.singleColumn = 1;
    ctx.noprint = false;
    for (;;) {
      ctx.statements = 0;
      ctx.errors = 0;
      ctx.statement.clear();
      ctx.attributeCount = 0;
      ctx.sets.clear();
      ctx.lastSet = -1;
      std::string pattern;
      if (ctx.mode == Mode::kInteractive) {
        std::fputs("Enter SQL member name (or \"end\" to quit) ... ", ctx.out);
        std::fflush(ctx.out);
        std::string line;
        if (!ReadAnswer(ctx, 0, &line) || line == "end" || line == "END") break;
        if (line.empty()) continue;
        if (line[0] == '/') {
          result = RemoteLine(ctx, line);
          if (result == kServerShutDown) break;
          continue;
        }
        if (line.size() > kRemoteCommandMax) line.resize(kRemoteCommandMax);
        pattern = line;
      } else {
        pattern = ctx.argumentMember;
      }
      int32_t status = 0;
      std::unique_ptr<TokenStream> stream = TokenStream::Open(ctx, "SQLLIB", &status);
      if (stream == nullptr) {
        Message(ctx, "OpenTokenStream failed, status = %d", status);
        if (result == 0) result = 8;
        break;
      }
      stream->SetPattern(pattern);
      status = stream->ProcessNextMember();
      if (status == 0)
        status = RunStatementLoop(*stream, ctx);
      else
        Message(ctx, "ProcessNextMember failed, status = %d", status);
      stream.reset();
      if (result == 0) result = status;
      if (ctx.mode == Mode::kArguments) break;
    }
  });
  if (raised != 0) result = kLoopException;
  DropPersistentRequests(ctx);
  ctx.planTable.reset();
  return result;
}

// What --help and -? print: the command line, before anything reaches a server.
const char kUsage[] =
    "usage: qlbtool [member [node]]\n"
    "  Runs members of SQL statements and directives against a data server.\n"
    "  Without arguments it asks for the path, then for member names.\n"
    "  member  the member pattern (\"?\" and \"*\") of the SQLLIB library, or\n"
    "          /COMMAND for a remote command (/RPC SHUTDOWN stops the server)\n"
    "  node    *HUB, *EIB or a node name (*NETID.*HOST when none is given)\n";

// A member the command line names that the SQLLIB library does not have is refused
// before any server is reached, in one line that says where the library was looked for.
int32_t CheckMember(DriverContext& ctx) {
  const char* where = "the directory the SQLLIB setting names, SQLLIB or ../SQLLIB";
  int32_t status = 0;
  std::unique_ptr<TokenStream> stream = TokenStream::Open(ctx, "SQLLIB", &status);
  if (stream == nullptr) {
    std::fprintf(stderr, "qlbtool: no SQLLIB library: none of %s is a directory\n", where);
    return status;
  }
  const bool quiet = ctx.noprint.load();
  ctx.noprint = true;
  stream->SetPattern(ctx.argumentMember);
  status = stream->ProcessNextMember();
  ctx.noprint = quiet;
  if (status != 0) {
    Message(ctx, "ProcessNextMember failed, status = %d", status);
    std::fprintf(stderr, "qlbtool: no member %s in the SQLLIB library (%s)\n",
                 ctx.argumentMember.c_str(), where);
  }
  return status;
}

int RunProgram(DriverContext& ctx, const std::vector<std::string>& arguments) {
  ctx.repeat = 1;
  if (!arguments.empty() && qfn::IsHelpOption(arguments[0])) return qfn::PrintUsage(kUsage);
  if (!arguments.empty() && arguments[0].size() > 1 && arguments[0][0] == '-')
    return qfn::UnknownOption("qlbtool", arguments[0], kUsage);
  std::string command;
  if (arguments.empty()) {
    ctx.mode = Mode::kInteractive;
    const int32_t status = PathDialogue(ctx);
    if (status == kOperatorEnd) return 0;
    if (status != 0) return status;
  } else {
    ctx.mode = Mode::kArguments;
    if (arguments[0].empty()) return 0;
    std::string member = arguments[0].substr(0, 256);
    if (member[0] == '/') {
      if (arguments[0].size() - 1 > kRemoteCommandMax) {
        PrintAlways(ctx, "Remote command longer than %d characters refused\n",
                    static_cast<int>(kRemoteCommandMax));
        return 1;
      }
      member = Upper(arguments[0]);
      command = member.substr(1);
    }
    ctx.argumentMember = member;
    std::string node = "*NETID.*HOST";
    if (arguments.size() > 1) {
      const std::string& given = arguments[1];
      if (given == "*HUB" || given == "*hub")
        node = "*HUB";
      else if (given == "*EIB" || given == "*eib")
        node = "*EIB";
      else if (given.find_first_not_of(' ') != std::string::npos)
        node = given;
    }
    if (!NodePathText(ctx, node)) return 1;
    if (member[0] != '/') {
      if (int32_t status = CheckMember(ctx); status != 0) return status;
    }
    if (member[0] == '/') {
      int32_t status = ParsePathData(ctx);
      if (status != 0) {
        std::fprintf(ctx.out, "\nParsePathData status = %d\n", status);
        return status;
      }
      status = ExecuteCommand(ctx, command);
      if (status != 0) std::fprintf(ctx.out, "\nExecuteCommand status = %d\n", status);
      return status;
    }
  }
  int32_t status = sql1cpth(ctx.pathText.c_str(), sql1cpli(), &ctx.path);
  if (status != 0) {
    std::fprintf(ctx.out, "\nCreatePath status = %d\n", status);
    return status;
  }
  int32_t result = 0;
  bool run = true;
  if (ctx.mode == Mode::kInteractive) {
    if (ctx.socketSpec.empty()) {
      status = ParsePathData(ctx);
      if (status != 0) {
        std::fprintf(ctx.out, "\nParsePathData status = %d\n", status);
        run = false;
      }
    }
    if (run && ShowVersions(ctx) != 0) run = false;
  }
  if (run) result = RunMemberLoop(ctx);
  if (result == kServerShutDown) return kServerShutDown;
  status = DropObject(ctx.path);
  if (status != 0) std::fprintf(ctx.out, "\nSQL1_Drop returned status %d\n", status);
  return status == kOperatorEnd ? 0 : status;
}

}  // namespace qlbtool
