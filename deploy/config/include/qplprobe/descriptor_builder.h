// Deployment descriptor files: <product>_dd_<version>.xml, read into the descriptor model.
#pragma once

#include "qpl/dom.h"
#include "qpl/string.h"
#include "qplprobe/descriptor_model.h"

namespace QPL {

// Reads a parsed descriptor document into an agent. The document must outlive it.
class MetaDataBuilder {
 public:
  explicit MetaDataBuilder(const DOMElement* document) : document_(document) {}
  virtual ~MetaDataBuilder();
  // True when the whole document conformed; otherwise the error trace names the first
  // rule broken and the agent keeps what was read before the section that broke it.
  bool buildAgent(Agent& agent);

 private:
  const DOMElement* document_;
};

class DuvezUvudavi {
 public:
  DuvezUvudavi() = delete;
  // 0 built, -1 not well-formed XML, -2 unreadable or empty file, -3 not conforming.
  static signed char buildAgent(const String& path, Agent& agent);
  // The name (without directory) of the newest <product>_dd_<version>.xml in directory:
  // versions compare byte by byte, a longer one winning over its own beginning.
  static bool getAgentMetaFile(const String& directory, const String& product, String& name);
};

}  // namespace QPL
