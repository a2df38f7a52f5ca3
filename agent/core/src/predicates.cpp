// Threshold predicates: the base's value conversion, the text-comparison array and the
// filter-engine predicate with its rows for missing items.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core_internal.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qgn/node.h"
#include "qgn/predicate.h"

// ---- base ---------------------------------------------------------------------------------

void Novem_Predicate::GetFilterPlan(void** plan, unsigned short* planLength,
                                    unsigned short* literalLength) {
  *plan = nullptr;
  *planLength = 0;
  *literalLength = 0;
}

int Novem_Predicate::ModifyPredicate(vexo*, const char*, const void*, short) { return 1; }

int Novem_Predicate::ConvertTextThres(vexo*, const char*, const char*, int, void**, short*) {
  return 1;
}

int32_t Novem_Predicate::dtypeToSQL1Type(IntfDtype type) {
  switch (type) {
    case IntfInt: return 484;
    case IntfLong:
    case IntfUlong: return 496;
    case IntfShort: return 500;
    case IntfUshort: return 2;
    case IntfFloat: return 480;
    case IntfDouble: return 1000;
    case IntfChar:
    case IntfString:
    case IntfUtf8: return 460;
    case IntfByte: return 3;
    default: return 0;
  }
}

void Novem_Predicate::fillFilterInfo(FLT1_FILTERINFO* element, IntfDtype type, const char* text) {
  element->dataType = dtypeToSQL1Type(type);
  element->valueLen = 0;
  element->value = nullptr;
  if (text == nullptr) return;
  auto store = [&](const void* bytes, uint16_t length) {
    memcpy(value_, bytes, length);
    element->value = value_;
    element->valueLen = length;
  };
  switch (type) {
    case IntfInt:
    case IntfLong: {
      int32_t v = static_cast<int32_t>(strtol(text, nullptr, 10));
      store(&v, 4);
      break;
    }
    case IntfUint:
    case IntfUlong: {
      uint32_t v = static_cast<uint32_t>(strtoul(text, nullptr, 10));
      store(&v, 4);
      break;
    }
    case IntfShort: {
      int16_t v = static_cast<int16_t>(strtol(text, nullptr, 10));
      store(&v, 2);
      break;
    }
    case IntfUshort: {
      uint16_t v = static_cast<uint16_t>(strtoul(text, nullptr, 10));
      store(&v, 2);
      break;
    }
    case IntfFloat: {
      float v = static_cast<float>(strtod(text, nullptr));
      store(&v, 4);
      break;
    }
    case IntfDouble: {
      double v = strtod(text, nullptr);
      store(&v, 8);
      break;
    }
    case IntfChar:
    case IntfString:
    case IntfUtf8:
      element->value = text;
      element->valueLen = static_cast<uint16_t>(strlen(text));
      break;
    default: break;
  }
}

// ---- predicate array --------------------------------------------------------------------------

Novem_PredicateArray::Novem_PredicateArray(int count, const void* entries) {
  RAS1_DECLARE("QGN");
  if (count < 0) count = 0;
  if (count > NOVEM_PRED_MAX) {
    RAS1_TRACE(RAS1_ERROR, "Only the first %d of %d thresholds are kept", NOVEM_PRED_MAX, count);
    count = NOVEM_PRED_MAX;
  }
  count_ = count;
  const auto* bytes = static_cast<const unsigned char*>(entries);
  for (int i = 0; i < count_ && bytes != nullptr; ++i) {
    const unsigned char* e = bytes + static_cast<size_t>(i) * NOVEM_PRED_ENTRY;
    memcpy(&entries_[i].oper, e, 2);
    memcpy(entries_[i].column, e + 2, 12);
    memcpy(entries_[i].value, e + 14, 64);
    entries_[i].column[11] = '\0';
    entries_[i].value[63] = '\0';
  }
  if (count_ > 0 && entries_[0].oper == 8) combining_ = 8;
}

