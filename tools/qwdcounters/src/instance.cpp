/*
 * Feeds one instance's counter values from a sample to the matching counters and writes the
 * results into a row; the counters are built once, from the specs.
 */
#include "src/instance.h"

#include "src/counter_types.h"
#include "src/text_convert.h"

namespace qwdc {

CInstance::CInstance(const std::vector<CounterSpec>& specs, std::u16string name)
    : name_(std::move(name)), asciiName_(WideToAscii(name_)) {
  counters_.reserve(specs.size());
  for (const auto& spec : specs) counters_.emplace_back(spec);
}

void CInstance::Process(const PerfInstanceView& instance, const SnapshotTimes& times,
                        const std::string& objectName) {
  CounterOwner owner{objectName, asciiName_};
  for (auto definition = instance.FirstCounter(); definition;
       definition = instance.NextCounter(*definition)) {
    // Index 0 matches nothing, and two counters with the same index both take the value.
    for (auto& counter : counters_)
      if (counter.counterIndex() != 0 && counter.counterIndex() == definition->index())
        counter.Process(*definition, instance, times, owner);
    // A base belongs to the counter before it and is no counter of its own.
    if (TakesBase(definition->type())) {
      // If the base was the last definition, the loop must end here, since its own step would
      // dereference an empty optional.
      definition = instance.NextCounter(*definition);
      if (!definition) break;
    }
  }
}

void CInstance::Write(uint8_t* row) const {
  for (const auto& counter : counters_) counter.Write(row, name_);
}

}  // namespace qwdc
