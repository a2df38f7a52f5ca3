/*
 * Copies realm and domain from the caller's map into the fields and back; Ok creates a variable
 * the map lacks, even for an empty field.
 */
#include "svcportalsettings/single_sign_on_model.h"

#include "variable_lookup.h"

namespace svcportalsettings {

CSingleSignOnModel::CSingleSignOnModel(svcagents::EnvVariableMap& variables, bool serviceStarted)
    : variables_(variables), serviceStarted_(serviceStarted) {}

void CSingleSignOnModel::Open() {
  domain = VariableValue(variables_, kSsoDomain);
  realm = VariableValue(variables_, kSsoRealm);
}

void CSingleSignOnModel::Ok() {
  variables_[kSsoDomain] = domain;
  variables_[kSsoRealm] = realm;
}

}  // namespace svcportalsettings
