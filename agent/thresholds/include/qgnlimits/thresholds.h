// The threshold-override plug-in's exports: the framework binds the first two by name
// when VEXO_THRESHOLDS is set; the third parses override XML held in memory.
#pragma once

#include <cstdint>

class Novem_Predicate;
class vexo;

extern "C" {
// Reads the override file; 0 when it was read.
uint32_t QGN_InitializePredicateParser();
// The predicate the request is to use from now on: the given one, or a wrapper owning it.
Novem_Predicate* QGN_GetPredicate(vexo* request, Novem_Predicate* predicate);
// Parses an override document and re-applies the overrides to running requests.
int32_t QGN_PredicateParserBuffer(const char* text, int length);
}
