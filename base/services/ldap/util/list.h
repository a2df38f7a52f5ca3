// The client's generic doubly linked list of nodes carrying one data word.
#pragma once

namespace qbscore {

struct LdapListNode {
  void* reserved;  // not used by the list
  LdapListNode* next;
  LdapListNode* prev;
  void* data;
};

struct LdapList {
  LdapListNode* last;
  LdapListNode* first;
  void* extra;  // cleared when the list is emptied
};

using LdapListPredicate = int (*)(const LdapListNode* node, const void* key);

// 0 with the first matching node, 1 when none matches (also for an empty or missing list).
int ldap_list_find(LdapListPredicate match, const LdapList* list, const void* key, LdapListNode** node);
void ldap_list_append(LdapList* list, LdapListNode* node);
int ldap_list_add_value(LdapList* list, void* value);
// A matching node takes the new node's data (the old data freed when asked); else the node is appended.
int ldap_list_put(LdapListPredicate match, LdapList* list, int free_old, const void* key, LdapListNode* node);
int ldap_list_count(const LdapList* list);
// Frees every node (not the data) and clears the head.
void ldap_list_free(LdapList* list);

}  // namespace qbscore
