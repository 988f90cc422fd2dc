#include "HttpGet.h"

#include <cstdio>

#include "DownLoadFile.h"
#include "HttpText.h"
#include "SockHelpers.h"
#include "common/EngineFun/Helper.h"

namespace {

const uint32_t kHttpGetTimeoutCap = 10000;
const size_t kHeaderLimit = 1024;
const int kBlock = 4096;

#define HTTPGET_REPORT(...) EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, __VA_ARGS__)

}  // namespace

CHttpGet::CHttpGet()
    : m_nLength(0), m_nRetryPolicy(0), m_nRetryInterval(0), m_maxTries(0),
      m_nFailures(0), m_nError(0), m_nPort(80), m_nSpeedLimit(0),
      m_nLastStatus(0), m_nExtraTries(1), m_nConnectTimeout(10000), m_nRecvTimeout(10000), m_nSendTimeout(10000),
      m_nRequestStart(0), m_bRewrite(false), m_bRangeRefused(false), m_nAnswer(0), m_bRangeRestarted(false),
      m_socketEvent(WSA_INVALID_EVENT), m_wake(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  (void)Sock_EnsureSocketLib();  // without it every socket call fails and is reported there
  m_socketEvent = WSACreateEvent();
}

CHttpGet::~CHttpGet() {
  if (m_socketEvent != WSA_INVALID_EVENT) WSACloseEvent(m_socketEvent);
  if (m_wake != nullptr) CloseHandle(m_wake);
}

void CHttpGet::SetTimeouts(uint32_t sendMs, uint32_t recvMs, uint32_t connectMs) {
  if (sendMs) m_nSendTimeout = sendMs < kHttpGetTimeoutCap ? sendMs : kHttpGetTimeoutCap;
  if (recvMs) m_nRecvTimeout = recvMs < kHttpGetTimeoutCap ? recvMs : kHttpGetTimeoutCap;
  if (connectMs) m_nConnectTimeout = connectMs < kHttpGetTimeoutCap ? connectMs : kHttpGetTimeoutCap;
}

void CHttpGet::SetRetry(int policy, uint32_t intervalMs, uint32_t maxTries) {
  m_nRetryPolicy = policy;
  m_nRetryInterval = intervalMs;
  m_maxTries = DownLoadMaxTries(policy, maxTries);
}

int CHttpGet::Download(const char* url, const char* localFile, void*, uint32_t start, uint32_t end, int, uint32_t speedLimit,
                       int, int parts) {
  if (url == nullptr || localFile == nullptr || *localFile == '\0') {
    ENGINE_ASSERT(false && "文件名为空");
    return DOWNLOAD_RESULT_FAILED;
  }
  if (!HttpText::AddressBytesOk(url)) return DOWNLOAD_RESULT_FAILED;
  // The failure count and the last status carry over from earlier calls, so
  // a server that kept failing is asked less often.
  m_nError = 0;
  m_bRangeRestarted = false;
  m_strAddress = url;
  m_strTarget = localFile;
  m_nSpeedLimit = speedLimit;
  m_speed.Restart();
  m_budget.Start(m_bounds);
  CDownLoadWatchdog watchdog(m_budget);
  const CString partFile = DownLoadPartFile(localFile);
  m_strAddress.Replace("\\", "/");
  if (!Split()) {
    m_strAddress = "http://" + m_strAddress;
    if (!Split()) {
      HTTPGET_REPORT("解析HTTP文件头失败");
      return DOWNLOAD_RESULT_FAILED;
    }
  }
  for (;;) {
    if (Attempt(start, end, parts)) return DOWNLOAD_RESULT_OK;
    if (!m_budget.Check()) return EndByBudget(m_budget, partFile, url);
    HTTPGET_REPORT("下载失败,错误代码:%d", m_nError);
    m_nError = 0;
    if (m_bRangeRefused) {  // the part file was dropped; fetch it whole once more
      m_bRangeRefused = false;
      continue;
    }
    uint32_t f = m_nFailures, m = m_maxTries, s = static_cast<uint32_t>(m_nLastStatus);
    if (s >= 300 && s <= 399 && f <= m + m_nExtraTries) {
      if (!Split()) {
        HTTPGET_REPORT("解析HTTP文件头失败");
        return DOWNLOAD_RESULT_FAILED;
      }
      continue;
    }
    if (f < m) continue;
    if (s >= 500 && f <= m + m_nExtraTries) continue;
    return DOWNLOAD_RESULT_FAILED;
  }
}

// Host, path and port change only when the whole address is valid.
bool CHttpGet::Split() { return HttpText::SplitAddress(m_strAddress, m_strHost, m_strPath, m_nPort); }

void CHttpGet::Fail(int error) {
  m_nError = error;
  ++m_nFailures;
}