int Novem_PredicateArray::CheckForException(vexo* request, char* row) {
  RAS1_DECLARE("QGN");
  if (count_ == 0) return 1;
  int needed = combining_ == 8 ? count_ - 1 : 1;
  int found = 0;
  for (int i = 0; i < count_ && found < needed; ++i) {
    const Novem_PredicateEntry& e = entries_[i];
    if (e.oper < 1 || e.oper > 6) continue;
    if (request->ColumnIsException(row, e.column, static_cast<_IntfOper>(e.oper), e.value)) {
      RAS1_TRACE(RAS1_DETAIL, "column %s is true", e.column);
      ++found;
    } else if (combining_ == 8) {
      return 0;
    }
  }
  return found >= needed ? 1 : 0;
}

void Novem_PredicateArray::fill(FLT1_FILTERINFO* info, const Novem_PredicateEntry& entry) {
  RAS1_DECLARE("QGN");
  memset(info, 0, sizeof(*info));
  info->version = 0;
  info->compareOperator = static_cast<int16_t>(entry.oper);
  info->columnName = entry.column;
  ColumnInfo column{};
  if (request_ != nullptr && request_->GetColumnInfoByName(&column, entry.column) == 0) {
    fillFilterInfo(info, column.type, entry.value);
  } else if (request_ != nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Column <%s> not found in novem <%s.%s>!", entry.column,
               request_->ApplicationName(), request_->TableName());
  } else {
    fillFilterInfo(info, IntfChar, entry.value);
  }
}

int Novem_PredicateArray::GetFilterInfo(FLT1_FILTERINFO** out) {
  if (combining_ == 8 && index_ == 0) index_ = 1;
  if (index_ >= count_) {
    index_ = 0;
    return 63;
  }
  fill(&info_, entries_[index_]);
  info_.logicalOperator = static_cast<uint16_t>(index_ + 1 < count_ ? combining_ : 0);
  ++index_;
  *out = &info_;
  return 0;
}

int Novem_PredicateArray::GetFilterInfoForColumn(const char* column, FLT1_FILTERINFO** out) {
  for (int i = combining_ == 8 ? 1 : 0; i < count_; ++i) {
    if (strcmp(entries_[i].column, column) == 0) {
      fill(&info_, entries_[i]);
      info_.logicalOperator = 0;
      *out = &info_;
      return 0;
    }
  }
  return 2;
}

void Novem_PredicateArray::GetFilterPlan(void** plan, unsigned short* planLength,
                                         unsigned short* literalLength) {
  *plan = entries_;
  *planLength = 0;
  *literalLength = static_cast<unsigned short>(count_);
}

namespace {

// Whether the trace must mask the thresholds compared with the column: its name is secret,
// or the request marks it so. Thresholds that arrived but are not yet bound to a request
// (hidden_unbound) cannot know the table's marks, so all of them are masked.
bool IsSecretColumn(vexo* request, const char* column, bool hidden_unbound) {
  if (request == nullptr && hidden_unbound) return true;
  if (qfn::IsSecretName(column)) return true;
  ColumnInfo info{};
  return request != nullptr && request->GetColumnInfoByName(&info, column) == 0 && info.secret;
}

}  // namespace

int Novem_PredicateArray::ModifyPredicate(vexo* request, const char* column, const void* value,
                                          short) {
  RAS1_DECLARE("QGN");
  for (int i = 0; i < count_; ++i) {
    if (strcmp(entries_[i].column, column) == 0) {
      // The new threshold of a secret column is as secret as the old one.
      const char* text = static_cast<const char*>(value);
      const std::string shown =
          IsSecretColumn(request != nullptr ? request : request_, column, hide_until_bound_)
              ? qfn::MaskSecret(text)
              : qfn::MaskSecretEntries(text, qfn::MaskSecret("x"));
      RAS1_TRACE(RAS1_DETAIL, "Replace %s threshold with %s", column, shown.c_str());
      qgn_copy(entries_[i].value, sizeof(entries_[i].value), static_cast<const char*>(value));
    }
  }
  return 0;
}

