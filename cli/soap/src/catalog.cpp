/*
 * Keeps tables of columns in a tree keyed by table name and finds them by full, unqualified or
 * object name. One shared mutex in the catalog guards both the tree and the columns of the tables
 * in it; a table reaches it through catalog_, and a table outside a catalog works without a lock.
 * Lookups hand out plain pointers that outlive the lock, so these hold only until the table or
 * column is removed.
 */
#include "qsoap/catalog.h"

#include <cstring>
#include <mutex>

#include "qfn/ras1.h"
#include "qfn/thb1.h"
#include "qsoapstrings/string_routines.h"

namespace {

constexpr size_t kEnumText = 79;

int CompareKeys(const void* a, const void* b) {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}
// The key is the table's own name string, so the name must not change while the table is in the
// tree.
const void* KeyOf(const void* entry) { return static_cast<const WSQL_Table*>(entry)->getName(); }
void DeleteTable(void* entry) { delete static_cast<WSQL_Table*>(entry); }

std::string Cut(const char* text, size_t most) {
  return text == nullptr ? std::string() : std::string(text, strnlen(text, most));
}

// Null matches nothing, not even another null, so a column without an attribute is not found by a
// null one.
bool SameText(const char* a, const char* b) {
  return a != nullptr && b != nullptr && WSQL_stricmp(a, b) == 0;
}

}  // namespace

// Takes one half only: when both have text, vale wins and vali is ignored. addVale or addVali
// supplies the other half later.
WSQL_Enum::WSQL_Enum(const char* vale, const char* vali) {
  RAS1_DECLARE("QOP");
  if (vale != nullptr && *vale != '\0')
    vale_ = Cut(vale, kEnumText);
  else if (vali != nullptr && *vali != '\0')
    vali_ = Cut(vali, kEnumText);
  else
    RAS1_TRACE(RAS1_ERROR, "Error: null or empty parms passed to constructor");
}

void WSQL_Enum::addVale(const char* vale) { vale_ = Cut(vale, kEnumText); }
void WSQL_Enum::addVali(const char* vali) { vali_ = Cut(vali, kEnumText); }

WSQL_Column::WSQL_Column(const char* name, const char* attribute) : name_(Cut(name, 11)) {
  if (attribute != nullptr) attribute_ = std::make_unique<std::string>(attribute);
}

WSQL_Column::WSQL_Column(const WSQL_Column& other)
    : name_(other.name_), type_(other.type_), scale_(other.scale_) {
  if (other.attribute_) attribute_ = std::make_unique<std::string>(*other.attribute_);
  if (other.enumeration_) enumeration_ = std::make_unique<WSQL_EnumList>(*other.enumeration_);
}

// With a pair of vali "1" and vale "Yes", "1" gives "Yes", while "2" comes back as the caller's
// own pointer. Case does not count, and the first match wins.
const char* WSQL_Column::GetEnumeration(const char* value) const {
  if (enumeration_ == nullptr || value == nullptr) return value;
  for (const WSQL_Enum& pair : *enumeration_)
    if (WSQL_stricmp(pair.getVali().c_str(), value) == 0) return pair.getVale().c_str();
  return value;
}

void WSQL_Column::Dump() const {
  RAS1_DECLARE("QOP");
  RAS1_TRACE(RAS1_DETAIL, "--> %s[%s]", name_.c_str(), attribute_ ? attribute_->c_str() : "");
}

WSQL_Table::WSQL_Table(const char* name, const char* objectName, const char* fileName)
    : name_(Cut(name, 21)), fileName_(Cut(fileName, 259)) {
  objectName_ = objectName != nullptr && *objectName != '\0' ? Cut(objectName, 79) : name_;
}

WSQL_Table::WSQL_Table(const WSQL_Table& other)
    : name_(other.name_),
      objectName_(other.objectName_),
      fileName_(other.fileName_),
      dynamic_(other.dynamic_) {
  // Holds nothing until a lock is moved in, so a table outside a catalog is copied without one.
  // catalog_ itself is not copied: the copy does not belong to the source's catalog.
  std::shared_lock<std::shared_mutex> hold;
  if (std::shared_mutex* shared = other.lock()) hold = std::shared_lock(*shared);
  for (const auto& column : other.columns_)
    columns_.push_back(std::make_unique<WSQL_Column>(*column));
}

std::shared_mutex* WSQL_Table::lock() const {
  return catalog_ != nullptr ? &catalog_->lock_ : nullptr;
}

const char* WSQL_Table::getUnqualifiedName() const {
  const char* point = std::strchr(name_.c_str(), '.');
  return point != nullptr ? point + 1 : name_.c_str();
}

void WSQL_Table::addColumn(std::unique_ptr<WSQL_Column> column) {
  std::unique_lock<std::shared_mutex> hold;
  if (std::shared_mutex* shared = lock()) hold = std::unique_lock(*shared);
  // The vector may move its storage here, but each column stays put behind its unique_ptr, so
  // pointers given out earlier remain good.
  columns_.push_back(std::move(column));
}

// Compares addresses, not names. Erasing destroys the column, so the caller's pointer is dead
// after a true result.
bool WSQL_Table::removeColumn(const WSQL_Column* column) {
  std::unique_lock<std::shared_mutex> hold;
  if (std::shared_mutex* shared = lock()) hold = std::unique_lock(*shared);
  for (auto it = columns_.begin(); it != columns_.end(); ++it)
    if (it->get() == column) {
      columns_.erase(it);
      return true;
    }
  return false;
}

size_t WSQL_Table::columnCount() const {
  std::shared_lock<std::shared_mutex> hold;
  if (std::shared_mutex* shared = lock()) hold = std::shared_lock(*shared);
  return columns_.size();
}

