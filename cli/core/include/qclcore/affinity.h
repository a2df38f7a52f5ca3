// Product types in their three forms (display name, two-letter product code, affinity
// string): offline through the built-in tables, online through the hub's affinity
// service.
#pragma once

#include <string>
#include <vector>

#include "qclcore/connection.h"

// Offline. The texts returned are new, from malloc, freed by the caller; null when no
// row holds the key (or for a null key).
char* getTypeName(const char* affinity);  // static affinities only
// A name beginning with '%' or '&' is dynamic: its first 24 characters, blanks to 24,
// then 19 '0'. A text of kind 0 (the managed-system lists, all managed systems) is no
// product type and gives null.
char* getAffinityFromType(const char* typeName);
char* getProductAffinity(const char* productCode);  // any case
char* getTwoDigitType(const char* affinity);
// 0 when equal (dynamic ones on 24 characters, static ones on 32), -1 when exactly one of
// them is dynamic, else the sign of the first difference.
int affinityCmp(const char* first, const char* second);

// Online: the hub's answer rows appended to the lists that are given (either may be
// null). The client's status when the request fails; QCL_HUB_REFUSED when the hub answered
// with a fault that blames the request (a logon it cannot validate, say);
// QCL_AFFINITY_HUB_FAILED when the answer is another fault or does not parse, which says
// nothing of the product; 1 when the answer holds no AFFINITY row, or is the engine's fault
// for a single entry it does not hold; 0 otherwise. failure, when given, receives the
// hub's reason for the first three: the fault's text of a refusal, else
// qcl::HubFailureReason.
inline constexpr int QCL_HUB_REFUSED = 4;
inline constexpr int QCL_AFFINITY_HUB_FAILED = 2;
// first: TEXT, second: STATIC (else DYNAMIC) of the rows for a product code.
int getTextfrmPcode(const QCL_Connection* connection, const char* productCode,
                    std::vector<std::string>* texts, std::vector<std::string>* affinities,
                    std::string* failure = nullptr);
// first: TEXT, second: PRODUCT of the rows that hold the affinity as a subset.
int getPcodefrmAff(const QCL_Connection* connection, const char* affinity,
                   std::vector<std::string>* texts, std::vector<std::string>* products,
                   std::string* failure = nullptr);
// first: STATIC (else DYNAMIC), second: PRODUCT of the rows for a display text.
int getAfffrmText(const QCL_Connection* connection, const char* text,
                  std::vector<std::string>* affinities, std::vector<std::string>* products,
                  std::string* failure = nullptr);