int Novem_PredicateArray::ConvertTextThres(vexo*, const char*, const char* text, int length,
                                           void** out, short* outLength) {
  if (length < 0) length = 0;
  char* copy = new char[static_cast<size_t>(length) + 1];
  memcpy(copy, text, strnlen(text, static_cast<size_t>(length)));
  copy[strnlen(text, static_cast<size_t>(length))] = '\0';
  *out = copy;
  *outLength = static_cast<short>(length);
  return 0;
}

void Novem_PredicateArray::PrintSelf() {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL, "\tPredicates <%d,%d>{\n", count_, combining_);
  for (int i = 0; i < count_; ++i) {
    // A value may be a take-action command with secret entries, or a secret as a whole.
    const std::string shown = IsSecretColumn(request_, entries_[i].column, hide_until_bound_)
                                  ? qfn::MaskSecret(entries_[i].value)
                                  : qfn::MaskSecretEntries(entries_[i].value, qfn::MaskSecret("x"));
    RAS1_TRACE(RAS1_DETAIL, "\t\t <%s,%d,%d,%s>\n", entries_[i].column, entries_[i].oper,
               static_cast<int>(strlen(entries_[i].value)), shown.c_str());
  }
}

// ---- filter predicate ----------------------------------------------------------------------------

Novem_PredicateFilter::Novem_PredicateFilter(unsigned short planLength,
                                             unsigned short literalLength, const void* data) {
  RAS1_DECLARE("QGN");
  const auto* bytes = static_cast<const unsigned char*>(data);
  int32_t status = data != nullptr
                       ? FLT1_CreateFilter(0, bytes, static_cast<int16_t>(planLength),
                                           bytes + planLength, static_cast<int16_t>(literalLength),
                                           &filter_)
                       : 1;
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to create filter object status = %d, filtering turned off.",
               status);
    return;
  }
  valid_ = 1;
  copy_ = new (std::nothrow) unsigned char[static_cast<size_t>(planLength) + literalLength];
  if (copy_ == nullptr) {
    RAS1_TRACE(RAS1_ERROR,
               "Can't allocate filterPlan buffer. GetFilterPlan will return zero lengths!");
    return;
  }
  memcpy(copy_, bytes, static_cast<size_t>(planLength) + literalLength);
  planLength_ = planLength;
  literalLength_ = literalLength;
}

Novem_PredicateFilter::~Novem_PredicateFilter() {
  if (valid_) FLT1_DestroyFilter(filter_);
  delete[] copy_;
}

int Novem_PredicateFilter::CheckForException(vexo*, char* row) {
  if (!valid_) return 1;
  return FLT1_FilterRecord(filter_, 0, row) == 0 ? 1 : 0;
}

int Novem_PredicateFilter::GetFilterInfo(FLT1_FILTERINFO** info) {
  if (!valid_) return 63;
  int32_t status = FLT1_GetFilter(filter_, info);
  if (status == 0 && *info != nullptr &&
      ((*info)->dataType == 452 || (*info)->dataType == 448) && (*info)->value != nullptr) {
    const char* value = static_cast<const char*>((*info)->value);
    uint16_t length = (*info)->valueLen;
    while (length > 0 && value[length - 1] == ' ') --length;
    (*info)->valueLen = length;
  }
  return status;
}

int Novem_PredicateFilter::GetFilterInfoForColumn(const char* column, FLT1_FILTERINFO** info) {
  ResetFilterIndex();
  for (int guard = 0; guard < 65536; ++guard) {
    int status = GetFilterInfo(info);
    if (status != 0) return status;
    if ((*info)->columnName != nullptr && strcmp((*info)->columnName, column) == 0) return 0;
  }
  return 63;
}

void Novem_PredicateFilter::ResetFilterIndex() {
  if (!valid_) return;
  FLT1_FILTERINFO* info = nullptr;
  for (int guard = 0; guard < 65536 && FLT1_GetFilter(filter_, &info) == 0; ++guard) {
  }
}

void Novem_PredicateFilter::GetFilterPlan(void** plan, unsigned short* planLength,
                                          unsigned short* literalLength) {
  *plan = copy_;
  *planLength = planLength_;
  *literalLength = literalLength_;
}

void Novem_PredicateFilter::DeleteFilterPlan() {
  delete[] copy_;
  copy_ = nullptr;
  planLength_ = 0;
  literalLength_ = 0;
}

