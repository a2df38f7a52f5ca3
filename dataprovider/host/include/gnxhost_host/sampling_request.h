// The data provider's request: one situation, report or history request on a table.
// Each sample finds the query classes that serve it (the table's own class, or one copy
// per subnode the request names), lets them collect (on the sampling thread, or left to
// the thread pool within the impatient-collector time-out) and sends their rows into the
// request. On creation it hands the query classes the request information they asked
// for (request type, filter text, filter column values) and takes it back when it ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gnxhost_host/request_info.h"
#include "gnxhost_runtime/generic_agent.h"
#include "gnxhost_runtime/zj_client_class.h"

namespace gnxhost {

class SubnodeManager;

// The operator text of a framework operator code ("None", "EQ", ... "NOT"); null for
// codes without one.
const char* operatorText(int code);

class GenericAgent : public GenericAgentBase {
 public:
  GenericAgent(StartDetail start, ContextInfo* context, GenericAgentManager* manager);

  int TakeSample() override;
  int AddData(char* row, int32_t row_size) override;

  // The process-unique identifier of this request towards its query classes.
  const std::string& requestId() const { return request_id_; }
  // The "_FILTER" text of the request's thresholds.
  std::string serializeFilter();
  const RequestInfoList* requestInfo() const { return request_info_.get(); }

 protected:
  ~GenericAgent() override;

 private:
  // The sample's hold on a class it serves, given back when the entry goes: a subnode copy
  // deregistered meanwhile stays until the sample has sent its rows.
  class Hold {
   public:
    explicit Hold(ZJClientClass* query_class) : query_class_(query_class) {
      query_class_->holdForSample();
    }
    Hold(Hold&& other) noexcept : query_class_(std::exchange(other.query_class_, nullptr)) {}
    Hold& operator=(Hold&& other) noexcept {
      if (this != &other) {
        release();
        query_class_ = std::exchange(other.query_class_, nullptr);
      }
      return *this;
    }
    ~Hold() { release(); }

   private:
    void release() {
      if (query_class_ != nullptr) query_class_->releaseSampleHold();
    }
    ZJClientClass* query_class_;
  };
  struct Served {
    Served(ZJClientClass* q, std::string k, bool m)
        : query_class(q), key(std::move(k)), marked(m), hold(q) {}
    ZJClientClass* query_class;
    std::string key;          // managed system name; empty: the agent's own node
    bool marked = false;      // this sample set the class's queued mark
    bool job_marked = false;  // a job of this sample holds the mark now and clears it
    Hold hold;
  };

  void TakeSampleConstructor();
  void ParseRequestInformation();
  void DumpFilter();
  void TakeSampleDestructor();
  // The classes the request is told about (under the subnode manager's lock).
  std::vector<ZJClientClass*> requestInfoClasses(SubnodeManager& subnodes);
  bool tsGetQueryList(std::vector<Served>* served);
  void tsCollectData(std::vector<Served>& served);
  void tsSubmitData(std::vector<Served> served, int64_t start);

  std::string application_;
  std::string table_;
  AttributeGroupMeta* meta_ = nullptr;
  std::string request_id_;
  std::unique_ptr<RequestInfoList> request_info_;
};

// The request factory of the data provider's tables.
vexo* newGenericAgentRequest(StartDetail start, ContextInfo* context,
                             GenericAgentManager* manager);

}  // namespace gnxhost