bool CHttpGet::Attempt(uint32_t start, uint32_t end, int parts) {
  if (parts >= 2 && !ProbeLength(start, end)) return false;
  CString partFile = DownLoadPartFile(m_strTarget);
  bool ok = RunPart(partFile);
  if (ok && !DownLoadReplaceFile(partFile, m_strTarget)) {
    Fail(7);
    HTTPGET_REPORT("换名失败");
    ok = false;
  }
  return ok;
}

bool CHttpGet::ProbeLength(uint32_t start, uint32_t end) {
  SOCKET s = Connect(m_strHost, m_nPort);
  if (s == INVALID_SOCKET) return false;
  m_nRequestStart = start;
  if (!Exchange(s, start, end)) {
    CloseSocket(s);
    Fail(2);
    HTTPGET_REPORT("发送HTTP文件头失败");
    return false;
  }
  CloseSocket(s);
  return true;
}

SOCKET CHttpGet::Connect(const CString& host, uint16_t port) {
  if (m_socketEvent == WSA_INVALID_EVENT || m_wake == nullptr) {
    Fail(1);
    return INVALID_SOCKET;
  }
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    Fail(1);
    return INVALID_SOCKET;
  }
  // Closing the socket would end a blocked call too, but its handle value
  // could be handed to another socket before this thread is done with it.
  ResetEvent(m_wake);
  m_budget.Arm([this] { SetEvent(m_wake); });
  sockaddr_in address;
  if (!Sock_ResolveName(port, host, &address) || !ConnectSocket(s, address)) {
    CloseSocket(s);
    Fail(1);
    return INVALID_SOCKET;
  }
  return s;
}

void CHttpGet::CloseSocket(SOCKET s) {
  m_budget.Disarm();
  shutdown(s, SD_BOTH);
  closesocket(s);
}

// Without a time-out of its own, as a blocking connect: the budget ends it.
// The socket blocks again afterwards.
bool CHttpGet::ConnectSocket(SOCKET s, const sockaddr_in& address) {
  WSAResetEvent(m_socketEvent);
  if (WSAEventSelect(s, m_socketEvent, FD_CONNECT) != 0) return false;
  bool connected = connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  if (!connected && WSAGetLastError() == WSAEWOULDBLOCK) {
    HANDLE both[2] = {m_socketEvent, m_wake};
    WSANETWORKEVENTS seen = {};
    connected = WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0 &&
                WSAEnumNetworkEvents(s, m_socketEvent, &seen) == 0 && (seen.lNetworkEvents & FD_CONNECT) &&
                seen.iErrorCode[FD_CONNECT_BIT] == 0;
  }
  u_long blocking = 0;
  return WSAEventSelect(s, nullptr, 0) == 0 && ioctlsocket(s, FIONBIO, &blocking) == 0 && connected;
}

// One overlapped receive or send that its time-out or the watchdog's wake-up
// cancels; a reset that comes while it waits is reported as the error it is.
int CHttpGet::Transfer(SOCKET s, char* buffer, int length, bool receive) {
  WSABUF chunk = {static_cast<ULONG>(length), buffer};
  WSAOVERLAPPED pending = {};
  pending.hEvent = m_socketEvent;
  WSAResetEvent(m_socketEvent);
  DWORD done = 0, flags = 0;
  const int started = receive ? WSARecv(s, &chunk, 1, &done, &flags, &pending, nullptr)
                              : WSASend(s, &chunk, 1, &done, 0, &pending, nullptr);
  if (started == 0) return static_cast<int>(done);
  if (WSAGetLastError() != WSA_IO_PENDING) return -1;
  HANDLE both[2] = {m_socketEvent, m_wake};
  const DWORD waited = WaitForMultipleObjects(2, both, FALSE, receive ? m_nRecvTimeout : m_nSendTimeout);
  if (waited != WAIT_OBJECT_0) CancelIoEx(reinterpret_cast<HANDLE>(s), &pending);
  // Buffer and record are free again only once the call has ended.
  if (WSAGetOverlappedResult(s, &pending, &done, TRUE, &flags)) return static_cast<int>(done);
  if (waited != WAIT_OBJECT_0) WSASetLastError(waited == WAIT_TIMEOUT ? WSAETIMEDOUT : WSAEINTR);
  return -1;
}

