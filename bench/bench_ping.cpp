// bench_ping FOLDER
// FOLDER holds the running loopback peer (bench/ping.server.sh: its ports in
// FOLDER/ports). Pings 16 and 256 rows (a run takes no more) that all name
// the echo port, the median of three runs each, from the start of the run to
// its completion callback, and prints
//   ping16: ours <ms> ms    ping256: ours <ms> ms
// bench/ping.ref.sh does the same connect, send and receive with a Python
// asyncio client.
//
// bench_ping FOLDER ROWS...
// One run over ROWS rows each, and what it left: the rows answered, the
// sessions still unfinished when the wait ended and after the teardown:
//   pingROWS: ours <ms> ms (to the callback)    pingROWS_whole: ours <ms> ms
//   pingROWS_answered: ours <n> rows
//   pingROWS_open_at_end: ours <n> sessions    pingROWS_open_after: ours <n> sessions
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchIo.h"
#include "ServerPing.h"

namespace {

struct Done {
  double at = 0;
};

void OnDone(void* context) { static_cast<Done*>(context)->at = benchio::Now(); }

int EchoPort(const std::string& folder) {
  std::string ports = benchio::ReadAll(folder + "\\ports");
  size_t at = ports.find("echo ");
  return at == std::string::npos ? 0 : atoi(ports.c_str() + at + 5);
}

struct RunFigures {
  double ms;       // to the completion callback
  double wholeMs;  // to the end of the teardown
  int answered;
  ServerPing::PingRunStats stats;
};

RunFigures OneRun(int rows, int port) {
  ServerList list;
  for (int i = 0; i < rows; ++i) {
    ServerEntry e;
    e.name = "s" + std::to_string(i);
    e.ip = "127.0.0.1";
    e.pingport = static_cast<uint16_t>(port);
    list.Add(e);
  }
  Done done;
  list.SetCompletion(&OnDone, &done);
  RunFigures figures = {};
  double start = benchio::Now();
  ServerPing::RunPing(list, ServerPing::kPingWaitMs, &figures.stats);
  figures.wholeMs = (benchio::Now() - start) * 1000;
  figures.ms = (done.at - start) * 1000;
  for (const ServerEntry& e : list.Rows()) figures.answered += e.ping < 10000;
  return figures;
}

// Milliseconds to the callback, or -1 when a row went unanswered.
double AnsweredRun(int rows, int port) {
  RunFigures figures = OneRun(rows, port);
  if (figures.answered == rows) return figures.ms;
  fprintf(stderr, "%d rows: %d unanswered\n", rows, rows - figures.answered);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: bench_ping FOLDER [ROWS...]\n");
    return 2;
  }
  int port = EchoPort(argv[1]);
  if (port == 0) {
    fprintf(stderr, "no echo port in %s\\ports\n", argv[1]);
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    RunFigures f = OneRun(atoi(argv[i]), port);
    printf("ping%s: ours %.1f ms\nping%s_whole: ours %.1f ms\n", argv[i], f.ms, argv[i], f.wholeMs);
    printf("ping%s_answered: ours %d rows\n", argv[i], f.answered);
    printf("ping%s_open_at_end: ours %ld sessions\nping%s_open_after: ours %ld sessions\n", argv[i],
           static_cast<long>(f.stats.outstandingAtEnd), argv[i], static_cast<long>(f.stats.outstandingAfterTeardown));
    fflush(stdout);
  }
  if (argc > 2) return 0;
  int failed = 0;
  for (int rows : {16, static_cast<int>(ServerPing::kMaxPingRows)}) {
    std::vector<double> ms;
    for (int i = 0; i < 3; ++i) ms.push_back(AnsweredRun(rows, port));
    std::sort(ms.begin(), ms.end());
    if (ms[0] < 0) {
      ++failed;
      continue;
    }
    printf("ping%d: ours %.1f ms\n", rows, ms[1]);
    fflush(stdout);
  }
  return failed == 0 ? 0 : 1;
}
