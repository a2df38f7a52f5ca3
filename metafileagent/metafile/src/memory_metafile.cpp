// In-memory metafiles: the anchor's request area and its chain of records.
#include "memory_metafile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "model_support.h"
#include "xdpudp/metafile_reader.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB memory_trace = {"memory_metafile", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

void FreeRecords(::MetaFileRequestArea* area) {
  while (area->pFirstRecord != nullptr) {
    MetaFileRecBuffer* record = area->pFirstRecord;
    area->pFirstRecord = record->pNext;
    QAV0_FreeStorage(&record->pRecord);
    QAV0_FreeStorage(&record);
  }
  area->RecordCount = 0;
}

}  // namespace

void QAVP_ConstructMemoryMetafile(DP_Anchor* anchor, char* text) {
  if (anchor == nullptr || text == nullptr) return;
  ::MetaFileRequestArea* area = anchor->MetaFileRequestArea;
  bool reused = area != nullptr;
  if (reused) {
    area->Status = QAVP_REQUEST_AREA_REUSED;
    FreeRecords(area);
  } else {
    area = static_cast<::MetaFileRequestArea*>(QAV0_GetStorage(sizeof(::MetaFileRequestArea)));
    if (area == nullptr) {
      MODEL_ERROR(memory_trace, "***Error: Unable to allocate %d bytes for MetaFileRequestArea\n",
                  static_cast<int>(sizeof(::MetaFileRequestArea)));
      return;
    }
    area->Status = QAVP_REQUEST_AREA_OWNED;
  }
  char* lineEnd = strchr(text, '\n');
  if (lineEnd == nullptr) {
    MODEL_ERROR(memory_trace,
                "***Error: Unable to locate newline character in metafile record <%.64s>\n", text);
    if (!reused) QAV0_FreeStorage(&area);
    return;
  }
  *lineEnd = '\0';  // the text now reads as its name line
  MetaFileRecBuffer** tail = &area->pFirstRecord;
  for (char* line = lineEnd + 1; *line != '\0' && *line != '&';) {
    char* end = strchr(line, '\n');
    size_t length = end != nullptr ? static_cast<size_t>(end - line) : strlen(line);
    if (end != nullptr) *end = '\0';
    if (length > 0) {
      auto* record = static_cast<MetaFileRecBuffer*>(QAV0_GetStorage(sizeof(MetaFileRecBuffer)));
      char* copy = record != nullptr ? xdpudp::CopyText(std::string_view(line, length)) : nullptr;
      if (copy == nullptr) {
        MODEL_ERROR(memory_trace, "***Error: Unable to allocate a metafile record, errno %d\n",
                    errno);
        QAV0_FreeStorage(&record);
        break;
      }
      record->pRecord = copy;
      record->RecordLength = static_cast<int>(length);
      *tail = record;
      tail = &record->pNext;
      ++area->RecordCount;
    }
    if (end == nullptr) break;
    line = end + 1;
  }
  anchor->MetaFileRequestArea = area;
}

namespace xdpudp {

char* ReadMemoryRecord(::MetaFileRequestArea* area, char* record, int size) {
  if (area->RecordCount <= 0 || area->pFirstRecord == nullptr || size < 1) return nullptr;
  MetaFileRecBuffer* first = area->pFirstRecord;
  size_t length = std::min(static_cast<size_t>(first->RecordLength), static_cast<size_t>(size - 1));
  memcpy(record, first->pRecord, length);
  record[length] = '\0';
  area->pFirstRecord = first->pNext;
  --area->RecordCount;
  QAV0_FreeStorage(&first->pRecord);
  QAV0_FreeStorage(&first);
  return record;
}

void CloseMemoryMetafile(DP_Anchor* anchor, ::MetaFileRequestArea* area) {
  FreeRecords(area);
  if (area->Status == QAVP_REQUEST_AREA_OWNED) {
    anchor->MetaFileRequestArea = nullptr;
    QAV0_FreeStorage(&area);
  }
}

void ReleaseMetaFileRequestArea(DP_Anchor* anchor) {
  ::MetaFileRequestArea* area = anchor != nullptr ? anchor->MetaFileRequestArea : nullptr;
  if (area == nullptr) return;
  // A metafile client task's area is the task's to release.
  if (area->FetchRemoteMetaFile != nullptr) return;
  FreeRecords(area);
  anchor->MetaFileRequestArea = nullptr;
  QAV0_FreeStorage(&area);
}

}  // namespace xdpudp
