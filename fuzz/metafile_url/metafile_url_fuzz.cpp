// URL monitoring's readers of outside input. Input: a mode byte, then the bytes.
//   0  URL configuration file records, each line through the record reader's cut
//   1  the first record of the ISP file
//   2  a take-action URL add and remove: URL, owner and alias separated by zero bytes,
//      through the allocation checks
//   3  a page body through the title, META charset and object scan readers
//   4  a Location value (bytes up to the first zero byte are the URL as dispatched, the
//      rest the value) through the redirect builder and the output file names
//   5  a DP_CONFIG request text (bytes up to the first zero byte, the rest the action's
//      owner) through the request reader, URLADD and URLREMOVE with their keywords
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qfuzz/silent_trace.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/anchor.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/storage.h"
#include "xdpudp/url_config_requests.h"
#include "xdpudp/url_fetch.h"
#include "xdpudp/url_management.h"
#include "xdpudp/url_output_files.h"
#include "xdpudp/url_page_text.h"

namespace {

constexpr size_t kRecordSize = 2048;

DP_Anchor* Anchor() {
  static DP_Anchor* anchor = xdpudp::CreateAnchor(QAVP_DP_HTTP, 0);
  return anchor;
}

void ConfigRecords(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (size_t begin = 0; begin < text.size();) {
    size_t end = text.find('\n', begin);
    end = end == std::string::npos ? text.size() : end + 1;
    if (end - begin > kRecordSize) end = begin + kRecordSize;
    std::string record = text.substr(begin, end - begin);
    xdpudp::ProcessURLconfigRecord(Anchor(), QAVP_URLmanagementBlock(), record.c_str());
    begin = end;
  }
  xdpudp::URLconfigurationText(QAVP_URLmanagementBlock());
}

void TakeAction(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  for (size_t begin = 0; parts.size() < 3;) {
    size_t end = text.find('\0', begin);
    parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  parts.resize(3);
  int already = 0;
  QAVP_AllocateHTTPrequestBlock(Anchor(), parts[0].c_str(),
                                parts[2].empty() ? nullptr : parts[2].c_str(), 0, parts[1].c_str(),
                                0, &already);
  QAVP_StopActionURLrequest(Anchor(), nullptr, parts[0].c_str(), parts[1].c_str());
}

void PageBody(const uint8_t* data, size_t size) {
  const char* page = reinterpret_cast<const char*>(data);
  std::string title = xdpudp::PageTitle(page, size);
  std::string charset = xdpudp::CharsetFromPage(page, size);
  xdpudp::ConvertTitleToUTF8(charset.empty() ? "iso-8859-1" : charset, &title);
  xdpudp::RequestedObjects requested;
  for (const std::string& object : xdpudp::PageObjectReferences(page, size, "http://h/p/q.html")) {
    requested.Add(object);
    xdpudp::ObjectFileName(object);
  }
}

void Location(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t zero = text.find('\0');
  std::string dispatched = zero == std::string::npos ? "http://h/a/b.html" : text.substr(0, zero);
  std::string location = zero == std::string::npos ? text : text.substr(zero + 1);
  std::string target = xdpudp::RedirectTarget(dispatched, "", location);
  xdpudp::RedirectTarget(dispatched, target, location);
  xdpudp::URLwithoutTrailingFragment(target);
  xdpudp::URLorigin(target);
  xdpudp::HostDirectoryName(target);
  xdpudp::PageFileName(target);
}

void ConfigurationRequest(const uint8_t* data, size_t size) {
  static const bool profile = [] {
    setenv("QAV_PZL", "N", 1);  // no console messages from the fuzzer
    QAV0_InitializeProductSpec(nullptr, 1);
    return QAV0_UpdateProductSpec(1, "VQ") == 1;
  }();
  if (!profile) return;
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t zero = text.find('\0');
  std::string request = text.substr(0, zero);
  std::string owner = zero == std::string::npos ? "" : text.substr(zero + 1);
  ActionEntry action{};
  action.ActionParm = request.data();
  action.ActionOwner = owner.data();
  QAVP_ScheduleDPconfigurationRequest(Anchor(), &action);
  QAV0_FreeStorage(&action.ActionResult);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size < 1) return 0;
  QAVP_InitializeUMB(Anchor());
  switch (data[0] % 6) {
    case 0:
      ConfigRecords(data + 1, size - 1);
      break;
    case 1: {
      std::string record(reinterpret_cast<const char*>(data + 1), size - 1);
      xdpudp::ISPnameFromRecord(record.c_str());
      break;
    }
    case 2:
      TakeAction(data + 1, size - 1);
      break;
    case 3:
      PageBody(data + 1, size - 1);
      break;
    case 4:
      Location(data + 1, size - 1);
      break;
    case 5:
      ConfigurationRequest(data + 1, size - 1);
      break;
  }
  QAVP_ReleaseUMB();
  return 0;
}
