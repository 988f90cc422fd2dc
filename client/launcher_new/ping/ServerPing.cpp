/*
 * Measures each login server's latency. RunPing snapshots at most kMaxPingRows rows, and
 * CreatePingServer starts an IOCP library sized for them with one PingServerSession per row.
 * ConnectAllPingSessions connects each session to its row's ip and pingport. A connected session
 * sends a 14-byte message carrying the current time; the answer echoes its low 16 bits, and OnRecv
 * stores half the difference in the list. outstanding falls once per failed connect or disconnect.
 * RunPing pumps the library until outstanding reaches zero or the wait ends, then clears
 * measuring, picks the fastest row per group, calls the completion and tears down.
 */
#include "ServerPing.h"

#include <cstring>

#include "NewNetwork/Packet/PacketHeader.h"
#include "NewNetwork/Server/IOCPServer.h"
#include "NewNetwork/Server/IoHandler.h"
#include "NewNetwork/Session/Session.h"
#include "ServerListIni.h"
#include "ServerSessionManager.h"
#include "common/EngineFun/Helper.h"
#include "common/ThreadBuffer.h"

namespace ServerPing {

namespace {

// BuildPingMessage writes the four-byte time here; OnRecv reads back two bytes, the low 16 bits on
// little-endian Windows.
const size_t kEchoedTimeOffset = 10;

NetworkObject* NoAcceptedObject() { return nullptr; }
void DestroyNothing(NetworkObject*) {}

// The ping only connects out: no sessions are accepted, and connect threads are capped at
// MAX_CONNECT_THREAD. The destroy callbacks do nothing because PingCounter's unique_ptrs own the
// sessions.
IOHANDLER_DESC PingHandlerDesc(uint32_t n) {
  IOHANDLER_DESC desc = {};
  desc.dwIoHandlerKey = 0;
  desc.dwMaxAcceptSession = 0;
  desc.dwMaxConnectSession = n;
  desc.dwSendBufferSize = 128;
  desc.dwRecvBufferSize = 128;
  desc.dwTimeOut = 180000;
  desc.dwMaxPacketSize = 128;
  desc.dwNumberOfIoThreads = 4;
  desc.dwNumberOfAcceptThreads = 0;
  desc.dwNumberOfConnectThreads = n < MAX_CONNECT_THREAD ? n : MAX_CONNECT_THREAD;
  desc.dwSessionValue = 30000;
  desc.bScramble = 1;
  desc.dwSocketBufferSize = 128;
  desc.bAcceptNoPause = 0;
  desc.fnCreateAcceptedObject = &NoAcceptedObject;
  desc.fnDestroyAcceptedObject = &DestroyNothing;
  desc.fnDestroyConnectedObject = &DestroyNothing;
  desc.bSessionFlag = 1;
  desc.dwSendListMaxBlocks = 0;
  desc.dwRecvListMaxBlocks = 0;
  return desc;
}

const BUFFER_POOL_DESC kPingPool = {1, 1, 2, 5, 128, 128};

// The rows a run pings: the list's first kMaxPingRows.
std::vector<ServerEntry> RowsToPing(const ServerList& list) {
  std::vector<ServerEntry> rows = list.Rows();
  if (rows.size() > kMaxPingRows) {
    // Rows past the limit get no session and keep whatever ping they already hold.
    EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "服务器太多：%u个，只测前%u个的速度",
                                       static_cast<unsigned>(rows.size()), static_cast<unsigned>(kMaxPingRows));
    rows.resize(kMaxPingRows);
  }
  return rows;
}

}  // namespace

PingCounter::~PingCounter() {
  server.reset();
  sessions.clear();
}

PingServerSession::PingServerSession(PingCounter* counter, uint32_t entryIndex)
    : ServerSession(&ServerSessionManager::GetInstance()),
      m_counter(counter),
      m_entryIndex(entryIndex),
      m_lastRoundTrip(kNoRoundTrip) {}

void BuildPingMessage(char (&message)[kPingMessageSize], DWORD now) {
  memset(message, 0, sizeof(message));
  const uint32_t size = kPingMessageSize;
  // Layout: a 4-byte size at 0, the flag at 4, the type at kPacketTypeOffset and the time at 10;
  // every other byte is zero.
  memcpy(message, &size, 4);
  message[4] = static_cast<char>(msgflag_normal);
  memcpy(message + kPacketTypeOffset, &PING_MSG_TYPE, 2);
  memcpy(message + kEchoedTimeOffset, &now, 4);
}

// The subtraction wraps modulo 65536: now's low bits 5 and echoed 65530 give 11.
uint16_t RoundTrip(DWORD now, uint16_t echoed) { return static_cast<uint16_t>(static_cast<uint16_t>(now) - echoed); }

