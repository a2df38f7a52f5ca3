#include "gnxhost_runtime/string_hashtable.h"

#include <cstdlib>
#include <cstring>

namespace gnxhost {

namespace {
constexpr int32_t kMinBuckets = 32;
int32_t thresholdFor(size_t buckets) { return static_cast<int32_t>(buckets * 3 / 4); }
}  // namespace

StringHashtable::StringHashtable() : StringHashtable(64) {}

StringHashtable::StringHashtable(int32_t requested) {
  int32_t buckets = kMinBuckets;
  while (buckets < requested && buckets < (1 << 30)) buckets *= 2;
  buckets_.resize(static_cast<size_t>(buckets));
  threshold_ = thresholdFor(buckets_.size());
}

StringHashtable::~StringHashtable() { removeAll(); }

uint32_t StringHashtable::hash(const char* key) { return hashFrom(5381, key); }

uint32_t StringHashtable::hashFrom(uint32_t h, const char* text) {
  for (const char* p = text; *p; ++p)
    h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  return h;
}

uint32_t StringHashtable::hash(std::string_view key) {
  uint32_t h = 5381;
  for (char c : key)
    h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  return h;
}

StringHashtable::Entry* StringHashtable::find(const char* key) const {
  if (!key) return nullptr;
  uint32_t h = hash(key);
  for (Entry* e = buckets_[h & (buckets_.size() - 1)].get(); e; e = e->next.get())
    if (e->hash == h && std::strcmp(e->key, key) == 0) return e;
  return nullptr;
}

void* StringHashtable::getJoined(uint32_t h, std::string_view first, const char* second) const {
  for (Entry* e = buckets_[h & (buckets_.size() - 1)].get(); e; e = e->next.get())
    if (e->hash == h && std::strncmp(e->key, first.data(), first.size()) == 0 &&
        std::strcmp(e->key + first.size(), second) == 0)
      return e->value;
  return nullptr;
}

bool StringHashtable::put(const char* key, void* value) {
  if (!key) return false;
  if (Entry* e = find(key)) {
    e->value = value;
    return true;
  }
  uint32_t h = hash(key);
  auto& head = buckets_[h & (buckets_.size() - 1)];
  auto entry = std::make_unique<Entry>();
  entry->hash = h;
  entry->key = key;
  entry->value = value;
  entry->next = std::move(head);
  head = std::move(entry);
  ++count_;
  if (count_ > threshold_) grow();
  return false;
}

void StringHashtable::grow() {
  std::vector<std::unique_ptr<Entry>> old = std::move(buckets_);
  buckets_ = std::vector<std::unique_ptr<Entry>>(old.size() * 2);
  threshold_ = thresholdFor(buckets_.size());
  for (auto& head : old) {
    while (head) {
      std::unique_ptr<Entry> e = std::move(head);
      head = std::move(e->next);
      auto& target = buckets_[e->hash & (buckets_.size() - 1)];
      e->next = std::move(target);
      target = std::move(e);
    }
  }
}

void* StringHashtable::get(const char* key) const {
  Entry* e = find(key);
  return e ? e->value : nullptr;
}

bool StringHashtable::containsKey(const char* key) const { return find(key) != nullptr; }

void* StringHashtable::remove(const char* key, const char** out_key) {
  if (out_key) *out_key = nullptr;
  if (!key) return nullptr;
  uint32_t h = hash(key);
  std::unique_ptr<Entry>* link = &buckets_[h & (buckets_.size() - 1)];
  while (*link) {
    Entry* e = link->get();
    if (e->hash == h && std::strcmp(e->key, key) == 0) {
      void* value = e->value;
      if (out_key) *out_key = e->key;
      std::unique_ptr<Entry> removed = std::move(*link);
      *link = std::move(removed->next);
      if (count_ > 0) --count_;
      return value;
    }
    link = &e->next;
  }
  return nullptr;
}

void StringHashtable::forEach(ForEachCallback callback, void* user_data) const {
  for (const auto& head : buckets_)
    for (Entry* e = head.get(); e; e = e->next.get()) callback(e->key, e->value, user_data);
}

void StringHashtable::clearChain(std::unique_ptr<Entry>& head) {
  // Unlinked one by one, so that a long chain does not recurse.
  while (head) head = std::move(head->next);
}

void StringHashtable::removeAll() {
  for (auto& head : buckets_) clearChain(head);
  count_ = 0;
}

StringHashtableIterator StringHashtable::elements() const { return StringHashtableIterator(this); }

void StringHashtable::freeKeyAndValue(const char* key, void* value, void*) {
  std::free(const_cast<char*>(key));
  std::free(value);
}

bool StringHashtableIterator::hasMoreElements() const {
  int32_t buckets = table_->bucketCount();
  if (bucket_ >= buckets) return false;
  if (current_ && current_->next) return true;
  for (int32_t i = bucket_ + 1; i < buckets; ++i)
    if (table_->buckets_[static_cast<size_t>(i)]) return true;
  return false;
}

void StringHashtableIterator::setToNext() {
  int32_t buckets = table_->bucketCount();
  if (bucket_ >= buckets) return;
  if (current_) {
    current_ = current_->next.get();
    if (current_) return;
  }
  while (++bucket_ < buckets) {
    current_ = table_->buckets_[static_cast<size_t>(bucket_)].get();
    if (current_) return;
  }
  current_ = nullptr;
}

const char* StringHashtableIterator::getKey() const { return current_ ? current_->key : nullptr; }
void* StringHashtableIterator::getValue() const { return current_ ? current_->value : nullptr; }

}  // namespace gnxhost
