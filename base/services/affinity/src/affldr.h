// Affinity definition loader: reads the definition members of the library
// named by ATTRLIB and hands each complete definition to the manager.
#pragma once
#include <cstdint>

#include "affblk.h"
#include "qbscore/hdc1.h"

struct affmgr_t;
struct qbs_member_file_t;

struct affldr_file_record_t {
  char name[257];  // key in the stamps dictionary
  char stamp[17];
};

struct affldr_t {
  HDC1_dict_t stamps;
  qbs_member_file_t* member;
  char file_name[257];
  char file_stamp[17];
  affblk_t pending;
  affmgr_t* manager;
};

void affldr_init(affldr_t* loader, affmgr_t* manager);
void affldr_destroy(affldr_t* loader);
uint32_t affldr_load(affldr_t* loader);
uint32_t affldr_process_file(affldr_t* loader);
int affldr_check_timestamp(affldr_t* loader, const char* line);
uint32_t affldr_process_entry(affldr_t* loader);
int get_key_value(char* line, char** key, char** value);
void trim_file_name(const char* member, char* out);
void affldr_init_stamp_record(affldr_file_record_t* record);
