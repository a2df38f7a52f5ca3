/*
 * Feeds file text piece by piece to an incremental XML parser held in the source's work area, and
 * replaces that parser after a recoverable error so that reading can go on. StartFileXMLfeed
 * creates the area, each parse call works on it, and EndFileXMLfeed releases it. The source's
 * pointer to the area is the shared state: null means there is no parsing, whether it was not
 * started, has ended or was given up.
 */
#include "xdpudp/file_xml_feed.h"

#include <memory>

#include "fileprovider_trace.h"
#include "qfn/xml1.h"
#include "xdpudp/model.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/xml_area.h"

namespace {

RAS1_EPB xmlfeed_trace = {"file_xml_feed", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// The errors a new parser recovers from: syntax, not well-formed, mismatched tag, junk
// after the document element.
bool Recoverable(int code) { return code == 2 || code == 4 || code == 7 || code == 9; }

// Takes the pointer by value, so the caller must clear the source's XMLparseWorkArea itself.
void ReleaseArea(QAV_XMLparseWorkArea* area) {
  if (area->parser != nullptr) XML1_ParserFree(area->parser);
  area->parser = nullptr;
  QAV0_FreeXMLattrs(area);
  QAV0_FreeStorage(&area);
}

void FreeSaved(QAV_XMLattr* saved) {
  for (int slot = 0; slot < QAV_XML_SLOTS; ++slot) {
    QAV0_FreeStorage(&saved[slot].name);
    QAV0_FreeStorage(&saved[slot].value);
  }
}

}  // namespace

// Returns 1 when the text was parsed or given up after a recovered error, 9 when the same text
// should be offered again to the new parser, and 0 when nothing could be parsed.
int QAVP_ParseFileXMLdata(SourceEntry* source, const char* text, int length, int final, int retry) {
  QAV_XMLparseWorkArea* area = source != nullptr ? source->XMLparseWorkArea : nullptr;
  if (area == nullptr || area->parser == nullptr) {
    FILE_ERROR(xmlfeed_trace,
               "XMLparseWorkArea not assigned for SEptr @%p, unable to perform XML parsing\n",
               static_cast<void*>(source));
    return 0;
  }
  if (XML1_Parse(area->parser, text, length, final) != XML_STATUS_ERROR) {
    // Success resets the count, so only errors in an unbroken run add up to the limit.
    area->XMLparseErrorCount = 0;
    return 1;
  }
  int code = XML1_GetErrorCode(area->parser);
  FILE_ERROR(xmlfeed_trace, "***** XML parse error code %d for [%.*s] at line %d: %s\n", code,
             length, text, static_cast<int>(XML1_GetCurrentLineNumber(area->parser)),
             XML1_ErrorString(static_cast<XML_Error>(code)));
  if (!Recoverable(code)) return 0;
  int result = code == 9 ? 9 : 1;
  // The values collected so far move to the new parser's area.
  auto saved = std::make_unique<QAV_XMLattr[]>(QAV_XML_SLOTS);
  // Must come before ReleaseArea, which frees the attributes along with the area.
  QAV0_CopyXMLattrs(area, saved.get());
  int16_t errors = static_cast<int16_t>(area->XMLparseErrorCount + 1);
  ReleaseArea(area);
  source->XMLparseWorkArea = nullptr;
  if (errors > kMaxXMLparseErrors) {
    FreeSaved(saved.get());
    FILE_ERROR(xmlfeed_trace,
               "*****Maximum XML parse errors %d exceeded for SEptr @%p, skipping additional XML "
               "parsing\n",
               kMaxXMLparseErrors, static_cast<void*>(source));
    return result;
  }
  QAV_XMLparseWorkArea* fresh = QAV0_InitializeXMLparsing();
  if (fresh == nullptr) {
    FreeSaved(saved.get());
    FILE_ERROR(xmlfeed_trace, "*****Error: Unable to re-initialize XML parsing for SEptr @%p\n",
               static_cast<void*>(source));
    return result;
  }
  fresh->XMLparseErrorCount = errors;
  QAV0_RestoreXMLattrs(fresh, saved.get());
  source->XMLparseWorkArea = fresh;
  TableEntry* table = source->pOwnTable;
  // Without record sets the same text is tried once more here; passing retry 1 ends the recursion
  // after that one attempt.
  if (retry == 0 && (table == nullptr || table->RecordSetInfo == nullptr)) {
    FILE_DETAIL(xmlfeed_trace, "Retrying XML parsing of file data ...\n");
    return QAVP_ParseFileXMLdata(source, text, length, final, 1);
  }
  return result;
}

namespace xdpudp {

void StartFileXMLfeed(SourceEntry* source) {
  // A second start keeps the existing area and the values in it.
  if (source == nullptr || source->XMLsource == 0 || source->XMLparseWorkArea != nullptr) return;
  source->XMLparseWorkArea = QAV0_InitializeXMLparsing();
  if (source->XMLparseWorkArea == nullptr)
    FILE_ERROR(xmlfeed_trace, "*****Error: Unable to initialize XML parsing for SEptr @%p\n",
               static_cast<void*>(source));
}

void EndFileXMLfeed(SourceEntry* source) {
  if (source == nullptr || source->XMLparseWorkArea == nullptr) return;
  ReleaseArea(source->XMLparseWorkArea);
  source->XMLparseWorkArea = nullptr;
}

}  // namespace xdpudp