int Novem_PredicateFilter::ModifyPredicate(vexo*, const char* column, const void* value,
                                           short length) {
  if (!valid_) return 1;
  return FLT1_ModifyPredicate(filter_, column, 0, value, length);
}

int Novem_PredicateFilter::ConvertTextThres(vexo* request, const char* column, const char* text,
                                            int length, void** out, short* outLength) {
  ColumnInfo info{};
  if (request == nullptr || request->GetColumnInfoByName(&info, column) != 0) return 4;
  std::string owned(text, strnlen(text, length > 0 ? static_cast<size_t>(length) : 0));
  FLT1_FILTERINFO element{};
  fillFilterInfo(&element, info.type, owned.c_str());
  char* copy = new char[element.valueLen + 1u];
  if (element.valueLen > 0) memcpy(copy, element.value, element.valueLen);
  copy[element.valueLen] = '\0';
  *out = copy;
  *outLength = static_cast<short>(element.valueLen);
  return 0;
}

namespace {

// Fixed-length character values, with or without the engine's nullable bit.
bool IsFixedCharacter(int32_t type) { return type == 452 || type == 453; }

}  // namespace

void Novem_PredicateFilter::BindRequest(vexo* request) {
  if (request == request_) return;  // its columns are marked already
  request_ = request;
  if (!valid_ || request == nullptr) return;
  for (int i = 0; i < request->NumColumns(); ++i) {
    ColumnInfo column{};
    if (request->GetColumnInfo(&column, i) == 0 && column.secret && column.name != nullptr)
      FLT1_MarkSecretColumn(filter_, column.name);
  }
  FLT1_HideAllThresholds(filter_, 0);  // the marks stand now
}

void Novem_PredicateFilter::HideValuesUntilBound() {
  Novem_Predicate::HideValuesUntilBound();
  if (valid_) FLT1_HideAllThresholds(filter_, 1);
}

void Novem_PredicateFilter::PrintSelf() {
  RAS1_DECLARE("QGN");
  if (!valid_) {
    RAS1_TRACE(RAS1_DETAIL, "\t\tFilter Object is invalid!\n");
    return;
  }
  if ((RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) == 0) return;
  RAS1_Printf(&RAS1__EPB_, __LINE__, "\tPredicates {\n");
  ResetFilterIndex();
  FLT1_FILTERINFO* info = nullptr;
  for (int guard = 0; guard < 4096 && FLT1_GetFilter(filter_, &info) == 0; ++guard) {
    const char* column = info->columnName != nullptr ? info->columnName : "";
    if (info->value != nullptr && IsSecretColumn(request_, column, hide_until_bound_)) {
      const std::string mask =
          qfn::MaskSecret(std::string_view(static_cast<const char*>(info->value), info->valueLen));
      RAS1_Printf(&RAS1__EPB_, __LINE__, "\t\t <%s,%d,%p<%d>%s,%d>\n", column,
                  info->compareOperator, info->value, info->valueLen, mask.c_str(),
                  info->logicalOperator);
      continue;
    }
    // A text value may be a command or a context with secret entries: those are masked,
    // in the line and in the dump.
    const bool text = IsFixedCharacter(info->dataType) && info->value != nullptr;
    const std::string_view value =
        text ? std::string_view(static_cast<const char*>(info->value), info->valueLen) : "";
    const std::string masked = text ? qfn::MaskSecretEntries(value, qfn::MaskSecret("x")) : "";
    if (text)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "\t\t <%s,%d,%p<%d>%.*s,%d>\n", column,
                  info->compareOperator, info->value, info->valueLen,
                  static_cast<int>(masked.size()), masked.data(), info->logicalOperator);
    else
      RAS1_Printf(&RAS1__EPB_, __LINE__, "\t\t <%s,%d,%p<%d>,%d>\n", column,
                  info->compareOperator, info->value, info->valueLen, info->logicalOperator);
    // Numeric and variable-length values are only readable as bytes, so every value is
    // dumped, whatever its type.
    if (text && masked != value)
      RAS1_Dump(&RAS1__EPB_, __LINE__, masked.data(), masked.size(), nullptr);
    else if (info->value != nullptr && info->valueLen > 0)
      RAS1_Dump(&RAS1__EPB_, __LINE__, info->value, info->valueLen, nullptr);
  }
}