bool CHttpGet::SendAll(SOCKET s, std::string bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    const int n = Transfer(s, &bytes[sent], static_cast<int>(bytes.size() - sent), false);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string CHttpGet::BuildRequest(uint32_t start, uint32_t end) const {
  std::string r = "GET " + m_strPath.Str() + " HTTP/1.1\r\n";
  r += "Host: " + m_strHost.Str() + "\r\n";
  r += "Accept: */*\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n";
  if (!m_strReferer.IsEmpty()) r += "Referer: " + m_strReferer.Str() + "\r\n";
  r += "User-Agent: Mozilla/4.0 \t\t\t (compatible; MSIE 5.0; Windows NT; DigExt; Agent;)\r\n";
  r += HttpText::RangeLine(start, end);
  r += "Connection: close\r\n\r\n";
  return r;
}

bool CHttpGet::Exchange(SOCKET s, uint32_t start, uint32_t end) {
  m_nAnswer = 0;
  std::string request = BuildRequest(start, end);
  if (!SendAll(s, request)) return false;  // the caller shuts it down
  std::string header;
  bool ended = false;
  while (header.size() < kHeaderLimit) {
    char c;
    int n = Transfer(s, &c, 1, true);
    if (n < 0) return false;
    if (n == 0) break;
    header += c;
    if (header.size() >= 4 && header.compare(header.size() - 4, 4, "\r\n\r\n") == 0) {
      ended = true;
      break;
    }
  }
  // A header cut by the limit or by a close must not leak into the file.
  if (!ended) return false;
  return ParseHeader(header);
}

bool CHttpGet::ParseHeader(const std::string& header) {
  std::string lower = HttpText::Lower(header);
  int status = 0;
  if (!HttpText::ParseStatus(lower, status)) return false;
  m_nAnswer = status;
  if (status >= 300 && status <= 399) {
    std::string location;
    if (!HttpText::FindField(lower, "location:", location) || location.empty()) return false;
    m_nLastStatus = status;
    m_strReferer = m_strAddress;
    m_strAddress = HttpText::RedirectTarget(m_strAddress, CString(location));
    return false;
  }
  m_nLastStatus = status;
  if (status >= 400) return false;
  std::string value;
  uint32_t length = 0;
  if (!HttpText::FindField(lower, "content-length:", value) || !HttpText::ParseLength(value, length)) return false;
  if (status == 206 && HttpText::FindField(lower, "content-range:", value)) {
    uint32_t from = 0;
    if (!HttpText::ParseRangeStart(value, from) || from != m_nRequestStart) return false;
  }
  // A full body to a resumed request replaces the part file, never follows it.
  m_bRewrite = m_nRequestStart > 0 && status != 206;
  m_nLength = static_cast<int32_t>(length);
  // A length past the bound is refused before any of the body is read.
  return m_budget.Announce((m_bRewrite ? 0 : static_cast<uint64_t>(m_nRequestStart)) + length);
}

bool CHttpGet::RunPart(const CString& partFile) {
  SOCKET s = Connect(m_strHost, m_nPort);
  if (s == INVALID_SOCKET) return false;
  CDownLoadFile file;
  DWORD error = 0;
  if (!file.Open(partFile, error)) {
    CloseSocket(s);
    Fail(3);
    HTTPGET_REPORT("下载失败%d", static_cast<int>(error));
    return false;
  }
  if (!file.SeekToEnd()) {
    CloseSocket(s);
    Fail(3);
    HTTPGET_REPORT("文件定位失败");
    return false;
  }
  uint64_t held = file.Length();
  m_nRequestStart = held > 0x7FFFFFFFull ? 0x7FFFFFFFu : static_cast<uint32_t>(held);
  m_bRewrite = false;
  if (!Exchange(s, m_nRequestStart, 0)) {
    file.Close();
    CloseSocket(s);
    if (m_nAnswer == 416 && m_nRequestStart > 0 && !m_bRangeRestarted) {
      // The server has less than the part file holds: start over from 0.
      DeleteFileA(partFile);
      m_bRangeRestarted = true;
      m_bRangeRefused = true;
      m_nError = 2;
      return false;
    }
    Fail(2);
    HTTPGET_REPORT("发送HTTP文件头失败");
    return false;
  }
  if (m_bRewrite && !file.Truncate(0)) {
    CloseSocket(s);
    Fail(3);
    HTTPGET_REPORT("文件定位失败");
    return false;
  }
  int32_t total = m_nLength;
  if (total <= 0) {
    printf("文件下载成功！下载结束！\n");
  } else {
    char buffer[kBlock];
    int32_t received = 0;
    const uint64_t base = m_bRewrite ? 0 : m_nRequestStart;
    while (received < total) {
      m_speed.Limit(m_nSpeedLimit);
      int want = total - received < kBlock ? total - received : kBlock;
      int n = Transfer(s, buffer, want, true);
      if (n <= 0) {
        // A close before the announced length is a failure too; the part file
        // stays for the resume unless the connection broke.
        int code = n < 0 ? WSAGetLastError() : 0;
        file.Close();
        if (n < 0 && code != WSAETIMEDOUT) DeleteFileA(partFile);
        Fail(4);
        CloseSocket(s);
        return false;
      }
      if (!file.Write(buffer, static_cast<uint32_t>(n))) {
        Fail(5);
        file.Close();
        CloseSocket(s);
        return false;
      }
      m_speed.Count(static_cast<uint32_t>(n));
      received += n;
      if (!m_budget.Count(static_cast<uint32_t>(n), base + static_cast<uint64_t>(received))) {
        file.Close();
        Fail(4);
        CloseSocket(s);
        return false;
      }
      Sleep(1);
    }
  }
  file.Close();
  CloseSocket(s);
  return true;
}
