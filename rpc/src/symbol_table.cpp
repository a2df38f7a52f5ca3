// Symbol tables as 2-3 trees: every node holds one or two symbols and, inside
// the tree, one child more than symbols; all leaves lie at the same depth.
#include "symbol_table.h"

#include <cstring>

#include "qrp/qrp.h"

namespace qrp {

namespace {

struct Symbol {
  SymKey key;
  SymData data;
};

}  // namespace

struct SymNode {
  int count;  // 1 or 2
  Symbol symbols[2];
  SymNode* child[3];  // all null in a leaf
};

namespace {

bool IsLeaf(const SymNode* n) { return n->child[0] == nullptr; }

// Storage comes from rpc__malloc, which raises the runtime's storage fault.
void* Copy(const void* bytes, uint32_t length) {
  void* p = rpc__malloc(length ? length : 1);
  if (length) memcpy(p, bytes, length);
  return p;
}

SymNode* NewNode() {
  auto* n = static_cast<SymNode*>(rpc__malloc(sizeof(SymNode)));
  memset(n, 0, sizeof *n);
  return n;
}

// Inserts into the subtree of n. When n splits, the middle symbol goes up
// through *up and the new right sibling through *right. Returns false on a
// duplicate key.
bool InsertAt(SymNode* n, const Symbol& s, bool* split, Symbol* up, SymNode** right) {
  *split = false;
  int position = 0;
  while (position < n->count) {
    int c = SymCompare(s.key, n->symbols[position].key);
    if (c == 0) return false;
    if (c < 0) break;
    ++position;
  }
  Symbol carried = s;
  SymNode* carried_right = nullptr;
  if (!IsLeaf(n)) {
    bool child_split = false;
    if (!InsertAt(n->child[position], s, &child_split, &carried, &carried_right)) return false;
    if (!child_split) return true;
  }
  // Place `carried` (with its right subtree) at `position`.
  if (n->count == 1) {
    if (position == 0) {
      n->symbols[1] = n->symbols[0];
      n->child[2] = n->child[1];
      n->symbols[0] = carried;
      n->child[1] = carried_right;
    } else {
      n->symbols[1] = carried;
      n->child[2] = carried_right;
    }
    n->count = 2;
    return true;
  }
  // A full node: three symbols and four children in order, split around the
  // middle one.
  Symbol all[3];
  SymNode* kids[4];
  int k = 0, c = 0;
  kids[c++] = n->child[0];
  for (int i = 0; i < 2; ++i) {
    if (i == position) {
      all[k++] = carried;
      kids[c++] = carried_right;
    }
    all[k++] = n->symbols[i];
    kids[c++] = n->child[i + 1];
  }
  if (position == 2) {
    all[k++] = carried;
    kids[c++] = carried_right;
  }
  SymNode* sibling = NewNode();
  n->count = 1;
  n->symbols[0] = all[0];
  n->child[0] = kids[0];
  n->child[1] = kids[1];
  n->child[2] = nullptr;
  sibling->count = 1;
  sibling->symbols[0] = all[2];
  sibling->child[0] = kids[2];
  sibling->child[1] = kids[3];
  *split = true;
  *up = all[1];
  *right = sibling;
  return true;
}

void FreeNode(SymNode* n) {
  if (n == nullptr) return;
  for (int i = 0; i <= n->count; ++i) FreeNode(n->child[i]);
  for (int i = 0; i < n->count; ++i) {
    rpc__free(const_cast<void*>(n->symbols[i].key.bytes));
    rpc__free(const_cast<void*>(n->symbols[i].data.value));
  }
  rpc__free(n);
}

int Depth(const SymNode* n) {
  if (IsLeaf(n)) return 0;
  int first = Depth(n->child[0]);
  for (int i = 1; i <= n->count; ++i)
    if (first < 0 || Depth(n->child[i]) != first) return -1;
  return first < 0 ? -1 : first + 1;
}

}  // namespace

int SymCompare(const SymKey& a, const SymKey& b) {
  uint32_t common = a.length < b.length ? a.length : b.length;
  if (common != 0) {
    int c = memcmp(a.bytes, b.bytes, common);
    if (c != 0) return c;
  }
  if (a.length == b.length) return 0;
  return a.length < b.length ? -1 : 1;
}

bool SymInsert(SymTable* table, const SymKey& key, const SymData& data) {
  if (QRPM0_SymFetchData(table, &key) != nullptr) return false;
  Symbol s{{Copy(key.bytes, key.length), key.length}, {Copy(data.value, data.length), data.length}};
  if (table->root == nullptr) {
    SymNode* root = NewNode();
    root->count = 1;
    root->symbols[0] = s;
    table->root = root;
    table->size = 1;
    return true;
  }
  bool split = false;
  Symbol up;
  SymNode* right = nullptr;
  InsertAt(table->root, s, &split, &up, &right);
  if (split) {
    SymNode* root = NewNode();
    root->count = 1;
    root->symbols[0] = up;
    root->child[0] = table->root;
    root->child[1] = right;
    table->root = root;
  }
  ++table->size;
  return true;
}

void SymClear(SymTable* table) {
  FreeNode(table->root);
  table->root = nullptr;
  table->size = 0;
}

int SymLeafDepth(const SymTable* table) { return table->root ? Depth(table->root) : 0; }

}  // namespace qrp

extern "C" const qrp::SymData* QRPM0_SymFetchData(const qrp::SymTable* table,
                                                  const qrp::SymKey* key) {
  using namespace qrp;
  if (table == nullptr || key == nullptr) return nullptr;
  const SymNode* n = table->root;
  while (n != nullptr) {
    int i = 0;
    for (; i < n->count; ++i) {
      int c = SymCompare(*key, n->symbols[i].key);
      if (c == 0) return &n->symbols[i].data;
      if (c < 0) break;
    }
    n = n->child[i];
  }
  return nullptr;
}
