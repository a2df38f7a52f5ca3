// The monitoring server's configuration files: the generated ini with its rebuilt
// [Local Settings], the ENV file rewritten by its line rules with the appended lines, the
// event-console file and the site list with its backup and merge. Every value is checked
// and every password enciphered before the first file is written; each file is written whole.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qfn/file_replace.h"
#include "server_texts.h"
#include "svcagents/agent_object.h"
#include "svcagents/agent_transport.h"
#include "svcbase/method_trace.h"
#include "svcbase/string_tokenizer.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/text_file.h"
#include "svcmalvo/malvo_object.h"

namespace svcmalvo {

namespace {

using svccomponents::SameText;
using svccomponents::TextFile;
using svccomponents::TextRead;
using svccomponents::TrimLine;

bool Contains(const std::string& text, const std::string& part) {
  return !part.empty() && text.find(part) != std::string::npos;
}

bool StartsWithBracket(const std::string& line) { return !line.empty() && line.front() == '['; }

// The descriptor's [Local Settings] lines the rebuilt section replaces.
bool DroppedLocal(const std::string& line, const std::string& transport) {
  for (const char* name : {"QRPFC_ALIAS=", "QRPFC_MODE=", "QRP_PORTS=", "QRPFC_TPNAME",
                           "QRP_PARTITIONFILE", "QRP_PARTITION", "QOP_DIRECTORY"})
    if (Contains(line, name)) return true;
  return Contains(line, transport);
}

// The generated ini's lines: the descriptor copied with its overrides taken out and its
// [Local Settings] filtered, then the rebuilt section.
std::vector<std::string> GeneratedIni(const std::vector<std::string>& in,
                                      const std::string& transport,
                                      const svcbase::CMalvoConfigSettings& s,
                                      const ServerPlan& plan, const std::string& text) {
  std::vector<std::string> out;
  std::map<std::string, std::string> overrides;
  for (size_t i = 0; i < in.size();) {
    const std::string line = TrimLine(in[i++]);
    if (SameText(line, "[Override Local Settings]")) {
      for (; i < in.size() && !StartsWithBracket(in[i]); ++i) {
        size_t equals = in[i].find('=');
        if (equals != std::string::npos)
          overrides[in[i].substr(0, equals)] = in[i].substr(equals + 1);
      }
      continue;
    }
    out.push_back(line);
    if (!SameText(line, "[Local Settings]")) continue;
    for (; i < in.size() && !StartsWithBracket(in[i]); ++i)
      if (in[i].empty() || !DroppedLocal(in[i], transport)) out.push_back(in[i]);
  }
  out.push_back("[Local Settings]");
  if (plan.sna) {
    out.push_back("QRPFC_MODE=" + s.GetValue(21));
    bool remote = plan.type == "REMOTE";
    out.push_back("QRPFC_ALIAS=" + s.GetValue(remote ? 24 : 22));
    out.push_back("QRPFC_TPNAME=" + s.GetValue(remote ? 25 : 23));
  }
  out.push_back(transport + "=" + text);
  if (!s.GetValue(15).empty()) out.push_back("QRP_PARTITIONFILE=" + s.GetValue(15));
  if (!s.GetValue(16).empty()) out.push_back("QRP_PARTITION=" + s.GetValue(16));
  out.push_back(plan.validate ? "MALVO_VALIDATE=YES" : "MALVO_VALIDATE=NO");
  if (plan.soap) out.push_back("QOP_DIRECTORY=@BINPATH@\\HTML");
  for (const auto& [name, value] : overrides) out.push_back(name + "=" + value);
  return out;
}

const char* const kLdapNames[] = {
    "QBS_LDAP_VALIDATE",      "QBS_LDAP_USER_FILTER", "QBS_LDAP_BASE",     "QBS_LDAP_BIND_ID",
    "QBS_LDAP_BIND_PASSWORD", "QBS_LDAP_HOST_NAME",   "QBS_LDAP_PORT",     "QBS_LDAP_SSL_ENABLED",
    "QBS_KEYRING_FILE",       "QBS_KEYRING_STASH",    "QBS_KEYRING_LABEL", "QBS_KEYRING_PASSWORD"};

struct EnvRewrite {
  std::vector<std::string> lines;
  std::vector<std::string> runModules;
  std::string runList;
  bool runListSeen = false;
  bool emitterSeen = false;
  bool integrationSeen = false;
  bool globalizationSeen = false;
};

// Adds a run list line's modules to the run list, the configured ones taken out. A later
// line's modules join the first line's, its own "QLB_RUN=" left out, so that two lines
// make one list rather than one module name run into the next line's name.
void AddRunList(const std::string& line, std::vector<std::string>* modules) {
  std::vector<std::string> pieces;
  CMalvoObject::SplitText(line, &pieces, ";");
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::string piece = pieces[i];
    if (i == 0 && !modules->empty()) {
      size_t equals = piece.find('=');
      piece = TrimLine(equals == std::string::npos ? piece : piece.substr(equals + 1));
      if (piece.empty()) continue;
    }
    if (SameText(piece, "XBVM.QUZM") || SameText(piece, "QOPMALVO.WEBSQL") ||
        SameText(piece, "QDNEVANMIRA.QDNOTMGR"))
      continue;
    modules->push_back(piece);
  }
}

// The run list R: the old modules, then the configured ones; empty without a run list line.
std::string RunList(const std::vector<std::string>& modules, bool seen, const ServerPlan& plan) {
  if (!seen) return std::string();
  std::string r;
  for (const std::string& module : modules) r += (r.empty() ? "" : ";") + module;
  if (plan.soap) r += ";QOPMALVO.WEBSQL";
  if (plan.events) r += ";QDNEVANMIRA.QDNOTMGR";
  return r;
}

EnvRewrite RewriteEnv(const std::vector<std::string>& old, const std::string& transport,
                      const svcbase::CMalvoConfigSettings& s, const ServerPlan& plan,
                      const std::string& text) {
  EnvRewrite out;
  for (const std::string& line : old) {
    if (line.empty()) {
      out.lines.push_back(line);
      continue;
    }
    if (Contains(line, "MALVO_NODEID")) {
      out.lines.push_back("MALVO_NODEID=" + s.GetValue(svcbase::kMalvoName));
    } else if (Contains(line, transport)) {
      out.lines.push_back(transport + "=" + text);
    } else if (Contains(line, "QRP_PORTS")) {
    } else if (Contains(line, "QLB_RUN")) {
      out.runListSeen = true;
      AddRunList(line, &out.runModules);
    } else if (Contains(line, "QLB_QWL_AUDIT") || Contains(line, "MALVO_FTO") ||
               Contains(line, "MALVO_JQ_HUBLIST") || Contains(line, "MHM:MIRROR_SITE") ||
               Contains(line, "QTR_WAPPC32")) {
    } else if (Contains(line, "QHB_DISABLE_EVANTRA_EMITTER")) {
      out.lines.push_back(plan.emitterDisabled ? "QHB_DISABLE_EVANTRA_EMITTER=YES"
                                               : "QHB_DISABLE_EVANTRA_EMITTER=NO");
      out.emitterSeen = true;
    } else if (Contains(line, "QHB_EVANMIRA_INTEGRATION")) {
      out.lines.push_back(plan.events ? "QHB_EVANMIRA_INTEGRATION=YES"
                                      : "QHB_EVANMIRA_INTEGRATION=NO");
      out.integrationSeen = true;
    } else if (Contains(line, "QHB_EVANMIRA_GLOBALIZATION_LOC")) {
      out.lines.push_back(line);
      out.globalizationSeen = true;
    } else {
      bool ldap = false;
      for (const char* name : kLdapNames) ldap = ldap || Contains(line, name);
      if (!ldap) out.lines.push_back(line);
    }
  }
  out.runList = RunList(out.runModules, out.runListSeen, plan);
  return out;
}

void AppendEnvLines(const svcbase::CMalvoConfigSettings& s, const ServerPlan& plan,
                    const std::string& standby, const std::string& bindPassword,
                    const std::string& keyringPassword, EnvRewrite* env) {
  std::vector<std::string>& out = env->lines;
  out.push_back(plan.audit ? "QLB_QWL_AUDIT=YES" : "QLB_QWL_AUDIT=NO");
  if (!env->globalizationSeen) out.push_back("QHB_EVANMIRA_GLOBALIZATION_LOC=en_US");
  if (!env->emitterSeen)
    out.push_back(plan.emitterDisabled ? "QHB_DISABLE_EVANTRA_EMITTER=YES"
                                       : "QHB_DISABLE_EVANTRA_EMITTER=NO");
  if (!env->integrationSeen)
    out.push_back(plan.events ? "QHB_EVANMIRA_INTEGRATION=YES" : "QHB_EVANMIRA_INTEGRATION=NO");
  if (!plan.hotStandby) {
    out.push_back(env->runList);
  } else if (plan.type == "HUB") {
    out.push_back("MALVO_FTO=YES");
    out.push_back("MHM:MIRROR_SITE=" + standby);
    out.push_back(env->runList + ";XBVM.QUZM");
  } else if (plan.type == "REMOTE") {
    out.push_back(env->runList);
    out.push_back("MALVO_FTO=YES");
  }
  if (!plan.sna) out.push_back("QTR_WAPPC32=dummy.dll");
  out.push_back(std::string("QBS_LDAP_VALIDATE=") + (s.GetValue(49) == "Y" ? "YES" : "NO"));
  out.push_back("QBS_LDAP_USER_FILTER=" + s.GetValue(50));
  out.push_back("QBS_LDAP_BASE=" + s.GetValue(51));
  out.push_back("QBS_LDAP_BIND_ID=" + s.GetValue(52));
  out.push_back("QBS_LDAP_BIND_PASSWORD=" + bindPassword);
  out.push_back("QBS_LDAP_HOST_NAME=" + s.GetValue(54));
  out.push_back("QBS_LDAP_PORT=" + s.GetValue(55));
  out.push_back(std::string("QBS_LDAP_SSL_ENABLED=") + (s.GetValue(56) == "Y" ? "YES" : "NO"));
  out.push_back("QBS_KEYRING_FILE=" + s.GetValue(57));
  out.push_back("QBS_KEYRING_STASH=" + s.GetValue(58));
  out.push_back("QBS_KEYRING_LABEL=" + s.GetValue(59));
  out.push_back("QBS_KEYRING_PASSWORD=" + keyringPassword);
}

// Reads a file that may be missing; false (logged) when it exists and cannot be read, or
// is a symbolic link that links refuses.
bool ReadOptional(svcbase::MethodTrace* trace, const std::string& path, TextFile* file,
                  bool* present, qfn::LinkRule links = qfn::LinkRule::kFollow) {
  TextRead read = svccomponents::ReadTextFile(path, file, svccomponents::kTextLineCap,
                                              svccomponents::kTextFileCap, links);
  *present = read == TextRead::kRead;
  if (read == TextRead::kRead || read == TextRead::kMissing) return true;
  trace->Log(read == TextRead::kNotOpened && errno == ELOOP
                 ? path + " is a symbolic link: refused, nothing written\n"
                 : path + " cannot be read\n");
  return false;
}

bool Write(svcbase::MethodTrace* trace, const std::string& path, const TextFile& file) {
  int error = svccomponents::WriteTextFile(path, file);
  if (error == 0) return true;
  trace->Log(path + " cannot be written, left as it was: " + std::strerror(error) + "\n");
  return false;
}

}  // namespace

