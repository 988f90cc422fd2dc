/*
 * Starts Winsock once per process and wraps socket work in bounded event waits: each of the
 * receive, send and connect helpers binds an event with WSAEventSelect, waits up to the caller's
 * time-out, then detaches the event before returning. Connecting resolves the host to one IPv4
 * address and then runs an event-bound connect. Received bytes pass through a heap ring:
 * Sock_FillRecvRing receives into it, Sock_ReadLine takes header lines a byte at a time and
 * Sock_ReadBlock empties whatever it holds, so header lines and body blocks come from the same
 * ring in order. The ring owns only its buffer, not the socket.
 */
#include "SockHelpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/EngineFun/Helper.h"

int Sock_InitSocketLib() {
  WSADATA data;
  // Only Winsock 2.2 is accepted; a successful start that reports another version is undone with
  // WSACleanup, so a failed init leaves no start to balance.
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return -1;
  if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
    WSACleanup();
    return -1;
  }
  return 0;
}

[[nodiscard]] bool Sock_EnsureSocketLib() {
  // One ordered place for the process's Winsock start; never cleaned up, like
  // the system's own start that lasts for the life of the process.
  static const bool started = Sock_InitSocketLib() == 0;
  return started;
}

int Sock_SetSocketOptions(SOCKET s) {
  int on = 1;
  // Keep-alive is required and its failure returns -1; the buffer-size options below are only
  // reported when they fail and still return 0.
  if (setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof(on)) != 0) return -1;
  int zero = 0;
  if (setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&zero), sizeof(zero)) != 0)
    EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "设置SO_SNDBUF失败");
  if (setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&zero), sizeof(zero)) != 0)
    EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "设置SO_RCVBUF失败");
  return 0;
}

void Sock_CloseSocket(SOCKET s) { closesocket(s); }

int Sock_RecvWithTimeout(SOCKET s, char* buffer, int length, uint32_t timeoutMs, DWORD* waitResult) {
  WSAEVENT ev = WSACreateEvent();
  if (ev == WSA_INVALID_EVENT) return -1;
  // Each pass waits up to timeoutMs on its own, so a call that loops through several would-block
  // receives can take longer than timeoutMs in all.
  for (;;) {
    WSAEventSelect(s, ev, FD_READ | FD_CLOSE);
    DWORD wait = WSAWaitForMultipleEvents(1, &ev, FALSE, timeoutMs, FALSE);
    // Time-out or wait failure: the wait result goes to *waitResult, which a caller can compare
    // with kSockWaitTimeout.
    if (wait != WSA_WAIT_EVENT_0) {
      WSAEventSelect(s, nullptr, 0);
      WSACloseEvent(ev);
      if (waitResult) *waitResult = wait;
      return -1;
    }
    WSANETWORKEVENTS events;
    std::memset(&events, 0, sizeof(events));
    WSAEnumNetworkEvents(s, ev, &events);
    // Only a close reported alone ends the call; when FD_READ and FD_CLOSE arrive together, the
    // pending data is still received.
    if (events.lNetworkEvents == FD_CLOSE ||
        (events.lNetworkEvents == FD_READ && events.iErrorCode[FD_READ_BIT] != 0)) {
      WSAEventSelect(s, nullptr, 0);
      WSACloseEvent(ev);
      return -1;
    }
    WSAEventSelect(s, nullptr, 0);
    int n = recv(s, buffer, length, 0);
    // 0 is returned as-is, so a caller sees a graceful close from the peer as a zero-length
    // receive.
    if (n >= 0) {
      WSACloseEvent(ev);
      return n;
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
      WSACloseEvent(ev);
      return -1;
    }
    // A would-block receive after a read event waits 100 ms and goes back to waiting on the event.
    Sleep(100);
  }
}

