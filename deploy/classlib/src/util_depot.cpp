// The deploy depot home, and the reserved column of a managed-system record.
#include <fstream>
#include <sstream>
#include <string>

#include "qfn/regular_file.h"
#include "qfn/safety.h"
#include "qpl/resource_bundle.h"
#include "qpl/string_tokenizer.h"
#include "qpl/util.h"
#include "trace.h"

namespace QPL {
namespace {

std::string Narrow(const String& text) { return static_cast<const char*>(text.c_str()); }

// The DEPOTHOME entry of a server environment file, or nothing.
bool DepotFromEnvironmentFile(const String& file, String& depot) {
  try {
    ResourceBundle bundle(file, '*');
    if (const String* value = bundle.getValue(String(u"DEPOTHOME"))) {
      depot = *value;
      return true;
    }
  } catch (const ResourceBundleException&) {
  }
  return false;
}

// The install's environment file is a few lines.
constexpr size_t kMaxEnvFileBytes = 1u << 20;

// The monitoring server's name: the first line of the install's qhbenv file that names
// CELLNAME and not "default", up to its first "|". Read directly, not through a shell.
bool ServerName(const String& home, std::string& name, std::string& content) {
  // Only a regular file: a FIFO or a device at the path would hold the reader.
  std::string text;
  const std::string path = Narrow(home) + "config/.ConfigData/qhbenv";
  if (qfn::ReadRegularFile(path, kMaxEnvFileBytes, &text) != 0) return false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("CELLNAME") == std::string::npos || line.find("default") != std::string::npos) continue;
    content += line + "\n";
    size_t bar = line.find('|');
    if (bar == std::string::npos) continue;
    name = line.substr(0, bar);
    return true;
  }
  return false;
}

String WithoutDots(const String& text) { return String::replace(text, String(u"."), String()); }

}  // namespace

int Util::getDepotHome(String& home, bool packages, bool create) {
  QPL_TRACE_DECLARE();
  int result = getDepotHomeFromTables(home, packages, create);
  RAS1_TRACE(RAS1_DETAIL, "Depot home is: %s\n", Narrow(home).c_str());
  return result;
}

int Util::finishDepotHome(String& home, bool create) {
  QPL_TRACE_DECLARE();
  std::string path = Narrow(home);
  if (pathExists(home)) return 0;
  if (!create) {
    RAS1_TRACE(RAS1_ERROR, "Path [%s] does not exist\n", path.c_str());
    return 1;
  }
  RAS1_TRACE(RAS1_DETAIL, "Path [%s] does not exist, attempting to create\n", path.c_str());
  if (createDir(path.data()) != 0) {
    RAS1_TRACE(RAS1_ERROR, "Could not create depot dir [%s]\n", path.c_str());
    return 1;
  }
  RAS1_TRACE(RAS1_DETAIL, "Depot directory [%s] created\n", path.c_str());
  return 0;
}

int Util::getDepotHomeFromMalvo(String& home, bool packages, bool create) {
  QPL_TRACE_DECLARE();
  home.append(String(u"MALVO"));
  if (!pathExists(home)) {
    RAS1_TRACE(RAS1_ERROR, "Path [%s] does not exist\n", Narrow(home).c_str());
    return 1;
  }
  String file = home + String(u"/QFNENV");
  String depot;
  if (pathExists(file) && DepotFromEnvironmentFile(file, depot)) {
    home = depot;
    if (home.length() == 0 || home[home.length() - 1] != u'/') home.append(u'/');
  } else {
    home.append(String(u"/depot/"));
  }
  if (packages) home.append(String(u"packages/"));
  return finishDepotHome(home, create);
}

int Util::getDepotHomeFromTables(String& home, bool packages, bool create) {
  QPL_TRACE_DECLARE();
  std::string name, content;
  if (!ServerName(home, name, content)) {
    RAS1_TRACE(RAS1_ERROR, "Unable to determine MALVO name from qhbenv, stdout=[%s]\n",
               qfn::MaskSecretEntries(content, qfn::MaskSecret("x")).c_str());
    return 2;
  }
  RAS1_TRACE(RAS1_DETAIL, "MALVO name found: %s\n", name.c_str());
  String tables = home + String(u"tables/") + String(name.c_str());
  String file = tables + String(u"/QFNENV");
  String depot;
  if (!pathExists(file)) {
    home = tables + String(u"/depot");
    RAS1_TRACE(RAS1_ERROR, "Can't find %s, defaulting DEPOTHOME to %s\n", Narrow(file).c_str(), Narrow(home).c_str());
  } else if (DepotFromEnvironmentFile(file, depot)) {
    home = depot;
  } else {
    home = tables + String(u"/depot");
    RAS1_TRACE(RAS1_DETAIL, "No DEPOTHOME in QFNENV, defaulting DEPOTHOME to %s\n", Narrow(home).c_str());
  }
  if (packages) home.append(String(u"/PACKAGES/"));
  return finishDepotHome(home, create);
}

bool Util::parseReserved(const String& reserved, String& agentLevel, String& agentArch, String& axVersion,
                         String& axArch, String& commonVersion) {
  QPL_TRACE_DECLARE();
  RAS1_TRACE(RAS1_DETAIL, "reserved=[%s]\n", Narrow(reserved).c_str());
  StringTokenizer products(reserved, String(u";"));
  int count = products.countTokens();
  if (count != 3) {
    RAS1_TRACE(RAS1_ERROR, "wrong number of products in RESERVED column:%d\n", count);
    return false;
  }
  while (products.hasMoreTokens()) {
    String product = products.nextToken();
    StringTokenizer fields(product, String(u"=:"));
    int tokens = fields.countTokens();
    char16_t kind = product[0];
    if (kind != u'A' && kind != u'C' && kind != u'G') {
      RAS1_TRACE(RAS1_ERROR, "unknown product in RESERVED column\n");
      continue;
    }
    if (tokens != 3) {
      RAS1_TRACE(RAS1_ERROR, "wrong number of tokens in %c product:%d\n", static_cast<char>(kind), tokens);
      return false;
    }
    fields.nextToken();
    String second = fields.nextToken();
    String third = fields.nextToken();
    if (kind == u'A') {
      agentLevel = second;
      agentArch = third;
      RAS1_TRACE(RAS1_DETAIL, "agentLevel=%s,agentArch=%s\n", Narrow(agentLevel).c_str(), Narrow(agentArch).c_str());
    } else if (kind == u'C') {
      axVersion = WithoutDots(second);
      axArch = third;
      RAS1_TRACE(RAS1_DETAIL, "axVersion=%s,axArch=%s\n", Narrow(axVersion).c_str(), Narrow(axArch).c_str());
    } else {
      commonVersion = WithoutDots(second);
      RAS1_TRACE(RAS1_DETAIL, "commonVersion=%s\n", Narrow(commonVersion).c_str());
    }
  }
  return true;
}

}  // namespace QPL
