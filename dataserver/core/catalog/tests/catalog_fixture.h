// What the catalog manager's tests share: a catalog file made by the installation's
// recipe and filled with records written out field by field, the data-server host stand-in
// naming it, and names as the lookups take them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data_server_host.h"
#include "qbsfiles/qbsis.h"
#include "qbsfiles/qbsky.h"
#include "qfn/bss1.h"
#include "qlbcore/catalog.h"
#include "qtest/test_directory.h"

namespace cattest {

inline std::string B(size_t n) { return std::string(n, ' '); }

// A name as the lookups take it: a length byte, then the characters.
struct Name {
  explicit Name(const std::string& text) : bytes(1, static_cast<char>(text.size())) {
    bytes += text;
  }
  operator VDC_Name() const { return reinterpret_cast<const uint8_t*>(bytes.data()); }
  std::string bytes;
};

inline std::string Text(const VDC_Text& field) {
  std::string text(field.text, sizeof field.text);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The catalog file of the installation recipe: 1-byte type, the 56-byte key at offset 1,
// 256-byte records, no string fields.
inline void MakeCatalogFile(const std::string& name, const std::vector<std::string>& records) {
  const char* fields[] = {"TYPE,C1", "KEY,C56", "DATA,C199", nullptr};
  isam_db* db = qbsiscrt(name.c_str(), 8192, fields);
  ASSERT_NE(db, nullptr) << qbsismsg(*qbsiseno());
  const char* key[] = {"KEY,C56", nullptr};
  ASSERT_EQ(qbsismki(db, "PrimaryIndex,U", key), 1);
  ASSERT_EQ(qbsisclo(db), 1);
  KEY1_Handle file{};
  int32_t reason = 0;
  ASSERT_EQ(0, qbskyof(name.data(), static_cast<int32_t>(name.size()), 3, &file, &reason));
  for (const std::string& record : records)
    ASSERT_EQ(
        0, file.object->table->basic->AddRecord(KEY1_Word(file), file.object, record.data() + 1, 56,
                                                record.data(), static_cast<int32_t>(record.size())))
        << record.substr(0, 40);
  ASSERT_EQ(0, file.object->table->basic->CloseFile(KEY1_Word(file), file.object, &reason));
}

// Records of one application written out by their layouts.
inline std::vector<std::string> CatalogRecords() {
  const std::string view = "SELECT NAME, CPU FROM X1PROCESS WHERE " + std::string(103, 'X') +
                           std::string(102, 'Y');  // longer than the field holds
  return {
      "A"
      "KX1     "
      "06" +
          B(46) +
          "V610R1    "
          "Host agent attributes         "
          "2026010100000000"
          "PKGKX1    "
          "KX1DLL  ",
      "T"
      "KX1     "
      "X1PROCESS " +
          B(38) +
          "VPROBE  "
          "PATH1           "
          "LOCATOR "
          "PARMNAME        "
          "Y"
          "INSERTER"
          "DELETER "
          "UPDATER "
          "KX1DLL  "
          "HISTLOC ",
      "H"
      "KX1     "
      "HISTORY   " +
          B(38) + B(8) + "HPATH" + B(11) + B(8) + B(16) + "N" + B(40),
      "T"
      "KX1     "
      "X1THREAD  " +
          B(38) + B(8) + "PATH2" + B(11) + B(8) + B(16) + "N" + B(40),
      "C"
      "KX1     "
      "X1PROCESS "
      "CPU       " +
          B(28) +
          "DWORD     "
          "EMITCPU " +
          B(16) + "SN",
      "C"
      "KX1     "
      "X1PROCESS "
      "NAME      " +
          B(28) + "NAME1022  " + B(8) + B(16) + " Y",
      "C"
      "KX1     "
      "X1PROCESS "
      "PID       " +
          B(28) +
          "DWORD     "
          "EMITTER "
          "EMPARM          "
          "SN",
      "C"
      "KX1     "
      "X1THREAD  "
      "OWNERPID  " +
          B(28) + "DWORD     " + B(24) + " N",
      "W"
      "KX1     " +
          B(10) + "ORIGINNODE" + B(28) + "SYSNODE   " + B(24) + " N",
      "W"
      "QHB     " +
          B(10) + "TIMESTAMP " + B(28) + "SYSNODE   " + B(24) + " N",
      "D"
      "KX1     "
      "DWORD     " +
          B(38) +
          "LONG      "
          "0496"
          "0004"
          "10"
          "00",
      "D"
      "KX1     "
      "NAME1022  " +
          B(38) +
          "FIXUTF8   "
          "1022"
          "0064"
          "00"
          "00",
      "D"
      "SYSTEM  "
      "SYSNODE   " +
          B(38) +
          "CHARACTER "
          "0452"
          "0032"
          "00"
          "00",
      "J"
      "KX1     "
      "X1PROCESS "
      "PID       "
      "KX1     "
      "X1THREAD  "
      "OWNERPID  "
      "LINKER  "
      "LINKPARM        ",
      "P"
      "KX1     "
      "PROBEPARM       "
      "02" +
          B(30) + "*002CLV",
      "P"
      "KX1     "
      "PROBEPARM       "
      "01" +
          B(30) + "*005CHELLO 02H12",
      "I"
      "KX1     "
      "X1PROCESS "
      "BYPID     "
      "NAME      " +
          B(18) +
          "02"
          "D",
      "I"
      "KX1     "
      "X1PROCESS "
      "BYPID     "
      "PID       " +
          B(18) +
          "01"
          "A",
      "V"
      "KX1     "
      "TOPCPU    " +
          B(76) + "0246" + view.substr(0, 141),
  };
}

// The install member that brings them: its install record first.
inline std::vector<std::string> InstallMember() {
  std::vector<std::string> lines = {
      "Z"
      "KX1     "
      "PKGKX1    "
      "2026010100000000" +
      B(22) +
      "06.10.01  "
      "06.00.00  "
      "KX1ATTR   "};
  for (const std::string& record : CatalogRecords()) lines.push_back(record);
  return lines;
}

// A record of a letter that is no record type, put into the file directly.
inline std::string UndefinedRecord() {
  return "Q"
         "KX1     "
         "UNDEFINED " +
         B(38) + "not a catalog record type";
}

// A host naming the catalog file, with caching as the test's entry sets it.
class CatalogHost {
 public:
  // The host's catalog file name has room for 63 characters: the test works in its
  // directory and names the file relative to it.
  // Databases are known by name in the process, so each host's file has its own.
  // The install library is the directory "library" beside it, named by a setting of
  // the host's own.
  explicit CatalogHost(const std::string& directory)
      : file_("CATALOG" + std::to_string(++count_)), library_(directory + "/library") {
    EXPECT_EQ(0, chdir(directory.c_str()));
    host_.SetNumberedSetting(3, file_);
    const std::string setting = "QLB_TEST_INSTALL_LIBRARY_" + std::to_string(count_);
    host_.SetNumberedSetting(9, setting);
    BSS1_PutEnv((setting + "=" + library_).c_str());
    std::filesystem::create_directories(library_);
    host_.SetOperatorInformation("OPR", 0);
    const char* caching = std::getenv("QLB_TEST_CATALOGCACHE");
    if (caching != nullptr) host_.SetEnvironment("CATALOGCACHE", caching);
  }
  const std::string& file() const { return file_; }
  const std::string& library() const { return library_; }
  void WriteMember(const std::string& name, const std::vector<std::string>& lines) const {
    std::ofstream out(library_ + "/" + name);
    for (const std::string& line : lines) out << line << "\n";
  }
  dataserverhost::DataServerHost& host() { return host_; }
  bool CachingOff() const {
    const char* caching = std::getenv("QLB_TEST_CATALOGCACHE");
    return caching != nullptr && caching[0] == 'N';
  }

 private:
  static inline int count_ = 0;
  dataserverhost::DataServerHost host_;
  std::string file_;
  std::string library_;
};

inline const VDC_Group1& Lookups(const VDC_Handle& handle) {
  return *static_cast<const VDC_ObjectHeader*>(handle.object)->descriptor->lookups;
}
inline const VDC_Group2& Updaters(const VDC_Handle& handle) {
  return *static_cast<const VDC_ObjectHeader*>(handle.object)->descriptor->updaters;
}

}  // namespace cattest