// The count may have changed since columnCount released the lock; an index past the end gives
// null, which a loop over the columns has to check for.
const WSQL_Column* WSQL_Table::columnAt(size_t index) const {
  std::shared_lock<std::shared_mutex> hold;
  if (std::shared_mutex* shared = lock()) hold = std::shared_lock(*shared);
  return index < columns_.size() ? columns_[index].get() : nullptr;
}

const WSQL_Column* WSQL_Table::findColumn(const char* name) const {
  std::shared_lock<std::shared_mutex> hold;
  if (std::shared_mutex* shared = lock()) hold = std::shared_lock(*shared);
  for (const auto& column : columns_)
    if (SameText(column->getName(), name)) return column.get();
  return nullptr;
}

const WSQL_Column* WSQL_Table::findColumnByAttribute(const char* attribute) const {
  std::shared_lock<std::shared_mutex> hold;
  if (std::shared_mutex* shared = lock()) hold = std::shared_lock(*shared);
  for (const auto& column : columns_)
    if (SameText(column->getAttributeName(), attribute)) return column.get();
  return nullptr;
}

void WSQL_Table::Dump(int withColumns) const {
  RAS1_DECLARE("QOP");
  RAS1_TRACE(RAS1_DETAIL, "Table: %s[%s]", name_.c_str(), objectName_.c_str());
  if (withColumns == 0) return;
  std::shared_lock<std::shared_mutex> hold;
  if (std::shared_mutex* shared = lock()) hold = std::shared_lock(*shared);
  for (const auto& column : columns_) column->Dump();
}

WSQL_Catalog::WSQL_Catalog() {
  RAS1_DECLARE("QOP");
  // On failure tree_ is null and the methods test for it: lookups find nothing, while AddTable and
  // RemoveTable return THB1_STATUS_BADARG.
  if (int status = THB1_Create(&tree_, &CompareKeys, &KeyOf, &DeleteTable); status != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to create tree stc=%d", status);
    tree_ = nullptr;
  }
}

WSQL_Catalog::~WSQL_Catalog() {
  if (tree_ != nullptr) THB1_Destroy(tree_);
}

// match runs under the shared lock, so it must not call a table method that takes the same lock,
// such as columnCount.
template <typename Match>
WSQL_Table* WSQL_Catalog::FirstTable(Match match) const {
  if (tree_ == nullptr) return nullptr;
  std::shared_lock<std::shared_mutex> hold(lock_);
  THB1_Cursor cursor{};
  THB1_Reset(tree_, &cursor);
  void* entry = nullptr;
  while (THB1_Next(&cursor, &entry) == 0) {
    auto* table = static_cast<WSQL_Table*>(entry);
    if (match(*table)) return table;
  }
  return nullptr;
}

WSQL_Table* WSQL_Catalog::GetTable(const char* name) const {
  if (tree_ == nullptr || name == nullptr) return nullptr;
  std::shared_lock<std::shared_mutex> hold(lock_);
  void* entry = nullptr;
  return THB1_Find(tree_, nullptr, name, &entry) == 0 ? static_cast<WSQL_Table*>(entry) : nullptr;
}

// Case counts here, unlike in GetTableByObject. With "A.T1" and "B.T1" both present, "T1" gives
// the one the tree lists first.
WSQL_Table* WSQL_Catalog::GetUnqualifiedTable(const char* name) const {
  if (name == nullptr) return nullptr;
  return FirstTable(
      [name](const WSQL_Table& t) { return std::strcmp(t.getUnqualifiedName(), name) == 0; });
}

WSQL_Table* WSQL_Catalog::GetTableByObject(const char* name) const {
  return FirstTable([name](const WSQL_Table& t) { return SameText(t.getObjectName(), name); });
}

int WSQL_Catalog::AddTable(std::unique_ptr<WSQL_Table> table) {
  if (tree_ == nullptr || table == nullptr) return THB1_STATUS_BADARG;
  std::unique_lock<std::shared_mutex> hold(lock_);
  // Set before the insert, so that the table is not reachable in the tree without its lock.
  table->catalog_ = this;
  const int status = THB1_Insert(tree_, nullptr, table.get(), 0);
  if (status != 0) {
    table->catalog_ = nullptr;
    return status;
  }
  // The tree owns the table only from here; after a failed insert the unique_ptr still deletes it
  // on return.
  table.release();
  return 0;
}

int WSQL_Catalog::RemoveTable(const char* name) {
  if (tree_ == nullptr || name == nullptr) return THB1_STATUS_BADARG;
  std::unique_lock<std::shared_mutex> hold(lock_);
  return THB1_Delete(tree_, name);
}

int WSQL_Catalog::RemoveAttributeFile(const char* fileName) {
  int status = 0;
  // Goes through a copy of the names because RemoveTable needs the lock exclusively and could not
  // get it inside a walk that holds it shared. Another thread may remove a table in between, hence
  // the null test.
  for (const std::string& name : TableNames()) {
    const WSQL_Table* table = GetTable(name.c_str());
    if (table != nullptr && SameText(table->getFileName(), fileName))
      status = RemoveTable(name.c_str());
  }
  return status;
}

std::vector<std::string> WSQL_Catalog::TableNames() const {
  std::vector<std::string> names;
  // The match never succeeds, which makes FirstTable visit every table; without a tree the list
  // stays empty.
  FirstTable([&names](const WSQL_Table& t) {
    names.emplace_back(t.getName());
    return false;
  });
  return names;
}

void WSQL_Catalog::Dump(int withColumns) const {
  // Each table takes the lock itself: a shared lock is not taken twice by one thread.
  for (const std::string& name : TableNames())
    if (const WSQL_Table* table = GetTable(name.c_str())) table->Dump(withColumns);
}
