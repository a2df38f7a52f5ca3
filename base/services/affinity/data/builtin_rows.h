// The rows of the built-in affinity tables, as the .inc files beside this header write
// them; the affinity service and the command-line core both read them.
#pragma once

struct BuiltinMapRow {
  const char* name;      // symbolic affinity name; empty ends the table
  const char* affinity;  // 43 characters
  int text_id;
  int group;
};
struct BuiltinProductRow {
  const char* affinity;  // empty ends the table
  const char* code;      // three letters: "Q" and the two-letter product code
};
struct BuiltinTextRow {
  const char* key;  // null ends the table
  int text_id;
  int kind;  // 0: texts of managed-system lists and of all managed systems; 1 to 3: products
  const char* text;
};
