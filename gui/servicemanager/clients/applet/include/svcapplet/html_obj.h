// The applet page editor of the portal's browser client: reads the parameters the page
// defines, carries the customer's values over from the run's backup page, applies the
// update statements beside the page, and rewrites the parameter, archive and version
// lines in step with the installed jars and the jar requests. Every rewrite replaces the
// page whole through the file rules, keeping its mode; a failed step leaves it as it was.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "svcapplet/jar_file.h"
#include "svcapplet/values_array.h"

namespace svcbase {
class MethodTrace;
}

namespace svcapplet {

using Texts = std::vector<std::string>;
using JarList = std::vector<std::unique_ptr<CJarFile>>;

// Jar records and parameters beyond this many are not taken, logged.
inline constexpr size_t kJarListCap = 4096;
inline constexpr size_t kParamsCap = 4096;
// Below this client level the jar list comes from the legacy jar table.
inline constexpr int kScanJarLevel = 190;
inline constexpr size_t kLegacyJarRows = 4;

// What the editor reads of the browser-client component that owns it.
class AppletPageOwner {
 public:
  virtual ~AppletPageOwner() = default;
  virtual std::string GetClientDirectory() const = 0;
  virtual std::string GetJavaParameterFile() const = 0;
  virtual int GetClientLevel() const = 0;
};

struct LegacyJar {
  const char* name;
  const char* description;
};
// The legacy jar table; row 1 is always listed.
const std::array<LegacyJar, kLegacyJarRows>& LegacyJarTable();

class CYLQHTMLObj {
 public:
  // Reads everything at once (nothing without an owner).
  CYLQHTMLObj(const AppletPageOwner* owner, std::string pagePath);
  // Deletes the jar records, then the batch run's classes/tempinf.
  ~CYLQHTMLObj();
  CYLQHTMLObj(const CYLQHTMLObj&) = delete;
  CYLQHTMLObj& operator=(const CYLQHTMLObj&) = delete;

  const char* GetRuntimeClassName() const { return "CYLQHTMLObj"; }

  void Initialize();
  void ReadDefinedParms(Texts* names, Texts* values, const std::string& path);
  static void ReadDefinedParmsOnly(Texts* names, Texts* values, const std::string& path);
  static void ReadActionStatements(Texts* statements, const std::string& path);
  static std::string GetActionAndValueFromKey(const std::string& key, std::string* value,
                                              const Texts& statements);
  static size_t GetKeyAndValueFromType(const std::string& action, std::string* key,
                                       std::string* value, const Texts& statements, size_t start);
  void DoActionMerge(const Texts& backupNames, const Texts& backupValues, const Texts& statements);
  void ReadJavaParameterFile(Texts* names, Texts* defaults, Texts* descriptions) const;
  std::string GetParamValue(const std::string& name) const;
  void GetDefinedParams(Texts* names, Texts* values) const;
  void SetDefinedParams(const Texts& names, const Texts& values);
  void GetJavaParamDefinitions(Texts* names, Texts* defaults, Texts* descriptions) const;
  void WriteParameters();

  // The jar side.
  bool BuildJarList();
  void BuildLegacyJarList();
  void ResetJarUse();
  void MarkJars(int32_t use, const Texts& names);
  bool ProcessJarLoadRequests();
  void LoadJarVersionFromBackup(const std::string& path);
  void UpdateJarVersionNumbers();
  void RemoveDuplicates();

  const JarList& GetJarList() const { return jars_; }
  JarList& GetJarList() { return jars_; }
  const ValuesArray& GetArchiveList() const { return archives_; }
  const ValuesArray& GetVersionList() const { return versions_; }
  bool LegacyJarPresent(size_t row) const { return legacyPresent_.at(row); }
  bool AppendFlag() const { return appendFlag_; }
  size_t AppendIndex() const { return appendIndex_; }
  const std::string& GetPagePath() const { return pagePath_; }

 private:
  std::string ClassesDirectory() const;
  // False, logged, when a defined parameter's name cannot be written into a PARAM line:
  // the writers then leave the page as it was.
  bool NamesWritable(const char* writer) const;
  void Append(const std::string& name, const std::string& value, const svcbase::MethodTrace& trace);
  bool AddJar(std::unique_ptr<CJarFile> jar);
  bool AddInfJars(const std::string& infPath);
  void ProcessArchiveLine();
  void MatchVersionsToArchives();

  JarList jars_;
  const AppletPageOwner* owner_;
  std::string pagePath_;
  Texts definedNames_;
  Texts definedValues_;
  Texts paramNames_;
  Texts paramDefaults_;
  Texts paramDescriptions_;
  ValuesArray archives_;
  ValuesArray versions_;
  std::array<bool, kLegacyJarRows> legacyPresent_{};
  bool appendFlag_ = false;
  size_t appendIndex_ = 0;
};

}  // namespace svcapplet