bool CMalvoObject::ConfigureFiles(const std::string& directory, const std::string& generatedIni,
                                  const svcbase::CMalvoConfigSettings& s) const {
  svcbase::MethodTrace trace("CMalvoObject::ConfigureFiles", directory + " " + generatedIni);
  trace.SetExitText("false");
  if (std::optional<svcagents::RefusedValue> refused = RefusedServerSetting(s)) {
    trace.Log(std::string("setting ") + svcbase::MalvoSettingName(refused->key) + " does not fit " +
              refused->format + ": nothing written\n");
    return false;
  }
  // The two stored passwords are written as cipher tags or empty, never as plain texts.
  std::string passwords[2] = {s.GetValue(svcbase::kMalvoLdapBindPassword),
                              s.GetValue(svcbase::kMalvoKeyringPassword)};
  const unsigned passwordKeys[2] = {svcbase::kMalvoLdapBindPassword,
                                    svcbase::kMalvoKeyringPassword};
  svcagents::CAgentObject cipher;
  if (!cipherDirectory_.empty()) cipher.SetCipherLibraryDirectory(cipherDirectory_);
  for (int i = 0; i < 2; ++i) {
    if (passwords[i].empty() || cipher.EncryptPassword(passwords[i])) continue;
    svcagents::WipeText(&passwords[0]);
    svcagents::WipeText(&passwords[1]);
    trace.Log(std::string("setting ") + svcbase::MalvoSettingName(passwordKeys[i]) +
              " cannot be enciphered: nothing written\n");
    return false;
  }

  const ServerPlan plan = MakeServerPlan(s);
  const std::string transport = transportVariable_;
  const std::string text = ServerTransportText(s, plan.soap);
  trace.Log("transport " + transport + "=" + text + "\n");

  // The ENV file is read first, so that one that cannot be rewritten leaves every file as
  // it was. A link at its path is not followed: the rewrite would copy the target's lines,
  // from wherever it lies, into the server's own file.
  TextFile env;
  bool envPresent = false;
  if (!ReadOptional(&trace, m_EnvFilePath, &env, &envPresent, qfn::LinkRule::kRefuse)) {
    svcagents::WipeText(&passwords[0]);
    svcagents::WipeText(&passwords[1]);
    return false;
  }

  // A. The generated ini.
  TextFile descriptor;
  if (svccomponents::ReadTextFile(m_IniFilePath, &descriptor) != TextRead::kRead) {
    trace.Log(m_IniFilePath + " cannot be read\n");
    return false;
  }
  TextFile ini;
  ini.lineEnd = descriptor.lineEnd;
  ini.mode = descriptor.mode;
  ini.lines = GeneratedIni(descriptor.lines, transport, s, plan, text);
  if (!Write(&trace, directory + "/" + generatedIni, ini)) return false;

  // B to E. The ENV file, owner-only: it holds the bind and key ring password tags.
  EnvRewrite rewrite = RewriteEnv(env.lines, transport, s, plan, text);
  const std::string standby = StandbySiteText(s);
  AppendEnvLines(s, plan, standby, passwords[0], passwords[1], &rewrite);
  svcagents::WipeText(&passwords[0]);
  svcagents::WipeText(&passwords[1]);
  env.lines = std::move(rewrite.lines);
  env.mode = 0600;
  bool written = Write(&trace, m_EnvFilePath, env);
  for (std::string& line : env.lines) svcagents::WipeText(&line);
  if (!written) return false;
  trace.Log(m_EnvFilePath + " written\n");

  // F. The event-console file.
  if (plan.events && rewrite.runListSeen) {
    TextFile console;
    bool consolePresent = false;
    if (!ReadOptional(&trace, m_EvantraFilePath, &console, &consolePresent)) return false;
    if (consolePresent) {
      for (std::string& line : console.lines) {
        if (Contains(line, "ServerLocation"))
          line = "ServerLocation=" + s.GetValue(47);
        else if (Contains(line, "ServerPort"))
          line = "ServerPort=" + s.GetValue(48);
      }
      if (!Write(&trace, m_EvantraFilePath, console)) return false;
    }
  }

  // G. The site list, its backup and the merge with the old entries.
  TextFile old;
  bool oldPresent = false;
  if (!ReadOptional(&trace, m_GlobalSitePath, &old, &oldPresent)) return false;
  if (oldPresent) {
    const std::string base = m_GlobalSitePath.size() >= 12
                                 ? m_GlobalSitePath.substr(0, m_GlobalSitePath.size() - 12)
                                 : std::string();
    std::tm now = clock_();
    char name[64];
    std::snprintf(name, sizeof name, "%.4d%.2d%.2d-%.2d%.2d%.2d_glb_site.bak", now.tm_year + 1900,
                  now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    TextFile backup = old;
    backup.lineEnd = svccomponents::LineEnd::kLf;
    int error = svccomponents::WriteTextFile(base + name, backup);
    // The old servers are merged whether or not the backup could be made.
    trace.Log(error == 0 ? "backup " + base + name + "\n"
                         : "backup " + base + name + " not made: " + std::strerror(error) + "\n");
  }
  std::string sites = ServerSiteText(s);
  if (!standby.empty()) sites += ";" + standby;
  const std::string merged = svcagents::MergeSiteList(sites, old.lines);
  trace.Log("site list " + merged);
  int error = qfn::ReplaceFile(m_GlobalSitePath, merged, oldPresent ? old.mode : 0644);
  if (error != 0) {
    trace.Log(m_GlobalSitePath + " cannot be written, left as it was: " + std::strerror(error) +
              "\n");
    return false;
  }
  trace.SetExitText("true");
  return true;
}

std::string CMalvoObject::MakePortText(const std::string& setting) {
  return svcagents::PortText(setting);
}

void CMalvoObject::SplitText(const std::string& text, std::vector<std::string>* pieces,
                             const std::string& separator) {
  pieces->clear();
  svcbase::CStringTokenizer tokens(text, separator, true);
  for (std::string token = tokens.NextToken(); !token.empty(); token = tokens.NextToken()) {
    token = TrimLine(token);
    if (token.empty()) break;
    pieces->push_back(token);
  }
}

}  // namespace svcmalvo
