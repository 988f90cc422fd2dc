#include "INetDownLoad.h"

#include <objbase.h>

#include <atomic>
#include <memory>
#include <string>

#include "BlockingCallThread.h"
#include "DownLoadFile.h"
#include "HttpText.h"
#include "common/EngineFun/Helper.h"
#include "common/Locks.h"

namespace {

const DWORD kINetTimeout = 12002;  // ERROR_INTERNET_TIMEOUT
const DWORD kBlock = 4096;

const INetApi kRealApi = {InternetOpenA, InternetOpenUrlA, HttpQueryInfoA, InternetReadFile, InternetCloseHandle};

#define INET_PRINT(...) EngineFunc::EngineFunc_DebugPrint(0, __VA_ARGS__)

std::atomic<const INetApi*>& ApiSlot() {
  static std::atomic<const INetApi*> api{&kRealApi};
  return api;
}
const INetApi& Api() { return *ApiSlot().load(); }

// The session shared by every CINetDownLoad of the process. Users take a
// copy, so a session closed by UnInit lives on until the requests opened
// through it are done.
struct INetSession {
  CSemiAutoIntLock lock;
  std::shared_ptr<void> handle;
  bool opened = false;  // a session was opened through the current table
};
INetSession& Session() {
  // Never destroyed: a downloader torn down at static exit may still use it.
  static INetSession* session = new INetSession;
  return *session;
}

// The current session, opened when there is none; null when it cannot be
// opened. `first` tells whether it is the first one opened at all.
std::shared_ptr<void> TakeSession(bool& first) {
  INetSession& session = Session();
  CSALocker hold(&session.lock);
  first = false;
  if (session.handle) return session.handle;
  const INetApi& api = Api();
  HINTERNET handle = api.open("InetURL:/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (handle == nullptr) {
    INET_PRINT("InternetOpen CALL fails GetLastError:%d", static_cast<int>(GetLastError()));
    return nullptr;
  }
  if (&api == &kRealApi) {
    // Its own time-outs end a stalled call where WinINet keeps them; the
    // budget ends it where it does not.
    DWORD ms = kLowSpeedMs;
    for (DWORD option : {INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_CONNECT_TIMEOUT})
      InternetSetOptionA(handle, option, &ms, sizeof(ms));
  }
  auto close = api.closeHandle;
  session.handle.reset(handle, [close](void* h) { close(static_cast<HINTERNET>(h)); });
  first = !session.opened;
  session.opened = true;
  return session.handle;
}

// Dropped from the shared slot; closed when its last user lets go.
void DropSession(bool forget) {
  INetSession& session = Session();
  std::shared_ptr<void> dropped;
  CSALocker hold(&session.lock);
  dropped.swap(session.handle);
  if (forget) session.opened = false;
}

// A header as text; false when it is missing or unreadable.
[[nodiscard]] bool QueryText(HINTERNET request, DWORD level, std::string& value) {
  char buffer[256];
  DWORD length = sizeof(buffer) - 1;
  if (!Api().queryInfo(request, level, buffer, &length, nullptr)) return false;
  if (length >= sizeof(buffer)) length = sizeof(buffer) - 1;
  buffer[length] = '\0';
  value = HttpText::Trim(buffer);
  return true;
}

// One request of an attempt, shared with the call thread: a call that was
// left running still owns the buffer it reads into and the handle it gets.
// Only the call thread opens, reads and closes it, in that order: a close
// reads what is left of the body first (Wine), so it is a call like any
// other, and one that does not come back is left too.
struct INetRequest {
  std::shared_ptr<void> session;
  std::string address;
  std::string header;
  HINTERNET handle = nullptr;
  DWORD error = 0;
  // Two blocks: the next is read while the caller writes the last.
  struct Block {
    char bytes[kBlock];
    DWORD got = 0;
    BOOL ok = FALSE;
    DWORD error = 0;
  } blocks[2];

