// A request context and its records, joined the way the host joins them.
#include "probe_request.h"

#include <cstring>

namespace dataserverhost {

// contextObject and probeRole write into context.header and probe.header, so those records must
// stay declared before them in the class; otherwise their own initialization would wipe the
// headers.
ProbeRequest::ProbeRequest(int32_t rowLength)
    : contextObject(Role::Context, 101, "HCTX", &context.header),
      probeRole(Role::Probe, 102, "HPRB", &probe.header),
      request(Role::Request, 103, "HREQ"),
      attributes(Role::Attributes, 104, "HATR"),
      storage(Role::Storage, 105, "HSTG"),
      rowEmitter(Role::RowEmitter, 106, "HROW"),
      advice(Role::Advice, 107, "HADV") {
  std::memcpy(sampleKey.eyeCatcher, "VSKO", 4);
  link.context = &context;
  probe.link = &link;
  context.request = request.pair();
  context.attributes = attributes.pair();
  context.storage = storage.pair();
  context.rowEmitter = rowEmitter.pair();
  context.advice = advice.pair();
  context.sampleKey = &sampleKey;
  context.rowLength = rowLength;
  context.alternateRowLength = rowLength;
  SetRowBuffer(static_cast<size_t>(rowLength));
}

void ProbeRequest::SetColumns(const std::vector<Column>& columns) {
  // Three columns take 2 + 3 * 6 = 20 bytes, with the first column at offset 2.
  columnTable_.assign(sizeof(int16_t) + columns.size() * sizeof(Column), 0);
  const auto count = static_cast<int16_t>(columns.size());
  std::memcpy(columnTable_.data(), &count, sizeof count);
  if (!columns.empty())
    std::memcpy(columnTable_.data() + sizeof count, columns.data(),
                columns.size() * sizeof(Column));
  context.columns = columnTable_.data();
}

void ProbeRequest::SetRowBuffer(size_t size, unsigned char fill) {
  rowBuffer.assign(size, fill);
  // assign may move the storage, so the context's pointer is set again; resizing rowBuffer
  // directly would skip this. The row lengths in the context are left as they are.
  context.rowBuffer = rowBuffer.data();
}

void ProbeRequest::SetTableName(const std::string& name) {
  auto* text = reinterpret_cast<char*>(&sampleKey.word[43]);
  // The name is blank-padded with no terminator: "ORDERS" is followed by 26 blanks, and a longer
  // name is cut at 32.
  std::memset(text, ' ', 32);
  std::memcpy(text, name.data(), name.size() < 32 ? name.size() : 32);
}

void ProbeRequest::AddProducers(int count) {
  for (int i = 0; i < count; ++i) {
    producers.push_back(
        std::make_unique<HostObject>(Role::Probe, static_cast<int16_t>(200 + i), "HCOL"));
    producerPairs_.push_back(producers.back()->pair());
  }
  // Set after the loop because push_back may move the pairs. The count is the total over all
  // calls, so adding 2 twice gives 4.
  context.producerCount = static_cast<int32_t>(producerPairs_.size());
  context.producers = producerPairs_.data();
}

}  // namespace dataserverhost
