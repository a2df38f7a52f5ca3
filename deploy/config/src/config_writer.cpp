// QPL::ConfigWriter: stream text, the product configuration file, and the settings handed
// to the configuration program.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "config_program.h"
#include "qplprobe/config_files.h"
#include "qplprobe/config_stream.h"
#include "trace.h"

namespace QPL {
namespace {

std::string Narrow(const String& text) { return static_cast<const char*>(text.c_str()); }

// "KEY=VALUE " lines ending in carriage return and line feed.
std::string PromptLine(const String& key, const String& value) {
  return Narrow(key) + "=" + Narrow(value) + " \r\n";
}

// Writes the parameter file and runs the configuration program over it; the file is gone
// when this returns. ran: the program ran (false: no file, no program).
bool HandOver(const String& product, const std::string& content, bool& ran) {
  QPLPROBE_TRACE_DECLARE();
  ran = false;
  detail::PrivateFile file;
  if (!file.ok()) {
    RAS1_TRACE(RAS1_ERROR, "An error occurred opening file, %s, in write-mode\n", "(private temporary file)");
    return false;
  }
  RAS1_TRACE(RAS1_DETAIL, "Creating temp file with name: %s\n", file.path().c_str());
  if (!file.write(content)) RAS1_TRACE(RAS1_ERROR, "An error occurred opening file, %s, in write-mode\n", file.path().c_str());
  std::string program = detail::ConfigProgram();
  if (program.empty()) return false;
  int exit_code = -1;
  ran = detail::RunConfigProgram(program, "-ck" + Narrow(product) + file.path(), exit_code, nullptr);
  return ran && exit_code == 0;
}

}  // namespace

ConfigWriter::~ConfigWriter() = default;

bool ConfigWriter::writeStream(AgentConfig* configuration, String& out) {
  return ConfigDataStreamWriter(configuration, all_sections_).write(out);
}

bool ConfigWriter::writeStream(AgentConfig* configuration, FILE* stream) {
  if (!configuration || !stream) return false;
  String text;
  if (writeStream(configuration, text)) {
    CharStar narrow = text.c_str();
    std::fputs(narrow, stream);
  }
  return true;
}

bool ConfigWriter::writeConfig(AgentConfig* configuration, const String& product, const String& instance) {
  QPLPROBE_TRACE_DECLARE();
  if (!configuration || product.length() == 0) return false;
  if (!IsProductCode(product) || !IsInstanceName(instance)) {
    RAS1_TRACE(RAS1_ERROR, "Refused product code or instance name: %s %s\n", Narrow(product).c_str(),
               Narrow(instance).c_str());
    return false;
  }
  String path = ProductConfigPath(product, instance);
  if (path.length() == 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to write agent's config\n");
    return false;
  }
  std::string target = Narrow(path);
  RAS1_TRACE(RAS1_DETAIL, "Saving config to file: %s\n", target.c_str());
  String text;
  bool written = writeStream(configuration, text);
  // The old file stays until the new one is complete on disk.
  std::string temporary = target + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) {
    RAS1_TRACE(RAS1_ERROR, "Failed to open file in write mode: %s\n", target.c_str());
    return false;
  }
  std::string bytes = written ? Narrow(text) : std::string();
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = written && done == bytes.size() && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    RAS1_TRACE(RAS1_ERROR, "Failed to write to file: %s\n", target.c_str());
    return false;
  }
  return true;
}

bool ConfigWriter::writeBasicConfig(AgentConfig* configuration, const String& product) {
  QPLPROBE_TRACE_DECLARE();
  if (!configuration) {
    RAS1_TRACE(RAS1_ERROR, "NULL AgentConfig object, no action taken\n");
    return false;
  }
  InstanceConfig* instance = configuration->getInstance(String());
  if (!instance) {
    RAS1_TRACE(RAS1_ERROR, "AgentConfig does not contain a default instance\n");
    return false;
  }
  ConfigSection* basic = instance->getBasicSection();
  Array<String> keys = basic ? basic->getEntryNames() : Array<String>();
  if (keys.getSize() == 0) {
    RAS1_TRACE(RAS1_DETAIL, "AgentConfig does not contain a basic section\n");
    return true;
  }
  if (!IsProductCode(product)) return false;
  std::string content = "[Prompts]\r\n";
  for (unsigned int i = 0; i < keys.getSize(); ++i) {
    String value;
    basic->getEntryValue(keys[i], value);
    content += PromptLine(keys[i], value);
  }
  bool ran = false;
  bool ok = HandOver(product, content, ran);
  return ok || !ran;  // true unless the program ran and reported failure
}

bool ConfigWriter::writeSettings(const String& product, StrStrMap settings, const String&) {
  if (!IsProductCode(product)) return false;
  std::string content;
  Array<String> keys = settings.getKeys();
  for (unsigned int i = 0; i < keys.getSize(); ++i) {
    String value;
    settings.get(keys[i], value);
    content += PromptLine(keys[i], value);
  }
  bool ran = false;
  return HandOver(product, content, ran);
}

bool ConfigWriter::writeSettings(const String& product, StrStrMap settings) {
  return writeSettings(product, settings, String());
}

}  // namespace QPL
