#include "util/list.h"

#include <cstdlib>

#include "qbscore/ldap.h"

namespace qbscore {

int ldap_list_find(LdapListPredicate match, const LdapList* list, const void* key, LdapListNode** node) {
  if (node) *node = nullptr;
  if (list == nullptr || match == nullptr) return 1;
  for (LdapListNode* n = list->first; n; n = n->next) {
    if (match(n, key)) {
      if (node) *node = n;
      return 0;
    }
  }
  return 1;
}

void ldap_list_append(LdapList* list, LdapListNode* node) {
  if (list == nullptr || node == nullptr) return;
  node->next = nullptr;
  node->prev = list->last;
  if (list->last) list->last->next = node; else list->first = node;
  list->last = node;
}

int ldap_list_add_value(LdapList* list, void* value) {
  if (list == nullptr) return 0;
  auto* node = static_cast<LdapListNode*>(calloc(1, sizeof(LdapListNode)));
  if (node == nullptr) return LDAP_NO_MEMORY;
  node->data = value;
  ldap_list_append(list, node);
  return 0;
}

int ldap_list_put(LdapListPredicate match, LdapList* list, int free_old, const void* key, LdapListNode* node) {
  if (list == nullptr || node == nullptr) return 0;
  LdapListNode* found = nullptr;
  if (ldap_list_find(match, list, key, &found) == 0) {
    if (free_old) free(found->data);
    found->data = node->data;
    return 0;
  }
  ldap_list_append(list, node);
  return 0;
}

int ldap_list_count(const LdapList* list) {
  int n = 0;
  for (LdapListNode* p = list ? list->first : nullptr; p; p = p->next) ++n;
  return n;
}

void ldap_list_free(LdapList* list) {
  if (list == nullptr) return;
  for (LdapListNode* n = list->first; n;) {
    LdapListNode* next = n->next;
    free(n);
    n = next;
  }
  list->first = list->last = nullptr;
  list->extra = nullptr;
}

}  // namespace qbscore
