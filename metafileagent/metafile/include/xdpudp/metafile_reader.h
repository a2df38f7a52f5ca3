// The input side of metafiles: the record buffer size, the provider type a metafile
// text needs, and the reader the compiler uses, over files and over the in-memory
// metafiles that socket partners send.
#pragma once

#include "xdpudp/anchor.h"

// One record of an in-memory metafile, chained in input order.
struct MetaFileRecBuffer {
  MetaFileRecBuffer* pNext;
  char* pRecord;  // its own NUL-terminated copy
  int RecordLength;
};

// Status of an anchor's request area: made for the current in-memory metafile and
// released when it is closed, or reused and kept with the anchor.
enum { QAVP_REQUEST_AREA_OWNED = -4, QAVP_REQUEST_AREA_REUSED = -5 };

struct MetaFileRequestArea;
// Asks the metafile client task behind the area for the named metafile and waits for its
// answer: the area's record count, status and records are filled in; the status is the
// result (0 success, -1 no answer in time, -2 connection lost or request not sent, -3 no
// records or no storage, any other value the server's).
typedef int (*QAVP_RemoteMetaFileFetch)(MetaFileRequestArea* area, const char* name);

// The records of the in-memory metafile an anchor is compiling, or of a metafile fetched
// from a metafile server (one per anchor at most).
struct MetaFileRequestArea {
  int RecordCount;  // records not yet read
  int Status;
  MetaFileRecBuffer* pFirstRecord;
  // Set on the area a metafile client task publishes, which owns it and its pRemote;
  // null on an in-memory metafile's own area.
  QAVP_RemoteMetaFileFetch FetchRemoteMetaFile;
  void* pRemote;
};

// Record buffers smaller than this leave no room for a statement; a setting below it is
// refused.
constexpr int QAVP_MIN_META_RECORD_SIZE = 256;
// The largest record buffer the setting may ask for (every load allocates one).
constexpr int QAVP_MAX_META_RECORD_SIZE = 1024 * 1024;

// The record buffer size for a text of the length: the setting QAVP_META_MAX_RECORD_SIZE
// when it holds a number from QAVP_MIN_META_RECORD_SIZE to QAVP_MAX_META_RECORD_SIZE, else
// 4096 for a length up to 4096 and the next whole KiB above the length for a longer one
// (at most INT_MAX).
int QAVP_DetermineMetaFileRecordSize(int length);

// The provider type a metafile text needs: the type token after the first //SOURCE of a
// record that is not a comment. 1 with the type code in *dpTypeOut, 0 when no record
// decides. recordSize and flag are not used.
int QAVP_GetDPtypeFromMetafile(const char* text, int recordSize, int* dpTypeOut, int flag);

// Builds the anchor's request area from an in-memory metafile text: its first line (the
// name) begins with "&", each further non-empty line is a record, up to the end or a line
// that begins with "&". The text is split in place (its line feeds up to the end line
// become NULs).
void QAVP_ConstructMemoryMetafile(DP_Anchor* anchor, char* text);

// Opens a metafile for the compiler: a name beginning with "&" is an in-memory text
// (the handle is the anchor's request area); other names are files, joined to the
// metafile directory (the work directory when none is set) unless they carry their own.
// *isUTF8Out is set to 1 for a file saved in UTF-8 and never cleared. A name that opens
// nowhere here is fetched from the metafile server when a metafile client task has
// published its area and validateOnly is 0 (the handle is then the area). Null when
// nothing opens (validation message 1 for a name that does not begin with "QAV").
void* QAVP_OpenMetaFile(DP_Anchor* anchor, char* name, int validateOnly, int* isUTF8Out);
// The next record into record (size bytes, a longer record is cut to fit), or null at the
// end of the metafile.
char* QAVP_ReadMetaFile(DP_Anchor* anchor, void* handle, char* record, int size);
// Closes a file, or releases the records left in the request area (and the area when it
// was made for this metafile). Always 0.
int QAVP_CloseMetaFile(DP_Anchor* anchor, void* handle);

namespace xdpudp {
// Releases the anchor's request area with every record left in it.
void ReleaseMetaFileRequestArea(DP_Anchor* anchor);
}  // namespace xdpudp
