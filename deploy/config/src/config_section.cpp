// QPL::ConfigSection: a named section with an optional identifier and its entries.
#include "qplprobe/config_model.h"

namespace QPL {

ConfigSection::ConfigSection(const String& name) : name_(name) {}

ConfigSection::ConfigSection(const ConfigSection& other)
    : name_(other.name_), id_(other.id_), entries_(other.entries_) {}

ConfigSection::~ConfigSection() = default;

}  // namespace QPL