  void Open() {
    // Never from or into the URL cache: the side file is the only copy.
    handle = Api().openUrl(static_cast<HINTERNET>(session.get()), address.c_str(),
                           header.empty() ? nullptr : header.c_str(), static_cast<DWORD>(header.size()),
                           INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
    error = GetLastError();
  }
  void Read(int slot) {
    Block& b = blocks[slot];
    b.got = 0;
    b.ok = Api().readFile(handle, b.bytes, kBlock, &b.got);
    b.error = GetLastError();
  }
  void Close() {
    if (handle != nullptr) Api().closeHandle(handle);
    handle = nullptr;
  }
};

}  // namespace

const INetApi* SetINetApi(const INetApi* api) {
  // A session belongs to the table that opened it.
  DropSession(true);
  return ApiSlot().exchange(api ? api : &kRealApi);
}

CINetDownLoad::CINetDownLoad()
    : m_nExpected(0), m_nDone(0), m_bDelta(false), m_pProgress(nullptr), m_nRetryPolicy(0), m_nRetryInterval(0),
      m_maxTries(0) {}

int CINetDownLoad::Init() { return JoinSession() ? 1 : 0; }

std::shared_ptr<void> CINetDownLoad::JoinSession() {
  bool first = false;
  std::shared_ptr<void> session = TakeSession(first);
  // Only the process's first session clears its opener's retries; one opened
  // again after another object's UnInit changes nobody's settings.
  if (first) {
    m_nRetryPolicy = 0;
    m_nRetryInterval = 0;
    m_maxTries = 0;
  }
  return session;
}

int CINetDownLoad::UnInit() {
  // Cleared, so a later Init opens a new session instead of using a dead one.
  DropSession(false);
  // No CoUninitialize: this downloader never initialised COM, and the
  // caller's apartment (a browser's, say) must outlive it.
  return 1;
}

void CINetDownLoad::SetRetry(int policy, uint32_t intervalMs, uint32_t maxTries) {
  m_nRetryPolicy = policy;
  m_nRetryInterval = intervalMs;
  m_maxTries = DownLoadMaxTries(policy, maxTries);
}

namespace {

int Crowded(const char* url) {
  EngineFunc::EngineFunc_ReportError(0, __FILE__, __LINE__, "下载中止(%s):%s", "调用过多", url);
  return DOWNLOAD_RESULT_TIMEDOUT;
}

}  // namespace

int CINetDownLoad::Download(const char* url, const char* localFile, void*, uint32_t start, uint32_t end, int,
                            uint32_t speedLimit, int fetchBody, int) {
  if (url == nullptr || localFile == nullptr || *localFile == '\0') {
    ENGINE_ASSERT(false && "文件名为空");
    return DOWNLOAD_RESULT_FAILED;
  }
  // Checked before the target is touched; WinINet would send such bytes as they are.
  if (!HttpText::AddressBytesOk(url)) return DOWNLOAD_RESULT_FAILED;
  uint32_t tries = 0;
  m_speed.Restart();  // bytes of an earlier call are no part of this one's limit
  m_budget.Start(m_bounds);
  // Past the cap of left calls a new call fails at once, as one that would
  // stall.
  CBlockingCallThread calls;
  if (!calls.Ready()) return Crowded(url);
  // The body goes to a side file that takes the target's name only whole: a
  // kill or a cut leaves the target as it was. Each call starts it anew.
  const CString side = DownLoadTempFile(localFile);
  CDownLoadFile file;
  std::shared_ptr<INetRequest> request;
  auto closeRequest = [&]() {
    if (!request) return;
    std::shared_ptr<INetRequest> closing = std::move(request);
    calls.Finish([closing] { closing->Close(); });
  };
  auto fail = [&]() {
    closeRequest();
    file.Close();
    SetFileAttributesA(side, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(side);
    return DOWNLOAD_RESULT_FAILED;
  };
  auto spent = [&]() {
    closeRequest();
    file.Close();
    return EndByBudget(m_budget, side, url);
  };
  auto finish = [&]() {
    closeRequest();
    file.Close();
    if (DownLoadReplaceFile(side, localFile)) return DOWNLOAD_RESULT_OK;
    INET_PRINT("下载失败%d", static_cast<int>(GetLastError()));
    return fail();
  };
  for (;;) {  // file set-up
    SetFileAttributesA(side, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(side);
    DWORD openError = 0;
    if (!file.Open(side, openError)) {
      INET_PRINT("下载失败,错误代码%d", static_cast<int>(openError));
      return DOWNLOAD_RESULT_FAILED;
    }
    bool resume = false;
    for (;;) {  // attempt
      ++tries;
      if (!m_budget.Check()) return spent();
      m_nDone = 0;
      m_nExpected = 0;
      CString address(url);
      address.MakeLower();
      address.Replace("\\", "/");
      uint32_t held = static_cast<uint32_t>(file.Length());
      uint32_t from = resume ? held : start;
      request = std::make_shared<INetRequest>();
      request->session = JoinSession();
      request->address = address.Str();
      if (resume || start != 0 || end != 0) request->header = HttpText::RangeLine(from, from < end ? end : 0);
      // A call the budget ends is left to the call thread, which closes the
      // request when the call comes back.
      std::shared_ptr<INetRequest> shared = request;
      if (!calls.Ready()) {  // the last call thread was left
        fail();
        return Crowded(url);
      }
      if (!calls.Run([shared] { shared->Open(); }, m_budget) || m_budget.Ended()) return spent();
      if (request->handle == nullptr) {
        DWORD e = request->error;
        closeRequest();
        if (e == kINetTimeout && tries < m_maxTries) continue;
        INET_PRINT("下载失败%d", static_cast<int>(e));
        return fail();
      }
      const HINTERNET handle = request->handle;
      DWORD status = 0, statusSize = sizeof(status);
      if (!Api().queryInfo(handle, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize, nullptr) ||
          (status != 200 && status != 206)) {
        INET_PRINT("下载失败%d", static_cast<int>(GetLastError()));
        return fail();
      }
      if (fetchBody == 0) return finish();
      std::string value;
      uint32_t announced = 0;
      if (QueryText(handle, HTTP_QUERY_CONTENT_LENGTH, value) && !HttpText::ParseLength(value, announced)) {
        INET_PRINT("下载失败%d", static_cast<int>(status));
        return fail();
      }
      if (held > 0) {
        uint32_t from = 0;
        bool continues = status == 206 && (!QueryText(handle, HTTP_QUERY_CONTENT_RANGE, value) ||
                                           (HttpText::ParseRangeStart(HttpText::Lower(value), from) && from == held));
        // A whole body to a Range request replaces what is there.
        if (!continues && !file.Truncate(0)) return fail();
      }
      m_nExpected = static_cast<uint32_t>(file.Length()) + announced;
      // A length past the bound is refused before any of the body is read.
      if (!m_budget.Announce(file.Length() + announced)) return spent();
      int slot = 0;
      if (!calls.Post([shared] { shared->Read(0); })) return spent();
      for (;; slot ^= 1) {
        if (!calls.Wait(m_budget) || m_budget.Ended()) return spent();
        const INetRequest::Block& block = request->blocks[slot];
        const DWORD got = block.got;
        if (!block.ok || got == 0) break;
        const int next = slot ^ 1;
        if (!calls.Post([shared, next] { shared->Read(next); })) return spent();
        m_speed.Count(got);
        m_speed.Limit(speedLimit);
        m_nDone += got;
        if (!file.Write(block.bytes, got)) return fail();
        if (!m_budget.Count(got, file.Length())) return spent();
        Sleep(1);
        if (m_pProgress) {
          m_pProgress(static_cast<int32_t>(announced), static_cast<int32_t>(m_nDone));
          if (m_bDelta) m_nDone = 0;
        }
      }
      const INetRequest::Block& last = request->blocks[slot];
      DWORD e = last.error;
      INET_PRINT("下载跳出%d,%d,%d,%s\n", static_cast<int>(last.got), static_cast<int>(last.ok), static_cast<int>(e),
                 address.GetString());
      uint32_t length = static_cast<uint32_t>(file.Length());
      if (length == m_nExpected) {
        INET_PRINT("下载成功%s\n", address.GetString());
        return finish();
      }
      closeRequest();
      if (e == kINetTimeout) {
        INET_PRINT("下载超时%s", address.GetString());
        resume = true;
        if (tries < m_maxTries) continue;
      }
      if (tries >= m_maxTries) return fail();
      file.Close();
      INET_PRINT("下载失败%s,长度有问题:文件长度%d,实际下载%d,代码编号:%d\n", address.GetString(),
                 static_cast<int>(length), static_cast<int>(m_nExpected), static_cast<int>(e));
      break;  // delete and fetch anew
    }
  }
}