int Sock_SendWithTimeout(SOCKET s, const char* buffer, int length, uint32_t timeoutMs) {
  WSAEVENT ev = WSACreateEvent();
  if (ev == WSA_INVALID_EVENT) return -1;
  for (;;) {
    // Sending is tried before any wait; the result is what send accepted, which can be less than
    // length.
    int n = send(s, buffer, length, 0);
    if (n >= 0) {
      WSACloseEvent(ev);
      return n;
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK) break;
    Sleep(100);
    WSAEventSelect(s, ev, FD_WRITE | FD_CLOSE);
    // Each would-block round waits up to timeoutMs again, so timeoutMs bounds one wait rather than
    // the whole call.
    if (WSAWaitForMultipleEvents(1, &ev, FALSE, timeoutMs, FALSE) != WSA_WAIT_EVENT_0) break;
    WSANETWORKEVENTS events;
    std::memset(&events, 0, sizeof(events));
    if (WSAEnumNetworkEvents(s, ev, &events) != 0) break;
    if (events.lNetworkEvents == FD_CLOSE) break;
    if ((events.lNetworkEvents & FD_WRITE) && events.iErrorCode[FD_WRITE_BIT] != 0) break;
    WSAEventSelect(s, nullptr, 0);
  }
  WSAEventSelect(s, nullptr, 0);
  WSACloseEvent(ev);
  return -1;
}

int Sock_ConnectWithTimeout(SOCKET s, const sockaddr_in* address, uint32_t timeoutMs) {
  WSAEVENT ev = WSACreateEvent();
  if (ev == WSA_INVALID_EVENT) return -1;
  // The event is bound before connect so the connect returns at once with WSAEWOULDBLOCK instead
  // of blocking.
  if (WSAEventSelect(s, ev, FD_CONNECT) != 0) {
    WSACloseEvent(ev);
    return -1;
  }
  int result = connect(s, reinterpret_cast<const sockaddr*>(address), sizeof(sockaddr_in));
  if (result != 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
    result = -1;
    // Success needs the FD_CONNECT event with a zero error code; a time-out or a refused
    // connection both give -1.
    if (WSAWaitForMultipleEvents(1, &ev, FALSE, timeoutMs, FALSE) == WSA_WAIT_EVENT_0) {
      WSANETWORKEVENTS events;
      std::memset(&events, 0, sizeof(events));
      if (WSAEnumNetworkEvents(s, ev, &events) == 0 && (events.lNetworkEvents & FD_CONNECT) &&
          events.iErrorCode[FD_CONNECT_BIT] == 0)
        result = 0;
    }
  } else if (result != 0) {
    result = -1;
  }
  WSAEventSelect(s, nullptr, 0);
  WSACloseEvent(ev);
  return result;
}

[[nodiscard]] bool Sock_ResolveName(uint16_t port, const char* host, sockaddr_in* address) {
  char portText[16];
  // getaddrinfo takes the port as service text, for example 8080 becomes "8080".
  EngineFunc::EngineFunc_Sprintf(portText, sizeof(portText), "%u", static_cast<unsigned>(port));
  addrinfo hints;
  std::memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (host == nullptr || getaddrinfo(host, portText, &hints, &list) != 0 || list == nullptr) {
    printf("getaddrinfo() failed.\n");
    return false;
  }
  std::memset(address, 0, sizeof(*address));
  // Only the first IPv4 result is used; the copy is clamped to sizeof(sockaddr_in) so a longer
  // ai_addrlen cannot overrun address.
  std::memcpy(address, list->ai_addr, sizeof(*address) < list->ai_addrlen ? sizeof(*address) : list->ai_addrlen);
  freeaddrinfo(list);
  return true;
}

int Sock_ConnectByName(uint16_t port, const char* host, SOCKET s, uint32_t timeoutMs, sockaddr_in* addressOut) {
  sockaddr_in address;
  if (!Sock_ResolveName(port, host, &address)) return -1;
  if (addressOut) *addressOut = address;
  return Sock_ConnectWithTimeout(s, &address, timeoutMs);
}

