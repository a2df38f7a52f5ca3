// The metafile compiler: one metafile into one application of the data model, chained
// to the anchor and, outside validation mode, registered with the data collector.
#pragma once

#include "xdpudp/model.h"

// The application of the metafile (or of the name of a built-in application), the one
// already defined by it (*alreadyDefinedOut 1), or null. recordSize -1 takes the default
// record size. validateOnly checks the metafile without registering it and echoes each
// record (message 26) unless noEcho. *reasonOut gets the reason code of the outcome.
ApplicationEntry* QAVP_ConstructApplDataModel(DP_Anchor* anchor, const char* metafileName,
                                              int recordSize, int validateOnly, int* reasonOut,
                                              int* alreadyDefinedOut, int noEcho);
