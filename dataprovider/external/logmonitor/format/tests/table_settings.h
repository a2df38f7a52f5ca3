// Format settings answered from a table, for tests that read format files without an
// event emitter.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "qlogfmt/format_settings.h"

namespace logfmt_test {

class TableSettings : public gnxhost::FormatSettings {
 public:
  explicit TableSettings(std::map<std::string, std::string> values = {},
                         std::string conf_file = "/opt/quendal/config/ujx.conf")
      : values_(std::move(values)), conf_file_(std::move(conf_file)) {}
  const char* getenv(const char* name) override {
    auto found = values_.find(name);
    return found == values_.end() ? nullptr : found->second.c_str();
  }
  const char* getConfFile() const override { return conf_file_.c_str(); }

 private:
  std::map<std::string, std::string> values_;
  std::string conf_file_;
};

}  // namespace logfmt_test
