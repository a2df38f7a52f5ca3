// A FILE source outside the model, with its table and I/O entry, reading real files the
// test writes; and the system's converters (iconv, uconv) to make encoded files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "xdpudp/model.h"
#include "xdpudp/monitor_file_records.h"
#include "xdpudp/record_set_rule.h"
#include "xdpudp/storage.h"

namespace xdpudp::testing {

// Copies the characters into storage from QAV0_GetStorage, so that the destructor can release the
// result like the other fields. The terminator is not written here: "----" asks for 5 bytes and
// copies 4, which counts on the storage coming zeroed.
inline char* Text(const std::string& text) {
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(text.size() + 1)));
  memcpy(copy, text.data(), text.size());
  return copy;
}

// Builds the control blocks by hand and links them both ways: table to source to I/O entry, and
// back. A test sets delimiter, rule and buffer size on them, opens a file it has written and then
// reads with Next or All.
class MonitorFileTest : public ::testing::Test {
 protected:
  MonitorFileTest() {
    table_ = static_cast<TableEntry*>(QAV0_GetStorage(sizeof(TableEntry)));
    source_ = static_cast<SourceEntry*>(QAV0_GetStorage(sizeof(SourceEntry)));
    io_ = static_cast<IOEntry*>(QAV0_GetStorage(sizeof(IOEntry)));
    strcpy(table_->TableName, "LOGLINES");
    table_->pSE = source_;
    source_->pOwnTable = table_;
    source_->pIOEntry = io_;
    io_->pSSE = source_;
    io_->FileMode = 'T';
    // Comes last because it writes through both io_ and source_.
    SetBufferSize(400);
  }
  // Releases from the inside out: the file while io_ still exists, then what hangs off the source
  // and the table, then the three blocks. Text put into these fields must therefore come from
  // QAV0_GetStorage, as Text provides it.
  ~MonitorFileTest() override {
    Close();
    QAVP_FreeRecordSetRule(&source_->RecordSetCompareRule);
    if (RecordSetInfo* info = table_->RecordSetInfo) {
      QAV0_FreeStorage(&info->pDlmRecordString);
      QAV0_FreeStorage(&info->pRecordSetRule);
      QAV0_FreeStorage(&info->pXMLrecordTag);
      QAV0_FreeStorage(&table_->RecordSetInfo);
    }
    QAV0_FreeStorage(&source_->pAttrDelimiterBegin);
    QAV0_FreeStorage(&source_->pAttrDelimiterEnd);
    QAV0_FreeStorage(&source_->pCodepage);
    QAV0_FreeStorage(&source_->pLocale);
    QAV0_FreeStorage(&source_->pSourceString);
    QAV0_FreeStorage(&source_->WorkFileRecord);
    QAV0_FreeStorage(&io_);
    QAV0_FreeStorage(&source_);
    QAV0_FreeStorage(&table_);
  }

  // Keeps three sizes in step: the size the reader is told, its work record and the buffer the
  // tests pass in. Changing just one would let the reader write past another. A record holds one
  // character less than the size: 399 for 400.
  void SetBufferSize(int32_t size) {
    io_->DataBufferSize = size;
    QAV0_FreeStorage(&source_->WorkFileRecord);
    source_->WorkFileRecord = static_cast<char*>(QAV0_GetStorage(size));
    data_.assign(static_cast<size_t>(size), '\0');
  }
  void EndDelimiter(const std::string& text) {
    source_->pAttrDelimiterEnd = Text(text);
    source_->AttrDelimiterEndSize = static_cast<int16_t>(text.size());
  }
  // Creates the block on the first call and reuses it later, so a second call changes the count
  // and keeps a delimiter line or tag already set.
  RecordSetInfo* Info(int16_t count) {
    if (table_->RecordSetInfo == nullptr)
      table_->RecordSetInfo = static_cast<RecordSetInfo*>(QAV0_GetStorage(sizeof(RecordSetInfo)));
    table_->RecordSetInfo->RecordSetCount = count;
    return table_->RecordSetInfo;
  }
  // The assertion ends this helper and marks the test failed, but the calling test goes on.
  void Rule(const std::string& text) {
    source_->RecordSetCompareRule = QAVP_FormatRecordSetRule(table_, text.c_str());
    ASSERT_NE(source_->RecordSetCompareRule, nullptr) << text;
  }

  std::string Path(const std::string& name) {
    return qtest::NamedDirectory("files", false) + "/" + name;
  }
  // Binary mode keeps "\r\n" exactly as given. The stream closes on return, so appended bytes are
  // in the file before the next read through a FILE that is already open.
  static void Write(const std::string& path, const std::string& bytes, bool append = false) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << bytes;
  }
  void Open(const std::string& path) {
    Close();
    io_->srcFileFD = fopen(path.c_str(), "rb");
    ASSERT_NE(io_->srcFileFD, nullptr) << path;
  }
  // Resetting the pointer makes a second call harmless; Open and the destructor both call this
  // whatever the state.
  void Close() {
    if (io_->srcFileFD != nullptr) fclose(io_->srcFileFD);
    io_->srcFileFD = nullptr;
  }

  // The next record of the native reader, or nullopt.
  std::optional<std::string> Next(int32_t maxWait = 0) {
    // The text is copied out before returning, because the next call reuses the same buffer.
    // count_ and ignore_ stay behind for the test to inspect.
    char* got = QAVP_ReadMonitorFileDataRecord(source_, data_.data(), &count_, &ignore_, maxWait);
    if (got == nullptr) return std::nullopt;
    return std::string(got);
  }
  std::optional<std::string> NextUnicode(const std::string& codepage, int type) {
    // An empty code page is handed over as a null pointer, not as an empty name.
    char* got =
        QAVP_ReadMonitorFileUnicodeRecord(source_, data_.data(), &count_, &ignore_, 0,
                                          codepage.empty() ? nullptr : codepage.c_str(), type);
    if (got == nullptr) return std::nullopt;
    return std::string(got);
  }
  // Every record of the native reader up to the end of the file.
  std::vector<std::string> All() {
    std::vector<std::string> records;
    while (auto record = Next()) records.push_back(*record);
    return records;
  }

  // Runs one of the system's converters; the test fails when it is missing or fails.
  static std::string Tool(const std::vector<std::string>& arguments, const std::string& input) {
    // EXPECT is used because ASSERT cannot return from a function with a result; after a failure
    // the caller goes on with an empty string.
    std::optional<std::string> output = qtest::RunProgram(arguments, input, 30);
    EXPECT_TRUE(output.has_value()) << arguments[0] << " is missing or failed";
    return output.value_or("");
  }

  TableEntry* table_ = nullptr;
  SourceEntry* source_ = nullptr;
  IOEntry* io_ = nullptr;
  std::vector<char> data_;
  // Lines read so far, or whole sets when FileMode is 'C'.
  int32_t count_ = 0;
  // 1 after a record that was cut to the buffer, 0 after a whole one.
  int32_t ignore_ = 0;
};

}  // namespace xdpudp::testing
