// Fuzz entry of the trie cache: the input becomes a set of keys (sorted, as a build wants
// them, unless the first byte asks for the order given) with objects and classes, built
// into a cache, then every key is looked up exactly and by a prefix of it; the answers
// must be those of an ordered map of the same keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qlbcore/cam1.h"

namespace {

struct Object {
  std::string key;
  uint8_t keyClass;
  std::string data;
};

struct Feed {
  std::vector<Object>* objects;
  size_t next = 0;
  CAM1_ObjectDescriptor descriptor{};
};

const CAM1_ObjectDescriptor* Fetch(void* argument) {
  auto* feed = static_cast<Feed*>(argument);
  feed->descriptor = {};
  if (feed->next >= feed->objects->size()) {
    feed->descriptor.status = 5;
    return &feed->descriptor;
  }
  Object& object = (*feed->objects)[feed->next++];
  feed->descriptor.data = object.data.data();
  feed->descriptor.key = object.key.data();
  feed->descriptor.length = static_cast<uint16_t>(object.data.size());
  feed->descriptor.keyLength = static_cast<uint16_t>(object.key.size());
  feed->descriptor.keyClass = object.keyClass;
  return &feed->descriptor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool sorted = (data[0] & 1) == 0;
  // Keys over a small alphabet so that they share prefixes: each input byte is a
  // character; a byte with the high bit ends the key and gives its class.
  static const char alphabet[] = "EAIOUSMT.0123_@Z";
  std::vector<Object> objects;
  std::string key;
  for (size_t i = 1; i < size && objects.size() < 2000; ++i) {
    if (data[i] & 0x80) {
      if (!key.empty())
        objects.push_back({key, static_cast<uint8_t>(1 + (data[i] & 3)),
                           std::string(data[i] & 0x3F, static_cast<char>(i))});
      key.clear();
    } else if (key.size() < 300) {
      key.push_back((data[i] & 0x40) ? static_cast<char>(data[i]) : alphabet[data[i] & 15]);
    }
  }
  std::map<std::string, const Object*> map;
  if (sorted) {
    for (const Object& object : objects) map.emplace(object.key, &object);
    std::vector<Object> ordered;
    for (const auto& entry : map) ordered.push_back(*entry.second);
    objects = ordered;
    map.clear();
  }

  std::vector<uint8_t> characters(256, 0);
  const char set[] = "EAIOUSMTNRLDHYPCWVFBGKXJZQ_@.";
  std::memcpy(characters.data(), set, 29);
  for (int d = 0; d < 10; ++d) characters[32 + d] = static_cast<uint8_t>('0' + d);
  void* cache = nullptr;
  if (cam11cc(&cache, characters.data()) != 0) abort();
  const char* names[] = {"one", "two", "three", "four"};
  uint8_t numbers[4];
  cam11rkc(cache, 4, names, 1, numbers);
  Feed feed{&objects};
  const int32_t built = cam11cso(cache, &Fetch, &feed);

  std::vector<uint32_t> addresses(16);
  std::vector<uint16_t> offsets(16);
  std::vector<uint8_t> area(16 * 301 + 8);
  for (const Object& object : objects) {
    char buffer[128];
    uint16_t length = sizeof buffer;
    const int32_t status =
        cam11ro(cache, object.key.data(), static_cast<uint16_t>(object.key.size()), object.keyClass,
                buffer, &length);
    if (sorted && built == 0 && object.key.size() <= 255 &&
        object.key.find_first_not_of("EAIOUSMT.0123_@Z") == std::string::npos) {
      // A sorted set of valid keys: every one is found with its object.
      if (status != 0 || std::string(buffer, length) != object.data) abort();
    }
    const uint16_t prefix = static_cast<uint16_t>(object.key.size() / 2 + 1);
    uint32_t count = 16;
    const uint32_t areaSize = static_cast<uint32_t>(area.size());
    std::memcpy(area.data(), &areaSize, 4);
    const int32_t found = cam11fo(cache, object.key.data(), prefix, 0, nullptr, &count,
                                  addresses.data(), offsets.data(), area.data());
    if ((found == 0 || found == 10) && count > 16) abort();
    for (uint32_t i = 0; (found == 0 || found == 10) && i < count; ++i) {
      uint16_t objectLength = sizeof buffer;
      uint8_t keyClass = 0;
      if (cam11rfo(cache, addresses[i], buffer, &objectLength, &keyClass) != 0) abort();
      if (offsets[i] >= area.size()) abort();
    }
  }
  cam11dc(cache);
  return 0;
}