void PingServerSession::OnConnect(bool success, uint32_t sessionId) {
  // A failed connect counts as finished here so the wait can end early.
  if (!success) {
    m_lastRoundTrip = kNoRoundTrip;
    InterlockedDecrement(&m_counter->outstanding);
    return;
  }
  ServerSession::OnConnect(true, sessionId);
  char message[kPingMessageSize];
  BuildPingMessage(message, timeGetTime());
  Send(message);
}

void PingServerSession::OnRecv(char* packet, uint32_t size) {
  char* buffer = CThreadBuffer::GetBuffer();
  if (buffer == nullptr) return;
  char* message = DecompressPacket(buffer + kDecompressAreaOffset, packet, size);
  if (message == nullptr) return;
  // The echoed time lies at offsets 10 and 11: a shorter answer has none.
  if (PacketSize(message) < kEchoedTimeOffset + 2) return;
  if (PacketType(message) != PING_MSG_TYPE) return;
  // After the wait ends, answers are dropped so the list no longer changes once the fastest rows
  // are chosen.
  if (m_counter->measuring == 0) return;
  uint16_t echoed;
  memcpy(&echoed, message + kEchoedTimeOffset, 2);
  m_lastRoundTrip = RoundTrip(timeGetTime(), echoed);
  (void)m_counter->list->SetPing(m_entryIndex, m_lastRoundTrip / 2);  // the index came from the list
  if (Session* session = GetSession()) session->SetClose();
}

void PingServerSession::OnDisconnect() {
  ServerSession::OnDisconnect();
  InterlockedDecrement(&m_counter->outstanding);
}

[[nodiscard]] bool CreatePingServer(uint32_t n, PingCounter& counter) {
  // Sessions are created and connected even when Init fails. outstanding is set to n before any
  // connect, so early callbacks count down from n.
  counter.server.reset(new IOCPServer(true));
  bool started = counter.server->Init(PingHandlerDesc(n), kPingPool);
  for (uint32_t i = 0; i < n; ++i) counter.sessions.emplace_back(new PingServerSession(&counter, i));
  InterlockedExchange(&counter.outstanding, static_cast<LONG>(n));
  ConnectAllPingSessions(counter);
  return started;
}

void ConnectAllPingSessions(PingCounter& counter) {
  IoHandler* handler = counter.server ? counter.server->GetIoHandler(0) : nullptr;
  // The loop is bounded by both sizes. Without a handler, each row is reported and nothing is
  // connected.
  for (size_t i = 0; i < counter.sessions.size() && i < counter.rows.size(); ++i) {
    if (handler == nullptr) {
      ENGINE_REPORT("pIoHandler1");
      continue;
    }
    handler->Connect(counter.rows[i].ip.c_str(), counter.sessions[i].get(), counter.rows[i].pingport);
  }
}

void RunPing(ServerList& list, DWORD waitMs, PingRunStats* stats) {
  std::unique_ptr<PingCounter> counter;
  DWORD start = timeGetTime();
  try {
    counter.reset(new PingCounter(&list));
    counter->rows = RowsToPing(list);
    // A server that does not start measures nothing: every row keeps its default, unwaited.
    if (!CreatePingServer(static_cast<uint32_t>(counter->rows.size()), *counter)) waitMs = 0;
    // The wait is timed from after the connects. Unsigned subtraction stays correct when
    // timeGetTime wraps.
    start = timeGetTime();
    while (counter->outstanding != 0 && timeGetTime() - start < waitMs) {
      counter->server->Update();
      Sleep(1);
    }
  } catch (...) {
    // Out of memory: the rows keep what they have; the callback still runs.
  }
  // measuring is cleared before selection, so a late OnRecv cannot write into rows being chosen.
  if (counter) InterlockedExchange(&counter->measuring, 0);
  if (stats != nullptr) {
    stats->waitMs = timeGetTime() - start;
    stats->outstandingAtEnd = counter ? counter->outstanding : 0;
  }
  // Selection covers the whole list, including rows beyond kMaxPingRows.
  SelectFastestPerGroup(list);
  list.Complete();
  if (counter) {
    PingCounter* run = counter.get();
    // The library is torn down here, while the counter and its sessions still exist; outstanding
    // is read only afterwards.
    run->server.reset();
    if (stats != nullptr) stats->outstandingAfterTeardown = run->outstanding;
  }
}

unsigned __stdcall PingThreadProc(void* serverList) {
  // A null argument measures nothing and calls no completion.
  if (serverList != nullptr) RunPing(*static_cast<ServerList*>(serverList), kPingWaitMs, nullptr);
  return 0;
}

void InstallNetworkPing() { SetPingThreadProc(&PingThreadProc); }

}  // namespace ServerPing
