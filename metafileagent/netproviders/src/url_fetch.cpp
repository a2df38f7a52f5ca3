// The activity subtasks of URL monitoring: the pool, the hand-over of one URL and the
// fetch on the subtask's own HTTP client. A subtask reads a body into a buffer of its own
// and copies it into the page buffer a client task lent only while its request is still
// the current one (under the entry's EntryLock), so a late page never touches a buffer
// that its client task has taken back.
#include "xdpudp/url_fetch.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "url_credentials.h"
#include "url_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/console_message.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/url_management.h"
#include "xdpudp/url_output_files.h"
#include "xdpudp/url_rows.h"
#include "xdpudp/url_updates.h"

namespace {

// Runs HTTP GETs on worker threads and hands the results to the request entries they were
// dispatched for. QAVP_LocateFreeActivitySubtask reserves a task block,
// QAVP_DispatchActivitySubtask fills it in and wakes its thread, and RunRequest loops over
// redirects, challenges and a protocol retry before Complete adjusts the entry's counters and
// frees the block. An entry can be removed while its fetch runs, so the subtask looks it up in the
// request list before changing it. Where the locks nest, the order is RequestListLock,
// ConfirmMutex, EntryLock. RequestAborted tells a running fetch that its result is no longer
// wanted.
RAS1_EPB fetch_trace = {"url_fetch", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

using Clock = std::chrono::steady_clock;

constexpr QWB1_hdr_t kContentLanguage = 10;
constexpr QWB1_hdr_t kProxyAuthenticate = 39;
constexpr int kMaxRedirects = 5;
constexpr int kMaxReconnects = 3;
constexpr size_t kServerTypeLimit = 64;

// A missing header, a failed lookup and a null value all come back as "", so callers test for
// empty. The result is a copy and stays usable after DeleteActivity.
std::string HeaderValue(const QWB1_headers_t* headers, QWB1_hdr_t code) {
  const char* value = nullptr;
  uint32_t length = 0;
  if (headers == nullptr || QWB1_GetHeader(headers, code, 0, &value, &length) != QWB1_STC_OK ||
      value == nullptr)
    return "";
  return std::string(value, length);
}

// A text shorter than the prefix does not match, because its terminating zero differs from the
// prefix character there.
bool StartsCaseBlind(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

// Runs f under the entry's EntryLock while the entry is still in the request list; false
// when it is not (the request list lock keeps it from being retired meanwhile).
template <typename F>
bool WithLiveEntry(URLmanagementBlock* block, URLrequestEntry* entry, F f) {
  // The pointer is only compared until it is found in the list, so an entry that has already been
  // deleted is never read. f runs with both locks held and should stay short and not block.
  std::lock_guard list(block->RequestListLock);
  for (URLrequestEntry* e = block->pFirstURE; e != nullptr; e = e->pNext) {
    if (e != entry) continue;
    std::lock_guard hold(entry->EntryLock);
    f();
    return true;
  }
  return false;
}

// The manager is ending or the provider stops.
bool ProviderStopping(const URLmanagementBlock* block) {
  // Without an anchor only the block's own Stopping flag counts.
  const DP_Anchor* anchor = block->pDPAB;
  return block->Stopping ||
         (anchor != nullptr && (anchor->JobTermination != 0 || anchor->ShutdownInProgress != 0));
}

// Ends the current use of a block: the request data is dropped under Lock together with the state
// change, so whoever reserves the block next finds no URL or entry of the previous request.
void ReleaseSubtask(URLmanagementBlock* block, URLactivityTaskBlock* task,
                    int32_t state = kActivityFree) {
  {
    std::lock_guard hold(task->Lock);
    task->URL.clear();
    task->Entry = nullptr;
    task->ActivityState = state;
  }
  {
    // The generation is raised after the state has changed. A searcher that read the old number
    // and then missed this block sees the difference before it sleeps and searches again, so the
    // release is not lost.
    std::lock_guard alloc(block->AllocationMutex);
    ++block->AllocationGeneration;
  }
  block->AllocationCondition.notify_all();
}

void DeleteClient(URLactivityTaskBlock* task) {
  if (task->Client != nullptr) QWB1_DeleteClient(&task->Client);
  task->Client = nullptr;
}

// Protocol 1 makes an HTTP/1.0 client and 2 an HTTP/1.1 client. ClientProtocol is set even when no
// client could be made and Client is left null.
void Reconnect(URLactivityTaskBlock* task, int protocol) {
  DeleteClient(task);
  QAVP_DoHTTPconnect(&task->Client, protocol, 1);
  task->ClientProtocol = protocol;
}

// ResponseHeaders was filled in by this activity's request, so it is cleared too; HeaderValue then
// gives "" instead of following an old pointer.
void DeleteActivity(URLactivityTaskBlock* task) {
  if (task->Activity != nullptr) QWB1_DeleteActivity(task->Activity);
  task->Activity = nullptr;
  task->ResponseHeaders = nullptr;
}

// Options that cannot be read count as no proxy, which keeps the credentials from being sent.
bool ClientHasProxy(QWB1_client_t client) {
  QWB1_clientoptions_t options{};
  if (QWB1_ClientOptions(client, sizeof options, nullptr, &options) != QWB1_STC_OK) return false;
  return options.proxy_length != 0;
}

// What one request of a subtask keeps between its steps.
struct Fetch {
  std::string dispatched;  // the URL as dispatched
  std::string url;         // the URL of the current request
  // Built up over the redirects of one request and used as the base for a relative Location.
  std::string redirectURL;
  int redirects = 0;
  // Once set, a later response goes to ReadResponse whatever its status.
  bool redirectedToItself = false;
  bool followedRedirect = false;
  // Holds for the current URL; a followed redirect clears it, so the new URL may answer one
  // challenge of its own.
  bool authenticationTried = false;
  bool http10Retried = false;  // for the current URL
  // Unlike http10Retried this survives redirects, so the entry can be marked as HTTP/1.0 when the
  // body is read.
  bool http10RetryMade = false;
  xdpudp::ClearedCredential credential;
  // An element is built from the pointer and length of the credential's text, so the two are
  // cleared together and the credential must not change while a header is in use.
  std::vector<QWB1_header_t> headers;
  std::vector<char> body;
  bool finished = false;
};

// Again makes RunRequest open a new activity for fetch.url; Finish leads to Complete with the
// status as it stands.
enum class Next { Finish, Again };

// The test for 1.0 comes last and wins if both numbers occur; a value with neither leaves the
// entry unchanged. An HTTPversion of 0 makes RunRequest use an HTTP/1.0 client for the entry's
// next request.
void NoteHTTPversion(URLmanagementBlock* block, URLrequestEntry* entry, const std::string& value,
                     bool eleven) {
  WithLiveEntry(block, entry, [&] {
    if (eleven && value.find("1.1") != std::string::npos) entry->HTTPversion = 1;
    if (value.find("1.0") != std::string::npos) entry->HTTPversion = 0;
  });
}

// Falls back from HTTP/1.1 to 1.0 once. The first abandoned connection switches client and entry
// to 1.0 and repeats the URL. If that is abandoned too, both return to 1.1 and HTTP10retried stops
// later requests of this entry from trying the fallback again.
Next HandleAbandoned(URLmanagementBlock* block, URLactivityTaskBlock* task, URLrequestEntry* entry,
                     Fetch& fetch) {
  if (QAVP_FindURE(entry) == 0) {
    URL_TRACE(fetch_trace,
              "URL <%s> no longer in list of monitored URLs, aborting object retrieval request\n",
              fetch.url.c_str());
    // Makes Complete leave the entry alone and just release the subtask.
    task->RequestAborted = 1;
    return Next::Finish;
  }
  bool retryAllowed = false;
  WithLiveEntry(block, entry, [&] { retryAllowed = entry->HTTP10retried == 0; });
  if (!fetch.http10Retried && task->ClientProtocol == 2 && retryAllowed) {
    Reconnect(task, 1);
    task->RequestAborted = 0;
    WithLiveEntry(block, entry, [&] { entry->HTTPversion = 0; });
    fetch.http10Retried = true;
    fetch.http10RetryMade = true;
    return Next::Again;
  }
  if (fetch.http10RetryMade && task->ClientProtocol == 1) {
    WithLiveEntry(block, entry, [&] {
      entry->HTTPversion = 1;
      entry->HTTP10retried = 1;
    });
    Reconnect(task, 2);
  }
  return Next::Finish;
}

Next HandleRedirect(URLmanagementBlock* block, URLactivityTaskBlock* task, URLrequestEntry* entry,
                    Fetch& fetch) {
  // The page text is cut to an empty string before the redirect is followed, so what an earlier
  // response left there is not taken for the new page.
  WithLiveEntry(block, entry, [&] {
    if (task->RequestAborted == 0 && entry->PageBuffer != nullptr && entry->PageBuffer[0] != '\0')
      entry->PageBuffer[0] = '\0';
  });
  std::string location = HeaderValue(task->ResponseHeaders, QWB1_HDR_LOCATION);
  // Without a Location value the redirect URL stays as built so far (none: no resource).
  if (!location.empty()) {
    if (location == fetch.url) fetch.redirectedToItself = true;
    std::string target = xdpudp::RedirectTarget(fetch.dispatched, fetch.redirectURL, location);
    if (target.empty() && !location.empty())
      URL_TRACE(fetch_trace,
                "***** RedirectURL <%.64s...>  <%s> is too long, unable to obtain URL status\n",
                location.c_str(), fetch.url.c_str());
    // Empty when the target was over the limit, which the length test below turns into
    // QWB1_STC_NORESOURCE.
    fetch.redirectURL = target;
  }
  std::string version = HeaderValue(task->ResponseHeaders, QWB1_HDR_SYS_RESPONSEVERSION);
  if (!version.empty()) NoteHTTPversion(block, entry, version, true);
  if (fetch.redirectURL.size() <= 7) {
    URL_TRACE(fetch_trace, "Redirect invalid URL <%s>\n", fetch.redirectURL.c_str());
    task->ActivityStatus = QWB1_STC_NORESOURCE;
    return Next::Finish;
  }
  // Five redirects are followed; the sixth raises the count to 6 and ends the request with
  // QWB1_STC_NOTACCEPTABLE. This also ends a loop between two URLs.
  if (++fetch.redirects > kMaxRedirects || fetch.redirectURL.size() > xdpudp::kRedirectURLlimit) {
    task->ActivityStatus = QWB1_STC_NOTACCEPTABLE;
    return Next::Finish;
  }
  fetch.url = fetch.redirectURL;
  {
    std::lock_guard hold(task->Lock);
    task->URL = fetch.url;
  }
  // Keeps Complete from reporting the changed URL through QAVP_DoObjectUpdateDCH.
  fetch.followedRedirect = true;
  fetch.authenticationTried = false;
  fetch.http10Retried = false;
  // The authorization header belongs to the URL that asked for it, so it is dropped and its text
  // wiped before the next URL is requested.
  fetch.headers.clear();
  fetch.credential.Clear();
  return Next::Again;
}

// A Basic challenge is answered with the configured credentials: after a 401 only to the
// host and port of the URL as configured, after a 407 only to a configured proxy.
Next HandleChallenge(URLmanagementBlock* block, URLactivityTaskBlock* task, URLrequestEntry* entry,
                     Fetch& fetch, bool proxyChallenge) {
  // The same user id and password serve both kinds of challenge. A Finish from here on leaves the
  // 401 or 407 in ActivityStatus, and that is what gets reported.
  if (block->ProxyUserID.empty() || block->ProxyPassword.empty()) {
    URL_TRACE(fetch_trace,
              "Unable to obtain status for URL <%s>. Proxy server Userid and Password must be "
              "supplied.\n",
              fetch.url.c_str());
    return Next::Finish;
  }
  // A second challenge for the same URL means that the credentials were refused; sending them
  // again would loop.
  if (fetch.authenticationTried) {
    URL_TRACE(fetch_trace, "Authentication attempt failed. Unable to obtain status for URL <%s>\n",
              fetch.url.c_str());
    return Next::Finish;
  }
  std::string version = HeaderValue(task->ResponseHeaders, QWB1_HDR_SYS_RESPONSEVERSION);
  if (!version.empty()) NoteHTTPversion(block, entry, version, true);
  std::string challenge = HeaderValue(
      task->ResponseHeaders, proxyChallenge ? kProxyAuthenticate : QWB1_HDR_WWWAUTHENTICATE);
  if (StartsCaseBlind(challenge, "Digest realm")) {
    URL_TRACE(fetch_trace, "Digest authentication requested for URL <%s>, not supported\n",
              fetch.url.c_str());
    return Next::Finish;
  }
  // Another scheme, or a challenge with no header value, ends the request without a trace line.
  if (!StartsCaseBlind(challenge, "Basic realm")) return Next::Finish;
  if (proxyChallenge && !ClientHasProxy(task->Client)) {
    URL_TRACE(fetch_trace,
              "Proxy challenge for URL <%s> without a configured proxy: no credentials sent\n",
              fetch.url.c_str());
    return Next::Finish;
  }
  if (!proxyChallenge && xdpudp::URLorigin(fetch.url) != xdpudp::URLorigin(entry->URL)) {
    URL_TRACE(fetch_trace,
              "Challenge from <%s>, not the host of the monitored URL: no credentials sent\n",
              xdpudp::URLorigin(fetch.url).c_str());
    return Next::Finish;
  }
  // A false result also covers a stored password that could not be deciphered.
  if (!xdpudp::BasicCredential(block->ProxyUserID, block->ProxyPassword, &fetch.credential)) {
    URL_TRACE(fetch_trace, "Unable to allocate storage for Base64 authorization string\n");
    return Next::Finish;
  }
  // Replaces what an earlier pass left, so one authorization header goes out at a time.
  fetch.headers.clear();
  fetch.headers.push_back({proxyChallenge ? QWB1_HDR_PROXYAUTHORIZATION : QWB1_HDR_AUTHORIZATION,
                           static_cast<uint32_t>(fetch.credential.text().size()),
                           fetch.credential.text().c_str()});
  fetch.authenticationTried = true;
  return Next::Again;
}

Next HandleStatus(URLmanagementBlock* block, URLactivityTaskBlock* task, URLrequestEntry* entry,
                  Fetch& fetch) {
  QWB1_stc_t status = task->ActivityStatus;
  // The dispatcher has given up on the request, so no retry is worth making.
  if (task->RequestAborted != 0) return Next::Finish;
  switch (status) {
    case QWB1_STC_CONNECTIONABANDONED:
      return HandleAbandoned(block, task, entry, fetch);
    case QWB1_STC_MOVEDPERMANENTLY:
    case QWB1_STC_MOVEDTEMPORARILY:
      return HandleRedirect(block, task, entry, fetch);
    case QWB1_STC_UNAUTHORIZED:
    case QWB1_STC_PROXYAUTHREQUIRED:
      return HandleChallenge(block, task, entry, fetch, status == QWB1_STC_PROXYAUTHREQUIRED);
    default: {
      xdpudp::URLstatus text = xdpudp::URLstatusText(status);
      URL_TRACE(fetch_trace, "***** <%s> Request activity status: %s\n", fetch.url.c_str(),
                text.text.c_str());
      return Next::Finish;
    }
  }
}

// The response's body into the subtask's own buffer, then into the entry while the
// request is current.
void ReadResponse(URLmanagementBlock* block, URLactivityTaskBlock* task, URLrequestEntry* entry,
                  Fetch& fetch) {
  uint32_t media = 0;
  uint32_t length = 0;
  QWB1_stc_t status = QWB1_OpenEntity(task->Activity, &media, &length);
  if (status != QWB1_STC_OK || task->RequestAborted != 0 || QAVP_FindURE(entry) == 0) {
    if (status == QWB1_STC_INBOUNDENTITYUNAVAILABLE) {
      length = 0;  // a response without a body
    } else {
      URL_TRACE(fetch_trace, "***** <%s> Open entity failed, stc=%x\n", fetch.url.c_str(), status);
      // A failed open becomes the request's status. After an abort or the removal of the entry the
      // status stays as it was, and in either case the body remains empty.
      if (status != QWB1_STC_OK) task->ActivityStatus = status;
      return;
    }
  }
  task->MediaCode = media;
  task->ContentLength = length;
  // The layer holds at most QWB_MAXRESPONSE bytes of the body; a longer one arrives cut there.
  if (QWB1_ResponseCut(task->Activity) != 0)
    URL_TRACE(fetch_trace, "URL <%s> body cut at the response limit, %u bytes\n", fetch.url.c_str(),
              length);
  // The spare zero bytes keep the buffer non-empty for a response of length 0.
  fetch.body.assign(static_cast<size_t>(length) + 4, '\0');
  size_t read = 0;
  // piece goes in as the room left and comes back as the bytes delivered. An error or a delivery
  // of 0 bytes ends the loop, so a connection that closes early cannot keep it spinning.
  while (read < length) {
    uint32_t piece = length - static_cast<uint32_t>(read);
    if (QWB1_Get(task->Activity, fetch.body.data() + read, &piece) != QWB1_STC_OK || piece == 0)
      break;
    read += piece;
  }
  if (read < length)
    URL_TRACE(fetch_trace, "URL <%s> body ended after %zu of %u bytes\n", fetch.url.c_str(), read,
              length);
  // Cut to the bytes received, because Complete passes the whole vector on as the page content.
  fetch.body.resize(read);
  std::string language = HeaderValue(task->ResponseHeaders, kContentLanguage);
  std::string type = HeaderValue(task->ResponseHeaders, QWB1_HDR_CONTENTTYPE);
  std::string server = HeaderValue(task->ResponseHeaders, QWB1_HDR_SERVER);
  std::string version = HeaderValue(task->ResponseHeaders, QWB1_HDR_SYS_RESPONSEVERSION);
  WithLiveEntry(block, entry, [&] {
    // Tested again under EntryLock, the lock under which a dispatcher that timed out sets the
    // flag. Either the copy below finishes first or it does not start.
    if (task->RequestAborted != 0) return;
    // For an object request only the size counts; its body does not go into the page buffer.
    if (task->RequestType == kRequestObject) {
      entry->TotalObjectSize += static_cast<int64_t>(read);
    } else if (entry->PageBuffer != nullptr) {
      // PageBufferSize excludes the terminating zero, which is written at index read, so a lent
      // buffer needs one byte more than it states. With a size of 1000 and a body of 1500,
      // ReplacementPage gets 1504 bytes, PageBuffer points to it and the size becomes 1500. The
      // entry owns that storage, and the lent buffer is not resized or freed. A negative size
      // counts as 0.
      if (read > static_cast<size_t>(std::max(entry->PageBufferSize, 0))) {
        entry->ReplacementPage.assign(read + 4, '\0');
        entry->PageBuffer = entry->ReplacementPage.data();
        entry->PageBufferSize = static_cast<int32_t>(read);
      }
      memcpy(entry->PageBuffer, fetch.body.data(), read);
      entry->PageBuffer[read] = '\0';
      entry->PageSize = static_cast<int64_t>(read);
      // The server's description is taken while ServerType is still empty. If a response has no
      // Server header, the next page tries again, but a Language or Charset already found is kept.
      if (entry->ServerType[0] == '\0') {
        if (entry->Language.empty() && !language.empty()) entry->Language = language;
        // Takes the rest of the value, so "text/html; charset=utf-8" gives "utf-8".
        if (size_t at = type.find("charset="); entry->Charset.empty() && at != std::string::npos)
          entry->Charset = type.substr(at + strlen("charset="));
        if (!server.empty()) {
          // Cuts at the first blank or at 64 characters, whichever comes first: "Srv/2.4 (Unix)"
          // becomes "Srv/2.4". ServerType must hold 65 bytes with its terminator.
          std::string cut = server.substr(0, std::min(server.find(' '), kServerTypeLimit));
          memcpy(entry->ServerType, cut.data(), cut.size());
          entry->ServerType[cut.size()] = '\0';
          entry->ServerTypeLength = static_cast<int32_t>(cut.size());
        }
        if (version.find("1.0") != std::string::npos) entry->HTTPversion = 0;
      }
    }
    // The fallback to 1.0 got an answer, so the entry keeps to it even if a redirect on the way
    // reported 1.1 and set the version back.
    if (fetch.http10RetryMade) entry->HTTPversion = 0;
  });
}

// Order matters here: the counters change first, then the waiting client task is woken, then
// content is written and output waiters are signalled, and the subtask is released last because
// another request may take over the block from that moment.
void Complete(URLmanagementBlock* block, URLactivityTaskBlock* task, URLrequestEntry* entry,
              Fetch& fetch, bool gaveUp) {
  bool live = false;
  bool signalOutput = false;
  std::string entryURL;
  // A dispatcher that timed out has already lowered the counters itself; doing it again here would
  // count the request twice.
  if (task->RequestAborted == 0) {
    std::lock_guard list(block->RequestListLock);
    for (URLrequestEntry* e = block->pFirstURE; e != nullptr; e = e->pNext)
      if (e == entry) live = true;
    if (live) {
      // A waiting dispatcher holds ConfirmMutex except while it sleeps on the condition, so the
      // count cannot change between its check and its sleep.
      std::lock_guard confirm(entry->ConfirmMutex);
      std::lock_guard hold(entry->EntryLock);
      // The timeout may have struck between the first test and the locks, so the flag is read
      // again under EntryLock.
      if (task->RequestAborted == 0) {
        // The end time is stamped when the last awaited confirmation arrives, not by the ones
        // before it.
        if (task->WaitForConfirmation != 0 && --entry->ObjConfirmCount == 0)
          clock_gettime(CLOCK_REALTIME, &entry->EndReqTime);
        if (task->SaveStatus != 0)
          entry->SavedActivityStatus = static_cast<int32_t>(task->ActivityStatus);
        if (entry->ObjRequestOutstanding > 0) --entry->ObjRequestOutstanding;
        signalOutput = entry->ObjRequestOutstanding == 0;
        entryURL = entry->URL;
      } else {
        live = false;
      }
    }
    // Done while RequestListLock is still held, so the entry cannot be retired before its
    // condition is notified.
    if (live && task->WaitForConfirmation != 0) entry->ConfirmCondition.notify_all();
  }
  if (live) {
    if (task->ContentOutput != 0 && task->ActivityStatus == QWB1_STC_OK)
      QAVP_OutputURLobject(block, entry, fetch.url.c_str(), fetch.body.data(),
                           static_cast<int64_t>(fetch.body.size()));
    if (task->WaitForConfirmation != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Without a redirect the URLs differ when an object other than the entry's own page was
    // fetched, or when a trailing "#" was removed.
    if (fetch.url != entryURL && !fetch.followedRedirect)
      QAVP_DoObjectUpdateDCH(entryURL.c_str(), static_cast<int>(entryURL.size()), fetch.url.c_str(),
                             static_cast<int>(fetch.url.size()),
                             static_cast<int64_t>(task->ContentLength));
  }
  if (signalOutput) {
    std::lock_guard output(block->OutputMutex);
    block->OutputCondition.notify_all();
  }
  fetch.credential.Clear();
  // A subtask that gave up its client takes no more work.
  ReleaseSubtask(block, task, gaveUp ? kActivityEnded : kActivityFree);
}

// One dispatched request; false when the subtask gave up its client.
bool RunRequest(URLmanagementBlock* block, URLactivityTaskBlock* task, int* reconnects) {
  Fetch fetch;
  URLrequestEntry* entry = nullptr;
  {
    std::lock_guard hold(task->Lock);
    task->ActivityState = kActivityActive;
    entry = task->Entry;
    fetch.dispatched = task->URL;
  }
  bool http10 = false;
  WithLiveEntry(block, entry, [&] { http10 = entry->HTTPversion == 0; });
  // An entry marked as HTTP/1.0 by an earlier response or fallback starts on such a client at
  // once. If the entry is gone, http10 stays false.
  if (http10 && task->ClientProtocol == 2) Reconnect(task, 1);
  fetch.url = xdpudp::URLwithoutTrailingFragment(fetch.dispatched);
  {
    std::lock_guard hold(task->Lock);
    task->URL = fetch.url;
  }
  task->ActivityStatus = QWB1_STC_OK;
  bool gaveUp = false;
  for (;;) {
    // A redirect or a challenge needs a new activity. The previous one and its headers go first,
    // so the handlers must have copied what they need.
    DeleteActivity(task);
    QWB1_stc_t created = QWB1_NewActivity(task->Client, &task->Activity, fetch.url.c_str(),
                                          static_cast<uint32_t>(fetch.url.size()), QWB1_METHOD_GET,
                                          static_cast<uint32_t>(fetch.headers.size()),
                                          fetch.headers.empty() ? nullptr : fetch.headers.data());
    if (created != QWB1_STC_OK || task->RequestAborted != 0) {
      if (created != QWB1_STC_OK) {
        task->ActivityStatus = created;
        URL_TRACE(fetch_trace, "***** <%s> New activity failed, stc=%x\n", fetch.url.c_str(),
                  created);
        if (created == QWB1_STC_CONNECTIONABANDONED) {
          // Counts failures in a row, since a successful creation resets it. The first three
          // replace the client for the next request while this one still ends with its status; the
          // fourth gives up, and the subtask's thread then ends.
          if (++*reconnects > kMaxReconnects) {
            URL_TRACE(fetch_trace, "***** QWB reconnect unsuccessful\n");
            gaveUp = true;
          } else {
            URL_TRACE(fetch_trace, "Attempting to re-establish the QWB client. Retry=%d\n",
                      *reconnects);
            Reconnect(task, 2);
          }
        }
      }
      break;
    }
    *reconnects = 0;
    task->ActivityStatus = QWB1_RequestActivity(task->Activity, &task->ResponseHeaders);
    // An error status normally goes to HandleStatus, but once the URL has redirected to itself the
    // response is read as it is and reported as QWB1_STC_OK.
    if (task->RequestAborted != 0 ||
        (task->ActivityStatus != QWB1_STC_OK && !fetch.redirectedToItself)) {
      if (HandleStatus(block, task, entry, fetch) == Next::Again) continue;
      break;
    }
    task->ActivityStatus = QWB1_STC_OK;
    ReadResponse(block, task, entry, fetch);
    break;
  }
  // Complete frees the block for other requests, so the activity must be gone before it runs.
  DeleteActivity(task);
  Complete(block, task, entry, fetch, gaveUp);
  return !gaveUp;
}

}  // namespace

namespace xdpudp {

std::string URLwithoutTrailingFragment(const std::string& url) {
  std::string out = url;
  bool slash = !out.empty() && out.back() == '/';
  size_t end = slash ? out.size() - 1 : out.size();
  if (end == 0 || out[end - 1] != '#') return out;
  while (end > 0 && out[end - 1] == '#') --end;
  out.resize(end);
  return out;
}

std::string RedirectTarget(const std::string& dispatched, const std::string& builtSoFar,
                           const std::string& location) {
  std::string target;
  // A colon at index 4 or 5, as in "http:" and "https:", marks a complete URL, which is used
  // unchanged.
  if ((location.size() > 4 && location[4] == ':') || (location.size() > 5 && location[5] == ':')) {
    target = location;
  } else if (!location.empty() && location[0] == '/') {
    size_t authority = dispatched.find("//");
    size_t from = authority == std::string::npos ? 0 : authority + 2;
    std::string base = dispatched;
    size_t cut = base.rfind('/');
    if (cut != std::string::npos && cut >= from) {
      base.resize(cut);
      // A parameter that holds "/" is cut away as a whole.
      while (!base.empty() && base.back() == '=') {
        size_t again = base.rfind('/');
        if (again == std::string::npos || again < from) break;
        base.resize(again);
      }
    }
    target = base + location;
  } else {
    std::string base = builtSoFar.empty() ? dispatched : builtSoFar;
    size_t authority = base.find("//");
    size_t from = authority == std::string::npos ? 0 : authority + 2;
    size_t cut = base.rfind('/');
    if (cut != std::string::npos && cut >= from)
      base.resize(cut + 1);
    else
      base += '/';
    target = base + location;
  }
  // The empty string tells HandleRedirect that the target is too long; it is not cut, as a cut URL
  // would name something else.
  if (target.size() > kRedirectURLlimit) return "";
  return target;
}

std::string URLorigin(const std::string& url) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return "";
  size_t end = url.find_first_of("/?#", scheme + 3);
  std::string origin = url.substr(0, end);
  for (char& c : origin) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // The scheme's own port written out names the same server.
  size_t at = origin.find('@', scheme + 3);
  if (at != std::string::npos) origin.erase(scheme + 3, at - scheme - 2);
  std::string host = origin.substr(scheme + 3);
  // A colon inside an IPv6 address is no port separator: "[::1]" ends in "]" and gets the default
  // port, while "[::1]:8080" keeps its own.
  bool hasPort = host.rfind(':') != std::string::npos && host.back() != ']';
  if (!hasPort) origin += origin.compare(0, 5, "https") == 0 ? ":443" : ":80";
  return origin;
}

void EndActivitySubtasks(URLmanagementBlock* block) {
  std::vector<std::unique_ptr<URLactivityTaskBlock>> tasks;
  {
    std::lock_guard hold(block->ActivityListLock);
    // Taking the list over lets the threads be joined without holding ActivityListLock, and a
    // search for a free subtask finds none from here on.
    tasks.swap(block->ActivityTasks);
  }
  for (auto& task : tasks) {
    {
      std::lock_guard hold(task->Lock);
      if (task->ActivityState != kActivityEnded) task->ActivityState = kActivityEndRequested;
    }
    {
      // EndRequested changes under the mutex the thread waits with, so the wake-up cannot fall
      // between its test and its sleep.
      std::lock_guard wake(task->Mutex);
      task->EndRequested = true;
      task->Condition.notify_all();
    }
  }
  // The request to end has gone to each thread before the first join, so they wind down side by
  // side. A fetch in progress is waited for, since its thread still uses the task block.
  for (auto& task : tasks)
    if (task->Thread.joinable()) task->Thread.join();
  {
    std::lock_guard alloc(block->AllocationMutex);
    ++block->AllocationGeneration;
  }
  block->AllocationCondition.notify_all();
}

// Subtasks that ended after giving up their client are counted too; they stay in the list until
// EndActivitySubtasks.
size_t ActivitySubtaskCount(URLmanagementBlock* block) {
  std::lock_guard hold(block->ActivityListLock);
  return block->ActivityTasks.size();
}

}  // namespace xdpudp

void QAVP_DoHTTPconnect(QWB1_client_t* client, int protocol, int setOptions) {
  *client = nullptr;
  uint32_t version = protocol == 1 ? QWB1_VERSION_10 : QWB1_VERSION_11;
  QWB1_stc_t status = QWB1_NewClient(client, version, nullptr, 0);
  if (status != QWB1_STC_OK) {
    // The client stays null, and the later calls are made with that.
    URL_TRACE(fetch_trace, "Error: Unable to create QWB1 client stc=%x, using default\n", status);
    *client = nullptr;
    return;
  }
  if (setOptions == 0) return;
  QWB1_clientoptions_t options{};
  // Options are read with a null client, extended and then set on the new one, so what is not
  // changed here keeps the value that was read. If the read fails, the client is used without
  // these options.
  if (QWB1_ClientOptions(nullptr, sizeof options, nullptr, &options) != QWB1_STC_OK) return;
  // The browser identification stays the layer's own client text.
  options.options |=
      QWB1_OPTION_CLOSE | QWB1_OPTION_IGNCNTLEN | QWB1_OPTION_OPTCNTLEN | QWB1_OPTION_CUTATLIMIT;
  options.version = version;
  QWB1_ClientOptions(*client, sizeof options, &options, nullptr);
}

int QAVP_CreateHTTPclientWorkTask(URLmanagementBlock* block) {
  if (block == nullptr) return 0;
  auto task = std::make_unique<URLactivityTaskBlock>();
  URLactivityTaskBlock* made = task.get();
  try {
    // The thread gets a plain pointer that stays valid when the list grows, because the list holds
    // unique_ptr elements. The block is not in the list yet, so no work can reach it before
    // push_back.
    made->Thread = std::thread(QAVP_DoHTTPactivity, block, made);
  } catch (const std::system_error&) {
    URL_TRACE(fetch_trace, "****Error: Unable to allocate %d bytes for URLactivityTaskBlock\n",
              static_cast<int>(sizeof(URLactivityTaskBlock)));
    return 0;
  }
  std::lock_guard hold(block->ActivityListLock);
  block->ActivityTasks.push_back(std::move(task));
  return 1;
}

// Returns a block already marked as reserved, or nullptr on stop or when the pool cannot grow. The
// caller must pass it on to QAVP_DispatchActivitySubtask, which releases it again if it cannot
// dispatch.
URLactivityTaskBlock* QAVP_LocateFreeActivitySubtask(URLmanagementBlock* block) {
  if (block == nullptr) return nullptr;
  bool fullWait = false;
  for (;;) {
    uint64_t generation = 0;
    {
      std::lock_guard alloc(block->AllocationMutex);
      // Must be read before the search. A block freed during the search then changes the number
      // and the wait below ends at once.
      generation = block->AllocationGeneration;
    }
    {
      std::lock_guard hold(block->ActivityListLock);
      for (auto& task : block->ActivityTasks) {
        std::lock_guard state(task->Lock);
        if (task->ActivityState != kActivityFree) continue;
        // Test and reservation happen under the same Lock, so two searchers cannot get the same
        // block.
        task->ActivityState = kActivityReserved;
        return task.get();
      }
    }
    if (block->Stopping) return nullptr;
    if (fullWait) {
      int32_t managed = 0;
      {
        std::lock_guard list(block->RequestListLock);
        managed = block->ManagedURLcount;
      }
      int32_t count = block->ActivitySubtaskCount;
      // The pool grows only after a full wait and up to about two subtasks for each managed URL:
      // with 10 URLs a count of 20 still allows the 21st, while at 21 the search goes on waiting.
      if (2 * managed >= count) {
        if (QAVP_CreateHTTPclientWorkTask(block) == 0) {
          URL_TRACE(fetch_trace, "****Error: Unable to create HTTP client work task\n");
          return nullptr;
        }
        count = ++block->ActivitySubtaskCount;
        char text[80];
        snprintf(text, sizeof text, "Active URL monitoring task limit increased to %d", count);
        QAV0_JQconsoleMessage("ActionStatus", "Notify", text);
        fullWait = false;
        continue;
      }
    }
    auto started = Clock::now();
    auto until = started + std::chrono::seconds(std::max(block->MaxFreeSubtaskWait, 0));
    std::unique_lock alloc(block->AllocationMutex);
    // The wait runs in slices of at most one second, because the anchor's stop flags can change
    // without a notification of this condition.
    while (block->AllocationGeneration == generation && !ProviderStopping(block) &&
           Clock::now() < until)
      block->AllocationCondition.wait_for(
          alloc, std::min<Clock::duration>(std::chrono::seconds(1), until - Clock::now()));
    if (ProviderStopping(block)) return nullptr;
    auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started);
    // Whole seconds are compared, so a wake-up after 29.9 of 30 seconds does not count as a full
    // wait; the search is repeated and the wait starts anew.
    if (waited.count() >= block->MaxFreeSubtaskWait) fullWait = true;
  }
}

// Expects a reserved task whose request the caller has already added to the entry's counters.
// Returns 1 once the work is handed over or, with waitHere and waitForConfirmation, once it is
// confirmed in time; 0 otherwise.
int QAVP_DispatchActivitySubtask(URLmanagementBlock* block, URLactivityTaskBlock* task,
                                 URLrequestEntry* entry, const char* url, int requestType,
                                 int waitForConfirmation, int waitHere, int saveStatus) {
  if (block == nullptr || task == nullptr) return 0;
  if (entry == nullptr || url == nullptr || QAVP_FindURE(entry) == 0) {
    URL_TRACE(fetch_trace, "URL request entry no longer monitored, request not dispatched\n");
    ReleaseSubtask(block, task);
    return 0;
  }
  size_t length = strlen(url);
  if (length > xdpudp::kRedirectURLlimit) {
    URL_TRACE(fetch_trace, "Input URL length %d longer than supported maximum %d. Not dispatched\n",
              static_cast<int>(length), static_cast<int>(xdpudp::kRedirectURLlimit));
    // No subtask will complete this request, so the counts raised for it are taken back here.
    WithLiveEntry(block, entry, [&] {
      if (waitForConfirmation != 0) --entry->ObjConfirmCount;
      if (entry->ObjRequestOutstanding > 0) --entry->ObjRequestOutstanding;
    });
    ReleaseSubtask(block, task);
    return 0;
  }
  uint16_t contentOutput = 0;
  WithLiveEntry(block, entry, [&] { contentOutput = entry->ContentOutput; });
  {
    // The request is complete in the block before WorkGiven is set below, so the thread cannot
    // start on half of it.
    std::lock_guard hold(task->Lock);
    task->RequestAborted = 0;
    task->RequestType = requestType;
    task->Entry = entry;
    task->WaitForConfirmation = waitForConfirmation;
    task->SaveStatus = saveStatus;
    task->ContentOutput = contentOutput;
    task->URL = url;
  }
  bool waiting = waitForConfirmation != 0 && waitHere != 0;
  // The confirmation mutex is held from before the subtask is woken, so its completion
  // cannot pass unseen.
  std::unique_lock confirm(entry->ConfirmMutex, std::defer_lock);
  int32_t noted = 0;
  if (waiting) {
    confirm.lock();
    std::lock_guard hold(entry->EntryLock);
    noted = entry->ObjConfirmCount;
  }
  {
    std::lock_guard wake(task->Mutex);
    task->WorkGiven = true;
  }
  task->Condition.notify_all();
  if (!waiting) return 1;
  // Compares with the noted value rather than 0, since other requests of the entry may be open: a
  // count going from 3 to 2 ends the wait.
  auto changed = [&] {
    std::lock_guard hold(entry->EntryLock);
    return entry->ObjConfirmCount != noted;
  };
  // In slices, so that a provider stop ends the wait.
  auto until = Clock::now() + std::chrono::seconds(std::max(block->MaxReplyWait, 0));
  bool done = changed();
  while (!done && !ProviderStopping(block) && Clock::now() < until)
    done = entry->ConfirmCondition.wait_for(
        confirm, std::min<Clock::duration>(std::chrono::seconds(1), until - Clock::now()), changed);
  // ConfirmMutex is held again after the wait and Complete needs it to lower the count, so no
  // completion can slip in between the last check and the abort.
  if (!done) {
    std::lock_guard hold(entry->EntryLock);
    // From here on the late completion of this request is ignored.
    task->RequestAborted = 1;
    --entry->ObjConfirmCount;
    if (entry->ObjRequestOutstanding > 0) --entry->ObjRequestOutstanding;
  }
  // Complete takes RequestListLock before ConfirmMutex, so the mutex is given up before the entry
  // is looked up again.
  confirm.unlock();
  // An entry removed during the wait gives 0 even if the confirmation came.
  if (QAVP_FindURE(entry) == 0) return 0;
  if (!done) {
    char text[kURLfieldSize + 80];
    snprintf(text, sizeof text, "URL %s request timeout. Retry at next scheduled sample interval",
             url);
    QAV0_JQconsoleMessage("ActionStatus", "Warning", text);
    return 0;
  }
  return 1;
}

// Body of a subtask's thread. It owns the client from creation to deletion and keeps it over many
// requests, so reconnects counts across requests as well.
void QAVP_DoHTTPactivity(URLmanagementBlock* block, URLactivityTaskBlock* task) {
  QAVP_DoHTTPconnect(&task->Client, 2, 1);
  task->ClientProtocol = 2;
  int reconnects = 0;
  bool gaveUp = false;
  std::unique_lock wait(task->Mutex);
  for (;;) {
    if (gaveUp || task->EndRequested) break;
    // The flags, not the notification itself, decide, so work given before the thread gets here is
    // still seen. Work that is present on waking is run even if an end is requested too.
    task->Condition.wait(wait, [&] { return task->WorkGiven || task->EndRequested; });
    if (!task->WorkGiven) continue;
    task->WorkGiven = false;
    bool hasEntry = false;
    {
      std::lock_guard hold(task->Lock);
      hasEntry = task->Entry != nullptr;
    }
    if (!hasEntry) continue;
    // Released during the fetch, otherwise EndActivitySubtasks would block on this mutex for as
    // long as the request takes.
    wait.unlock();
    gaveUp = !RunRequest(block, task, &reconnects);
    wait.lock();
  }
  wait.unlock();
  DeleteActivity(task);
  DeleteClient(task);
  std::lock_guard hold(task->Lock);
  // Set last, when activity and client are gone; the search for a free subtask passes over this
  // state.
  task->ActivityState = kActivityEnded;
}
