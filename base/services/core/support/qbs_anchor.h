// Process-wide named blocks ("anchors") of the basic services: created
// zero-filled on first request and found again by name by every later caller.
#pragma once
#include <cstddef>

namespace qbs {

enum AnchorStatus : unsigned {
  kAnchorExisted = 0,
  kAnchorNotFound = 5,
  kAnchorCreated = 10,
};

// Locates the anchor of that name or creates it with the given size.
unsigned anchor_locate_create(const char* name, std::size_t size, void** address);
// Locates an existing anchor; kAnchorNotFound when there is none.
unsigned anchor_locate(const char* name, void** address);
// Forgets the name; the block stays where it is. kAnchorNotFound when absent.
unsigned anchor_forget(const char* name);

}  // namespace qbs
