/*
 * Runs a loopback HTTP server whose replies are scripted per request. The constructor binds a free
 * port and, unless told not to, starts an accept thread that gives each connection its own thread
 * running Serve. Serve reads one request at a time through ReadRequest, logs it under m_lock with
 * its index, and asks the handler for a script of steps to play. The connection is kept for
 * another request only after a Keep step. Every wait polls m_stop in slices of 10 to 20 ms, so the
 * destructor can set it and then join every thread.
 */
#include "TestHttpServer.h"

#include <ws2tcpip.h>

#include <chrono>

#include "common/HttpDownLoad/SockHelpers.h"

namespace testhttp {

Step Send(const std::string& bytes) { return Step{Step::Send, bytes, 0}; }
Step Stall(int ms) { return Step{Step::Stall, std::string(), ms}; }
Step Reset() { return Step{Step::Reset, std::string(), 0}; }
Step Keep() { return Step{Step::Keep, std::string(), 0}; }
Step Stream(const std::string& bytes) { return Step{Step::Stream, bytes, 0}; }

std::string Reply(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "\r\n" + body;
}

std::string Ok(const std::string& body) {
  return Reply("200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n", body);
}

// Letter i is 'a' plus (7i + i/26) mod 26, so i=0 gives 'a' and i=1 gives 'h'. For i=26, (182+1)
// mod 26 = 1 gives 'b': each run of 26 is shifted by one, so consecutive runs differ.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// Binding port 0 lets the system pick a free port, which getsockname then reads back into port.
SOCKET ListenLoopback(int backlog, uint16_t& port) {
  Sock_EnsureSocketLib();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a = LoopbackAddress(0);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  listen(s, backlog);
  int len = sizeof(a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return s;
}

Server::Server(Handler handler, int backlog, bool accept)
    : m_handler(std::move(handler)), m_listen(INVALID_SOCKET), m_port(0), m_stop(false), m_connections(0) {
  m_listen = ListenLoopback(backlog, m_port);
  // Without the acceptor, connects only queue in the listen backlog, which is the state
  // FillBacklog works on.
  if (accept) m_acceptor = std::thread([this] { AcceptLoop(); });
}

Server::~Server() {
  // The acceptor is joined before m_threads is walked, so no thread is added during the joins. The
  // serving threads then return because each of their loops checks m_stop.
  m_stop = true;
  if (m_acceptor.joinable()) m_acceptor.join();
  for (SOCKET s : m_fillers) closesocket(s);
  closesocket(m_listen);
  for (std::thread& t : m_threads) t.join();
}

bool Server::FillBacklog() {
  sockaddr_in a = LoopbackAddress(m_port);
  // Makes up to 16 connects of at most 300 ms each, and the first whose result is not 0 counts as
  // a full queue. Every socket, that one included, stays in m_fillers until the destructor closes
  // it.
  for (int i = 0; i < 16; ++i) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    m_fillers.push_back(s);
    if (Sock_ConnectWithTimeout(s, &a, 300) != 0) return true;
  }
  return false;
}

std::string Server::Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

std::vector<std::string> Server::Requests() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_requests;
}

int Server::RequestCount() { return static_cast<int>(Requests().size()); }

void Server::AcceptLoop() {
  while (!m_stop) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(m_listen, &set);
    timeval tv = {0, 20000};
    // The 20 ms select keeps the loop checking m_stop instead of blocking in accept.
    if (select(0, &set, nullptr, nullptr, &tv) <= 0) continue;
    SOCKET s = accept(m_listen, nullptr, nullptr);
    if (s == INVALID_SOCKET) continue;
    ++m_connections;
    std::lock_guard<std::mutex> hold(m_lock);
    m_threads.emplace_back([this, s] { Serve(s); });
  }
}

