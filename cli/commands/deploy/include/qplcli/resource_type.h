// One system type of the local depot: an agent product on a host platform in one version,
// with the configuration parameters its deployment descriptor gives and the built-in
// service startup parameters of the platform. Every failure is a ResourceTypeException.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "qpl/array.h"
#include "qpl/resource_bundle.h"
#include "qpl/string.h"
#include "qplprobe/descriptor_model.h"

namespace QPL {

class ResourceTypeException {
 public:
  explicit ResourceTypeException(const String& message) : message_(message) {}
  virtual ~ResourceTypeException();
  String getMessage() const { return message_; }

 private:
  String message_;
};

class HostTypeNotFoundException : public ResourceTypeException {
 public:
  using ResourceTypeException::ResourceTypeException;
  ~HostTypeNotFoundException() override;
};

class ProductNotFoundException : public ResourceTypeException {
 public:
  using ResourceTypeException::ResourceTypeException;
  ~ProductNotFoundException() override;
};

class VersionNotFoundException : public ResourceTypeException {
 public:
  using ResourceTypeException::ResourceTypeException;
  ~VersionNotFoundException() override;
};

class ResourceParameter {
 public:
  ResourceParameter(const String& name, const String& description, bool required,
                    const Array<String>& restrictedValues);
  ResourceParameter(const ResourceParameter&) = default;
  virtual ~ResourceParameter();
  String getName() const { return name_; }
  String getDescription() const { return description_; }
  bool isRequired() const { return required_; }
  Array<String> getRestrictedValues() const { return values_; }

 private:
  String name_;
  String description_;
  bool required_;
  Array<String> values_;
};

class ResourceType {
 public:
  // The largest descriptor or texts file read; a larger one is unusable.
  static constexpr size_t kFileLimit = size_t(16) << 20;

  // Product code, host platform and version (empty: the latest in the depot).
  ResourceType(const String& product, const String& platform, const String& version);
  ResourceType(const ResourceType& other);
  ResourceType& operator=(const ResourceType&) = delete;
  virtual ~ResourceType();

  int getParameterCount() const { return static_cast<int>(parameters_.size()); }
  // Null when index is not below the count.
  const ResourceParameter* getParameter(int index) const;
  String getVersion() const { return version_; }

 private:
  void getBundleDir(String& path);
  void getMetaDataFile(String& path) const;
  void getMetaDataPropertiesFile(String& path) const;
  static void buildMetaData(const String& path, Agent& agent);
  void buildParameters(const Agent& agent, const ResourceBundle* texts, bool descriptorRead);
  String shortCode() const;

  String product_;
  String platform_;
  String version_;
  std::vector<std::unique_ptr<ResourceParameter>> parameters_;
};

// The greatest name of a subdirectory of directory, names compared as signed bytes (a name
// beats its own beginning; "10" is below "9"). False, version empty, when there is none.
bool findLatestVersion(const String& directory, String& version);

// Whether a text may become one level of a depot path: not empty, and without "/", "\",
// "..", NUL or a control character.
bool IsDepotLevelName(const String& text);

}  // namespace QPL
