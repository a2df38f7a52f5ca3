// One request as the host hands it to a probe: the request context with its pairs, the
// sample-key block, the probe object and its link, a row buffer and a column table. Every
// record is public for the test to fill; the pairs start on host objects that record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host_objects.h"

namespace dataserverhost {

class ProbeRequest {
 public:
  explicit ProbeRequest(int32_t rowLength = 64);

  // Sets the columns of the column table (16-bit count, then the columns).
  void SetColumns(const std::vector<Column>& columns);
  // Makes the row buffer `size` bytes of `fill`.
  void SetRowBuffer(size_t size, unsigned char fill = 0);
  void SetTableName(const std::string& name);
  // Adds `count` column producers, each a probe-role object.
  void AddProducers(int count);
  // Drops the sample-key block from the context.
  void DropSampleKey() { context.sampleKey = nullptr; }

  // What a probe passes to the services.
  uint32_t probeHandle() const { return static_cast<uint16_t>(probe.header.number); }
  void* probeObject() { return &probe; }

  RequestContext context{};
  SampleKey sampleKey{};
  LinkRecord link{};
  ProbeObject probe{};
  std::vector<unsigned char> rowBuffer;

  HostObject contextObject;
  HostObject probeRole;
  HostObject request;
  HostObject attributes;
  HostObject storage;
  HostObject rowEmitter;
  HostObject advice;
  std::vector<std::unique_ptr<HostObject>> producers;

 private:
  std::vector<unsigned char> columnTable_;
  std::vector<Pair> producerPairs_;
};

}  // namespace dataserverhost