bool Server::ReadRequest(SOCKET s, std::string& request) {
  request.clear();
  // Gives up after 20 seconds, on stop, or when the peer closes or fails. Request is cleared first
  // so each call holds exactly one request.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!m_stop && std::chrono::steady_clock::now() < until) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv = {0, 20000};
    if (select(0, &set, nullptr, nullptr, &tv) <= 0) continue;
    // What came is looked at first and taken only up to the header's end: a
    // kept connection's next request stays for the next call. A byte at a
    // time would take seconds of a loaded machine, racing the client's
    // time-out.
    char buffer[4096];
    const int seen = recv(s, buffer, sizeof(buffer), MSG_PEEK);
    if (seen <= 0) return false;
    // The search starts 3 bytes back so a "\r\n\r\n" split across two peeks is still found.
    const size_t from = request.size() < 3 ? 0 : request.size() - 3;
    const size_t end = (request + std::string(buffer, seen)).find("\r\n\r\n", from);
    // Example: with request empty and 100 bytes peeked, a blank line at 40 gives end 40 and take
    // 44, so the other 56 bytes stay queued. With no terminator the whole peek is taken and the
    // loop waits for more.
    const int take = end == std::string::npos ? seen : static_cast<int>(end + 4 - request.size());
    if (recv(s, buffer, take, 0) != take) return false;
    request.append(buffer, take);
    if (end != std::string::npos) return true;
  }
  return false;
}

void Server::Serve(SOCKET s) {
  std::string request;
  bool reset = false;
  while (ReadRequest(s, request)) {
    int index;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      index = static_cast<int>(m_requests.size());
      // The index is the request's place in the server-wide log, shared by all connections, not a
      // count per connection.
      m_requests.push_back(request);
    }
    bool keep = false;
    for (const Step& step : m_handler(request, index)) {
      if (step.kind == Step::Send) {
        // Waits for room in slices, so that a client that stopped reading
        // (a call left to its thread) leaves the send to the stop.
        u_long on = 1;
        ioctlsocket(s, FIONBIO, &on);
        for (size_t sent = 0; sent < step.bytes.size() && !m_stop;) {
          int n = send(s, step.bytes.data() + sent, static_cast<int>(step.bytes.size() - sent), 0);
          if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
          }
          // Any error but a full buffer ends this send; the loop also ends on stop.
          if (WSAGetLastError() != WSAEWOULDBLOCK) break;
          fd_set set;
          FD_ZERO(&set);
          FD_SET(s, &set);
          timeval tv = {0, 20000};
          select(0, nullptr, &set, nullptr, &tv);
        }
      } else if (step.kind == Step::Stall) {
        // Sleeps in 10 ms slices so the destructor never waits out a long stall.
        for (int waited = 0; waited < step.ms && !m_stop; waited += 10) Sleep(10);
      } else if (step.kind == Step::Reset) {
        // Stops playing the script: steps after a Reset are never run.
        reset = true;
        break;
      } else if (step.kind == Step::Stream) {
        // Never blocked in a send (a client that stops reading leaves it to
        // the stop), and never waiting on one: the client always finds more.
        u_long on = 1;
        ioctlsocket(s, FIONBIO, &on);
        int buffer = 4 << 20;
        setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buffer), sizeof(buffer));
        for (size_t at = 0; !m_stop;) {
          int n = send(s, step.bytes.data() + at, static_cast<int>(step.bytes.size() - at), 0);
          if (n > 0) {
            // The offset wraps around by modulo, so the same bytes are sent over and over without
            // end.
            at = (at + static_cast<size_t>(n)) % step.bytes.size();
          } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
            Sleep(0);
          } else {
            break;
          }
        }
      } else if (step.kind == Step::Keep) {
        keep = true;
      } else {
        // Any other kind, such as Close, ends the script, and without an earlier Keep the
        // connection is then closed.
        break;
      }
    }
    // The connection serves another request only when a Keep came and no Reset.
    if (!keep || reset) break;
  }
  if (reset) {
    // Linger on with a time of 0 makes closesocket abort the connection with a reset instead of a
    // normal close.
    linger l = {1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof(l));
  } else {
    // Shutting the send side lets the client see end of stream after the last byte sent.
    shutdown(s, SD_SEND);
  }
  closesocket(s);
}

}  // namespace testhttp
