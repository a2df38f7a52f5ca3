// JQ_Export: the collected output (prefix, sub-requests, suffix) written to a file of the
// engine directory, whose name may hold one date-time variable, or handed to the
// warehouse as a one-row snapshot ("qopsnap", described by "qopsnap.hdr", both in the
// process's current directory and owner-only) through the history client. The answer
// still carries the output.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "qsoap/meta_request.h"

class WSQL_File;

inline constexpr char WSQL_SNAPSHOT_FILE[] = "qopsnap";
inline constexpr char WSQL_SNAPSHOT_METAFILE[] = "qopsnap.hdr";
inline constexpr size_t WSQL_SNAPSHOT_DATA = 32000;
inline constexpr size_t WSQL_SNAPSHOT_RECORD = 32 + WSQL_SNAPSHOT_DATA;

class WSQL_ExportRequest : public WSQL_MetaRequest {
 public:
  WSQL_ExportRequest(WSQL_Hub* hub, WSQL_HTTPRequest* http, QOP_XML* document);
  ~WSQL_ExportRequest() override;

  // The snapshot's metafile written once per engine start: 0, or 8.
  static int initOnce();
  // The snapshot record of a user id, a local time and an output (32,032 bytes).
  static std::string snapshotRecord(std::string_view userId, const struct tm& now,
                                    std::string_view output);

 protected:
  int parseXML() override;
  int setupOutput() override;
  int processResults() override;

 private:
  int constructFilename();
  int exportTable();

  std::string fileName_;
  std::string userId_;
  bool warehouse_ = false;
  std::unique_ptr<WSQL_File> file_;
};
