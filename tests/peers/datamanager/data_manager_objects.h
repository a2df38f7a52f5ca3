// The objects of the data-manager stand-in, laid out here on their own so that a layout
// mistake of the request base is not repeated on this side.
#pragma once

#include <sqlite3.h>

#include <cstdint>

struct SQL1_BufferDescriptor;
struct SQL1_VariableSet;
struct SQL1_AttributeList;

namespace datamanager {

// A big-endian EBCDIC server's data-representation word: integers high byte first,
// characters in EBCDIC, IEEE floating point.
constexpr uint32_t kBigEndianEbcdic = 0x00000010;

using Entry = void (*)();

// The common object header as the requester's objects lay it out.
struct ObjectHeader {
  char eyeCatcher[4];
  int16_t number;
  uint16_t version;
  const void* vector;
  void* owner;
  uint32_t reserved;
  unsigned char* statusArea;
};

// A path of this data manager: the header, the two links the interface registry keeps,
// then its own state.
struct Path {
  ObjectHeader header;
  Path* previous;
  Path* next;
  sqlite3* database;
  void* interface;
  uint32_t interfaceWord;
  // The server's data representation as the requester side learnt it when the path was
  // made; what arrives from the server is converted from it.
  uint32_t partnerRepresentation;
};

// An object handle: number, version, object.
struct Handle {
  int16_t number;
  uint16_t version;
  void* object;
};

struct Vector {
  uint32_t count;
  const Entry* entries;
};
struct VectorDescriptor {
  uint32_t version;
  const Vector* vector;
};

using PathObject = Path;

// Path entry 4: the request and one rowset per statement.
int32_t CreateRequestAtServer(uint32_t handleWord, PathObject* path, Handle* made, uint32_t count,
                              Handle* rowsets, uint32_t option, uint32_t interval,
                              unsigned char* notification, uint32_t extra,
                              SQL1_BufferDescriptor* first, SQL1_VariableSet* set,
                              SQL1_BufferDescriptor* rest, SQL1_AttributeList* list,
                              uint32_t* output);

}  // namespace datamanager
