// QPL::ConfigDataStreamWriter: an agent configuration as stream text.
#include "qplprobe/config_stream.h"
#include "stream_escapes.h"
#include "trace.h"

namespace QPL {

using stream::AppendEscaped;
using stream::AppendUnits;

ConfigDataStreamWriter::ConfigDataStreamWriter(const AgentConfig* configuration, bool all_sections)
    : configuration_(configuration), all_sections_(all_sections) {}

bool ConfigDataStreamWriter::write(String& out) const {
  if (!configuration_) return false;
  return writeInstances(out);
}

void ConfigDataStreamWriter::indent(String& out, int depth) {
  for (int i = 0; i < depth; ++i) out.append(u'\t');
}

bool ConfigDataStreamWriter::writeInstances(String& out) const {
  Array<String> names = configuration_->getInstanceNames();
  bool ok = true;
  for (unsigned int i = 0; i < names.getSize() && ok; ++i) {
    InstanceConfig* instance = configuration_->getInstance(names[i]);
    if (!instance) continue;
    AppendUnits(out, u"INSTANCE=");
    AppendEscaped(out, names[i]);
    AppendUnits(out, u" [\n");
    ok = writeSections(*instance, out);
    AppendUnits(out, u"]\n");
  }
  return ok;
}

bool ConfigDataStreamWriter::writeSections(const InstanceConfig& instance, String& out) const {
  QPLPROBE_TRACE_DECLARE();
  if (instance.getNumSections() == 0) RAS1_TRACE(RAS1_ERROR, "No sections defined\n");
  bool ok = true;
  for (unsigned int s = 0; s < instance.getNumSections() && ok; ++s) {
    const ConfigSection& section = *instance.getSection(s);
    String name = section.getName();
    if (!all_sections_ && (ConfigBase::isBasicName(name) || ConfigBase::isStartUpName(name))) continue;
    indent(out, 1);
    AppendUnits(out, u"SECTION=");
    AppendEscaped(out, name, stream::kSectionNameSpecials);
    String id = section.getID();
    if (id.length()) {
      out.append(u':');
      AppendEscaped(out, id);
    }
    AppendUnits(out, u" [");
    Array<String> keys = section.getEntryNames();
    for (unsigned int k = 0; k < keys.getSize(); ++k) {
      String value;
      if (!section.getEntryValue(keys[k], value)) {
        RAS1_TRACE(RAS1_ERROR, "could't get value for key: %s\n", QPL_NARROW(keys[k]));
        ok = false;
        break;
      }
      if (value.length() == 0) value = String(u" ");
      AppendUnits(out, u" { ");
      AppendEscaped(out, keys[k]);
      out.append(u'=');
      AppendEscaped(out, value);
      AppendUnits(out, u" } ");
    }
    AppendUnits(out, u" ]\n");
  }
  return ok;
}

}  // namespace QPL