int Novem_PredicateFilter::BeginSample(int flag) {
  RAS1_DECLARE("QGN");
  if (!valid_) {
    RAS1_TRACE(RAS1_DETAIL, "Filter object not available. BeginSample ignored\n");
    return 1;
  }
  int32_t status = FLT1_BeginSample(filter_, static_cast<uint32_t>(flag));
  if (status != 0) RAS1_TRACE(RAS1_ERROR, "Error code <%u> returned from FLT1_BeginSample\n", status);
  return status;
}

int Novem_PredicateFilter::EndSample(vexo* request) {
  RAS1_DECLARE("QGN");
  if (!valid_) {
    RAS1_TRACE(RAS1_DETAIL, "Filter object not available. EndSample ignored\n");
    return 1;
  }
  uint32_t flags = 0;
  int32_t status = FLT1_EndSample(filter_, &flags);
  RAS1_TRACE(RAS1_DETAIL, "Flag value returned from FLT1_EndSample is <%X>\n", flags);
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "Error code <%u> returned from FLT1_EndSample\n", status);
    return status;
  }
  if (flags & 0x8000) TakeSamplePostProcess(request, 0x8000);
  return 0;
}

int Novem_PredicateFilter::RetrieveRecord(void* buffer, int32_t* size) {
  RAS1_DECLARE("QGN");
  if (!valid_) return 0x40;
  int32_t status = FLT1_RetrieveRecord(filter_, buffer, size);
  if (status != 0 && status != 0x202)
    RAS1_TRACE(RAS1_ERROR, "Error code <%u> returned from FLT1_RetrieveRecord\n", status);
  return status;
}

void Novem_PredicateFilter::TakeSamplePostProcess(vexo* request, uint32_t) {
  RAS1_DECLARE("QGN");
  const uint32_t size = request->DataSize();
  std::vector<char> row(size, ' ');
  bool failed = size == 0;
  for (int i = 0; !failed && i < request->NumColumns(); ++i) {
    ColumnInfo column{};
    if (request->GetColumnInfo(&column, i) != 0) continue;
    if (column.offset < 0 || column.length < 0 ||
        static_cast<uint32_t>(column.offset) + static_cast<uint32_t>(column.length) > size)
      continue;
    char fillByte = ' ';
    if ((column.type >= IntfInt && column.type <= IntfDouble) || column.type == IntfByte)
      fillByte = '\0';
    else if (column.type != IntfChar && column.type != IntfString && column.type != IntfUtf8)
      RAS1_TRACE(RAS1_ERROR, "unknown type %d for column %s.%s!", column.type,
                 request->TableName(), column.name);
    memset(row.data() + column.offset, fillByte, static_cast<size_t>(column.length));
  }
  ColumnInfo origin{};
  if (!failed && request->GetColumnInfoByName(&origin, "ORIGINNODE") != 0) {
    RAS1_TRACE(RAS1_ERROR, "ORIGINNODE column info not found. Can not generate missing row!\n");
    failed = true;
  }
  if (failed) {
    RAS1_TRACE(RAS1_ERROR, "Unable to post-process, request %s <%u,%u> for %s.%s.",
               request->SituationName(), request->ProxyRequest(), request->Handle(),
               request->ApplicationName(), request->TableName());
    return;
  }
  request->ClearCount();
  std::vector<char> record(size);
  for (int n = 0;; ++n) {
    int32_t length = static_cast<int32_t>(size);
    memcpy(record.data(), row.data(), size);
    if (RetrieveRecord(record.data(), &length) != 0) break;
    qgn_field(record.data() + origin.offset, static_cast<size_t>(origin.length),
              Novem_GetOriginnode());
    RAS1_TRACE(RAS1_DETAIL, "Inserting missing task row number %d\n", n);
    if (request->InsertRow(record.data()) != 0) break;
  }
}
