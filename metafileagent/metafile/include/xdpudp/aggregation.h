// Keyword parameters carried to the data collector with a registration or steering XML
// input: an application's dynamic affinity, and an attribute's warehouse, presentation
// and XML parameters.
#pragma once

#include "xdpudp/model.h"

// AFFDEF=, AFFSYMBOL= and AFFTEXT= of an //APPL record; each output (new storage) is set
// only for a valid value. Always 1.
int QAVP_GetDynamicAffinityParameters(const char* record, char** definition, char** symbol,
                                      char** text);
// Validates and stores the aggregation parameters of the attribute; the texts (each may be
// null) pass to the routine, which frees those it does not keep. 0 when the block cannot
// be allocated.
int QAVP_GetAggregationParameters(AttributeEntry* attribute, char* whsc, char* whkey, char* agtyp,
                                  char* agprf, int agtim, int deprecated, char* option,
                                  char* behav);
// XMLNAME= and XMLDEPTH= of an attribute record (texts at the keywords, or null). 1.
int QAVP_GetXMLparameters(AttributeEntry* attribute, const char* name, const char* depth);