Sock_RecvRing* Sock_CreateRecvRing(SOCKET s) {
  if (s == INVALID_SOCKET) return nullptr;
  // calloc leaves held, readPos and writePos at zero, so a new ring is empty.
  Sock_RecvRing* ring = static_cast<Sock_RecvRing*>(std::calloc(1, sizeof(Sock_RecvRing)));
  if (ring == nullptr) return nullptr;
  ring->data = static_cast<char*>(std::calloc(1, kSockRingSize));
  if (ring->data == nullptr) {
    std::free(ring);
    return nullptr;
  }
  ring->socket = s;
  ring->size = kSockRingSize;
  return ring;
}

void Sock_FreeRecvRing(Sock_RecvRing* ring) {
  if (ring == nullptr) return;
  std::free(ring->data);
  std::free(ring);
}

int Sock_FillRecvRing(Sock_RecvRing* ring, uint32_t timeoutMs, DWORD* waitResult) {
  uint32_t space = ring->size - ring->held;
  // A full ring returns 0 without receiving, which callers cannot tell apart from a closed peer.
  if (space == 0) return 0;
  // An empty ring starts over at 0, so a body block is one receive and one copy.
  if (ring->held == 0) ring->readPos = ring->writePos = 0;
  // Straight into the free run after the write position; free space that
  // wraps is filled by the next call.
  uint32_t run = ring->size - ring->writePos;
  // Example with size 65536, held 1000 and writePos 65000: space is 64536 but run is 536, so at
  // most 536 bytes arrive, and writePos wraps to 0.
  if (run > space) run = space;
  int n = Sock_RecvWithTimeout(ring->socket, ring->data + ring->writePos, static_cast<int>(run), timeoutMs, waitResult);
  if (n > 0) {
    ring->writePos = (ring->writePos + static_cast<uint32_t>(n)) % ring->size;
    ring->held += static_cast<uint32_t>(n);
  }
  return n;
}

int Sock_ReadLine(Sock_RecvRing* ring, char* dest, int* lineState, uint32_t timeoutMs) {
  *lineState = 1;
  int stored = 0;
  for (;;) {
    // Each refill waits up to timeoutMs, so one long line can take several time-outs.
    if (ring->held == 0 && Sock_FillRecvRing(ring, timeoutMs) <= 0) {
      dest[stored] = '\0';
      *lineState = -1;
      return -1;
    }
    char c = ring->data[ring->readPos];
    if (++ring->readPos == ring->size) ring->readPos = 0;
    --ring->held;
    if (c == '\n') {
      // A CR directly before the LF is dropped, so "abc\r\n" yields "abc".
      if (stored > 0 && dest[stored - 1] == '\r') --stored;
      dest[stored] = '\0';
      *lineState = 0;
      return 0;
    }
    dest[stored++] = c;
    // dest needs kSockLineMax bytes; after 1023 characters the line is cut, lineState stays 1, and
    // the rest of the line comes back on the next call.
    if (stored == kSockLineMax - 1) {
      dest[stored] = '\0';
      return 0;
    }
  }
}

int Sock_ReadBlock(DWORD* waitResult, Sock_RecvRing* ring, uint32_t timeoutMs, char* dest) {
  // A time-out, error, closed peer or full-but-empty case all return 0; only waitResult tells a
  // time-out apart.
  if (ring->held == 0 && Sock_FillRecvRing(ring, timeoutMs, waitResult) <= 0) return 0;
  uint32_t count = ring->held;
  uint32_t first = ring->size - ring->readPos;
  if (first > count) first = count;
  std::memcpy(dest, ring->data + ring->readPos, first);
  // Wrapped data is copied in two pieces: with readPos 65000 and held 1536, 536 bytes come from
  // the end and 1000 from the start.
  std::memcpy(dest + first, ring->data, count - first);
  ring->readPos = (ring->readPos + count) % ring->size;
  // The ring is emptied whole, so the next fill starts over at position 0.
  ring->held = 0;
  return static_cast<int>(count);
}
