// Where a format configuration reads its settings (FQDomain, LogSources, UnmatchLog) and
// the name of the file they come from. The event emitter answers them in the running
// host; tests answer them from a table.
#pragma once

namespace gnxhost {

class OVXEmitter;

class FormatSettings {
 public:
  virtual ~FormatSettings() = default;
  // The value of a setting, or null when it is not set. The text stays the settings'.
  virtual const char* getenv(const char* name) = 0;
  // The configuration file the settings are read from (may be null).
  virtual const char* getConfFile() const = 0;
};

// The settings of an emitter's configuration file. The emitter must outlive this object.
class EmitterFormatSettings final : public FormatSettings {
 public:
  explicit EmitterFormatSettings(OVXEmitter* emitter) : emitter_(emitter) {}
  const char* getenv(const char* name) override;
  const char* getConfFile() const override;

 private:
  OVXEmitter* emitter_;
};

}  // namespace gnxhost
