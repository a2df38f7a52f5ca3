// Agent instances: a product that runs several instances on one host runs each as a
// service of its own, with its own program copy, environment file and service file in
// the agents' directory, and a registry key of its own.
#pragma once

#include <string>

#include "qplprobe/descriptor_model.h"

namespace qplrunner {

// Makes the program copy, the environment file and the service file of the instance and
// has the configuration program register it: 0, 6 on a failure of ours, else the
// configuration program's exit code. Stops at the first failure.
int createAgentInstance(const std::string& product, const std::string& instance);

// Removes the instance's files, registry key and service, reporting each piece that is
// missing or cannot be removed and going on with the next. Returns 0.
int removeAgentInstance(const std::string& product, const std::string& instance);

// The product's newest deployment descriptor in directory, read into agent.
bool getAgentMetaData(const std::string& directory, const std::string& product, QPL::Agent& agent);

// The value of key in an ini text (getProperty): the first "key=" anywhere, up to the
// next line feed, trimmed, after its first "="; fallback when there is none.
std::string getProperty(const std::string& text, const std::string& key,
                        const std::string& fallback);

// The service file of a new instance, exactly as written.
struct ServiceFileValues {
  std::string product;  // lower case
  std::string instance;
  std::string version;
  std::string installer_version;
  std::string vrml;
  std::string description;
  bool template_based = false;
};
std::string ServiceFileText(const ServiceFileValues& values);

// Deletes the key below HKEY_LOCAL_MACHINE with every subkey under it.
bool DeleteRegistryTree(const std::string& path);

}  // namespace qplrunner
