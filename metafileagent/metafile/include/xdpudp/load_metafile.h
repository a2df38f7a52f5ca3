// The engine's export through which the data provider program loads one metafile text.
#pragma once

#include "xdpudp/exports.h"

// handle: the provider handle, a block whose one member points to the provider's anchor;
// text: the metafile, NUL-terminated; length: the text's length and its NUL, which sizes
// the record buffer. The text goes to a temporary metafile (created owner-only in a private
// directory of the work directory and removed again), is compiled, and the provider
// server of its type is started. 0 loaded; 5 no handle; 6 no anchor in it; 7 the record
// buffer cannot be had; 8 no or an empty text; 9 not compiled or the server did not start;
// 10 no temporary metafile; 11 the anchor's provider cannot serve the metafile's type; 12
// a type not served through this door; 13 no type in the metafile. An application compiled
// by a load that fails afterwards is released again.
XDPUDP_ENTRY int QAVP_LoadMetafile(void* handle, const char* text, int length);
