// URL monitoring's settings, one table, read through the typed reader from the engine's
// own environment. The TTL of a fetched result (QAVP_URL_SAMPLE_INTERVAL) is another
// setting than the default sample interval, which comes from the dataset period.
#pragma once

#include "qfn/settings.h"
#include "xdpudp/storage.h"

namespace xdpudp::url_settings {

inline constexpr qfn::FlagSetting kHttpDebug{"QAVP_HTTP_DEBUG", false,
                                             "Y: every trace point of URL monitoring"};
inline constexpr qfn::FlagSetting kPageObjectsReport{"QAVP_URL_PAGE_OBJECTS_REPORT", true,
                                                     "Y: rows of the URL_Objects table are sent"};
inline constexpr qfn::FlagSetting kOutputStat{"QAVP_URL_OUTPUT_STAT", false,
                                              "Y: the statistics file is written"};
inline constexpr qfn::FlagSetting kOutputHtml{"QAVP_URL_OUTPUT_HTML", false,
                                              "Y: page files are written"};
inline constexpr qfn::FlagSetting kOutputContent{"QAVP_URL_OUTPUT_CONTENT", false,
                                                 "Y: page object files are written"};
inline constexpr qfn::IntSetting kPerClientTask{"QAVP_URL_PER_CLIENT_TASK", 250, 0, 1000000,
                                                "managed URLs per HTTP client task"};
inline constexpr qfn::IntSetting kMaxReplyWait{
    "QAVP_URL_MAX_REPLY_WAIT", 45, 0, 86400,
    "seconds a client task waits for the confirmation of a page request"};
inline constexpr qfn::IntSetting kMaxFreeSubtaskWait{
    "QAVP_URL_MAX_FREE_SUBTASK_WAIT", 120, 0, 86400,
    "seconds a dispatcher waits for a free activity subtask"};
inline constexpr qfn::IntSetting kInitTasks{"QAVP_URL_INIT_TASKS", 3, 0, 1000,
                                            "activity subtasks created at start"};
inline constexpr qfn::IntSetting kDatasetPeriod{"QAVP_URL_DATASET_PERIOD", 900, 0, 86400 * 7,
                                                "seconds covered by the response-time sample set"};
inline constexpr qfn::IntSetting kDatasetMinSamples{"QAVP_URL_DATASET_MIN_SAMPLES", 3, 0, 100000,
                                                    "minimum number of samples in the sample set"};
inline constexpr qfn::IntSetting kSampleTTL{
    "QAVP_URL_SAMPLE_INTERVAL", 28800, 0, 86400 * 7,
    "seconds a fetched result stays valid at the data collector (TTL)"};
inline constexpr qfn::TextSetting kISPname{"QAVP_URL_ISP_NAME", nullptr,
                                           "Internet service provider name (64 characters)"};
inline constexpr qfn::TextSetting kISPfileName{"QAVP_URL_ISP_FILE_NAME", "ISP.ID",
                                               "work file whose first record names the provider"};
inline constexpr qfn::TextSetting kOutputDir{"QAVP_URL_OUTPUT_DIR", nullptr,
                                             "directory of the output files"};
inline constexpr qfn::TextSetting kProxyUserID{"QAVP_HTTP_PROXY_USERID", nullptr,
                                               "user id of Basic authentication"};
inline constexpr qfn::TextSetting kProxyPassword{"QAVP_HTTP_PROXY_PASSWORD", nullptr,
                                                 "password of Basic authentication (secret)"};

inline constexpr qfn::TextSetting kGeoLocation{
    "QAV_GEO_LOCATION", nullptr, "location appended to the node names of the Internet tables"};

inline int64_t Read(const qfn::IntSetting& setting) {
  return qfn::ReadSetting(setting, QAV0_GetEnv(setting.name, nullptr));
}
inline bool Read(const qfn::FlagSetting& setting) {
  return qfn::ReadSetting(setting, QAV0_GetEnv(setting.name, nullptr));
}
inline const char* Read(const qfn::TextSetting& setting) {
  return qfn::ReadSetting(setting, QAV0_GetEnv(setting.name, nullptr));
}

}  // namespace xdpudp::url_settings
