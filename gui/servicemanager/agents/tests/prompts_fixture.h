// A case of the descriptor prompts on a tree of its own: the component's directory, an
// install home, its own registry database and the service log, and helpers that write
// descriptors and sh scripts.
#pragma once

#include <sys/stat.h>

#include <string>

#include "agents_fixture.h"
#include "scripted_ui.h"
#include "svcbase/settings_key.h"

namespace svcagents_testing {

class PromptsCase : public AgentsCase {
 protected:
  void SetUp() override {
    AgentsCase::SetUp();
    home_ = (root_ / "home").string();
    component_ = home_ + "/tmaitm6";
    std::filesystem::create_directories(component_);
    setenv("QUENDAL_HOME", home_.c_str(), 1);
  }

  std::string Descriptor(const std::string& text, const std::string& name = "qnt.ini") const {
    std::string path = component_ + "/" + name;
    WriteText(path, text);
    return path;
  }

  static void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  // An executable sh script.
  static void Script(const std::string& path, const std::string& body) {
    WriteText(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
  }

  std::string Answers() const { return FileText(component_ + "/qvr.ini"); }
  std::string Copy() const { return FileText(component_ + "/temp.ini"); }

  static std::string Stored(const std::string& key, const std::string& name) {
    svcbase::SettingsKey defaults;
    std::string value;
    if (!defaults.Open(key) || !defaults.Query(name, &value)) return "<none>";
    return value;
  }

  static mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
  }

  std::string home_;
  std::string component_;
  ScriptedUi ui_;
};

}  // namespace svcagents_testing
