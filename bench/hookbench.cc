// Measures the hook as the host runs it: one process per event, stdin from
// a file. Spawns every path and a static no-op program interleaved, round
// after round, and reports wall time, instructions (callgrind), peak
// memory, the CPU a waiting relay burns, and how soon a
// decision becomes an answer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "exchange/exchange.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

double monotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void spit(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Run {
  double wall_ms;
  long max_rss_kib;
  double cpu_ms;
};

// Spawns argv with stdin from input_file and stdout/stderr to out_file.
pid_t spawn(const std::vector<std::string>& argv, const std::string& input_file,
            const std::string& out_file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input_file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

Run reap(pid_t pid, double started) {
  int status;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  auto real = [](auto count) { return static_cast<double>(count); };
  double cpu = real(usage.ru_utime.tv_sec) * 1e3 + real(usage.ru_utime.tv_usec) / 1e3 +
               real(usage.ru_stime.tv_sec) * 1e3 + real(usage.ru_stime.tv_usec) / 1e3;
  return Run{monotonicMs() - started, usage.ru_maxrss, cpu};
}

Run runOnce(const std::vector<std::string>& argv, const std::string& input,
            const std::string& out) {
  double start = monotonicMs();
  pid_t pid = spawn(argv, input, out);
  if (pid < 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0].c_str());
    std::exit(1);
  }
  return reap(pid, start);
}

// CPU time a running process has used so far, to the nanosecond (Linux's
// scheduler statistics; the tick-based counters step by 10 ms).
double processCpuMs(pid_t pid) {
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/schedstat");
  return std::atof(stat.c_str()) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Instructions of one run under callgrind, or -1 when valgrind is missing.
long long instructions(const std::vector<std::string>& argv, const std::string& input,
                       const fs::path& scratch) {
  std::string log = (scratch / "callgrind.log").string();
  std::vector<std::string> cmd = {"/usr/bin/valgrind", "--tool=callgrind",
                                  "--callgrind-out-file=/dev/null"};
  cmd.insert(cmd.end(), argv.begin(), argv.end());
  if (!fs::exists(cmd[0])) return -1;
  runOnce(cmd, input, log);
  std::string text = slurp(log);
  size_t at = text.find("Collected : ");
  if (at == std::string::npos) return -1;
  return std::atoll(text.c_str() + at + 12);
}

// What the idle panel is left with.
struct PanelLoad {
  const char* label;
  int sessions;      // status records
  int live;          // requests kept live as waiting hooks keep them
  int future_dated;  // requests nobody touches, with a time a year ahead
  bool web = false;  // the web panel with one paired page following it
};

// Runs a command line through the shell and gives its standard output.
std::string output(const std::string& command) {
  std::string text;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    pclose(p);
  }
  return text;
}

// A web panel started on a free port: where it is and a paired token.
struct WebPanel {
  pid_t pid = -1;
  std::string site, token;
};

WebPanel startWebPanel(const std::string& panel, const fs::path& home) {
  WebPanel web;
  const std::string out = (home / "web.out").string();
  const std::string empty = (home / "empty").string();
  spit(empty, "");
  setenv("HOME", home.c_str(), 1);
  web.pid = spawn({panel, "--web", "--listen", "127.0.0.1:0"}, empty, out);
  std::string said;
  for (int i = 0; i < 500 && said.find("#pair=") == std::string::npos; ++i) {
    usleep(10000);
    said = slurp(out);
  }
  const size_t link = said.find("#pair=");
  const size_t host = said.find("http://127.0.0.1:");
  if (link == std::string::npos || host == std::string::npos) return web;
  web.site = said.substr(host, said.find('/', host + 7) + 1 - host);
  const std::string code = said.substr(link + 6, 10);
  const std::string answer =
      output("curl -s -X POST -H 'Origin: " + web.site.substr(0, web.site.size() - 1) +
             "' --data-binary '{\"code\":\"" + code + "\"}' " + web.site + "api/pair");
  const size_t at = answer.find("\"token\":\"");
  if (at != std::string::npos) web.token = answer.substr(at + 9, 64);
  return web;
}

// The interactive panel left open on an exchange directory where nothing
// changes but the live requests' times (touched every 300 ms). Reports the
// panel's CPU share.
void panelIdleCpu(const std::string& panel, const fs::path& home, int seconds,
                  const PanelLoad& load) {
  const fs::path ex = home / ".claude" / "quillmoor";
  fs::remove_all(ex);
  for (int i = 0; i < load.sessions; ++i)
    spit(ex / "status" / ("s" + std::to_string(i)),
         "working\n/home/u/src/app" + std::to_string(i) + "\nRunning\ngit status\n");
  fs::create_directories(ex / "pending");
  for (int i = 0; i < load.future_dated; ++i) {
    const fs::path file = ex / "pending" / ("f" + std::to_string(i) + ".json");
    spit(file, winhook::pendingRecord({"/w", std::to_string(5000 + i) + "-1-ff",
                                       "{\"command\":\"ls\"}", "Bash(ls:*)", "Bash", 1}));
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += 365 * 24 * 3600;
    times[0].tv_nsec = 123456789;
    times[1] = times[0];
    utimensat(AT_FDCWD, file.c_str(), times, 0);
  }
  std::vector<std::string> pending;
  for (int i = 0; i < load.live; ++i) {
    pending.push_back((ex / "pending" / ("s" + std::to_string(i) + ".json")).string());
    spit(pending.back(),
         winhook::pendingRecord({"/w", std::to_string(1000 + i) + "-1-ab",
                                 "{\"command\":\"npm test\"}", "Bash(npm:*)", "Bash", 1}));
  }
  if (load.web) {
    WebPanel web = startWebPanel(panel, home);
    if (web.token.empty()) {
      std::printf("idle web panel: could not start and pair it\n");
      if (web.pid > 0) kill(web.pid, SIGTERM);
      return;
    }
    // A page following the live stream, as an open tab does.
    const std::string empty = (home / "empty").string();
    pid_t page = spawn({"/usr/bin/curl", "-s", "-N", "-o", "/dev/null", "-H",
                        "X-Winhook-Token: " + web.token, web.site + "api/stream"},
                       empty, "/dev/null");
    double start = monotonicMs();
    while (monotonicMs() - start < 3000) {
      for (const std::string& p : pending) utimensat(AT_FDCWD, p.c_str(), nullptr, 0);
      usleep(300000);
    }
    double measured_from = monotonicMs();
    double cpu_before = processCpuMs(web.pid);
    while (monotonicMs() - measured_from < seconds * 1000.0) {
      for (const std::string& p : pending) utimensat(AT_FDCWD, p.c_str(), nullptr, 0);
      usleep(300000);
    }
    double waited = monotonicMs() - measured_from;
    double cpu = processCpuMs(web.pid) - cpu_before;
    for (pid_t p : {page, web.pid}) {
      kill(p, SIGTERM);
      int status;
      waitpid(p, &status, 0);
    }
    std::printf(
        "idle web panel, %s, one page following: %.1f ms CPU in %.1f s = %.3f %% of one core\n",
        load.label, cpu, waited / 1e3, 100.0 * cpu / waited);
    return;
  }
  // The panel wants a terminal: a pseudo-terminal whose output is drained.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::printf("idle panel: no pseudo-terminal here\n");
    return;
  }
  const std::string slave = ptsname(master);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, slave.c_str(), O_RDWR, 0);
  std::vector<std::string> env_strings = {"HOME=" + home.string(), "TERM=xterm"};
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* args[] = {const_cast<char*>(panel.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, panel.c_str(), &actions, nullptr, args, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (pid < 0) {
    std::printf("idle panel: cannot start %s\n", panel.c_str());
    close(master);
    return;
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  char buffer[65536];
  auto drain = [&] {
    while (read(master, buffer, sizeof buffer) > 0) {
    }
  };
  auto touchAll = [&] {
    for (const std::string& p : pending) utimensat(AT_FDCWD, p.c_str(), nullptr, 0);
  };
  // Warm-up: the first look reads every file.
  double start = monotonicMs();
  while (monotonicMs() - start < 3000) {
    touchAll();
    drain();
    usleep(300000);
  }
  double measured_from = monotonicMs();
  double cpu_before = processCpuMs(pid);
  while (monotonicMs() - measured_from < seconds * 1000.0) {
    touchAll();
    drain();
    usleep(300000);
  }
  double waited = monotonicMs() - measured_from;
  double cpu = processCpuMs(pid) - cpu_before;
  kill(pid, SIGTERM);
  int status;
  waitpid(pid, &status, 0);
  close(master);
  std::printf("idle panel, %s: %.1f ms CPU in %.1f s = %.3f %% of one core\n", load.label, cpu,
              waited / 1e3, 100.0 * cpu / waited);
}

// From a verdict POST (curl started) to the waiting hook's answer, through
// the web panel.
void webVerdictLatency(const std::string& panel, const std::string& hook, const fs::path& home) {
  fs::create_directories(home);
  WebPanel web = startWebPanel(panel, home);
  if (web.token.empty()) {
    std::printf("web verdict: could not start and pair the web panel\n");
    if (web.pid > 0) kill(web.pid, SIGTERM);
    return;
  }
  const std::string origin = web.site.substr(0, web.site.size() - 1);
  const std::string input = (home / "event.json").string();
  const std::string out = (home / "hook.out").string();
  std::vector<double> latencies;
  for (int i = 0; i < 10; ++i) {
    const std::string session = "v" + std::to_string(i);
    spit(input,
         "{\"session_id\":\"" + session +
             "\",\"cwd\":\"/w\",\"tool_name\":\"Bash\",\"tool_input\":{\"command\":\"make\"}}");
    pid_t pid = spawn({hook, "permission"}, input, out);
    // The request as the page would see it: its id and version.
    std::string state, id, version;
    for (int k = 0; k < 500 && version.empty(); ++k) {
      usleep(20000);
      state = output("curl -s -H 'X-Winhook-Token: " + web.token + "' " + web.site + "api/state");
      const size_t at = state.find("\"session\":\"" + session + "\",\"id\":\"");
      if (at == std::string::npos) continue;
      const size_t from = at + session.size() + 19;
      id = state.substr(from, state.find('"', from) - from);
      const size_t v = state.rfind("\"version\":", at) + 10;
      version = state.substr(v, state.find(',', v) - v);
    }
    usleep(1100000);  // past the second a new request waits
    // Spread the verdicts over the hook's poll period.
    usleep(static_cast<useconds_t>(30000 * i));
    double posted = monotonicMs();
    output("curl -s -X POST -H 'Origin: " + origin + "' -H 'X-Winhook-Token: " + web.token +
           "' --data-binary '{\"session\":\"" + session + "\",\"id\":\"" + id +
           "\",\"version\":" + version + ",\"word\":\"allow\"}' " + web.site + "api/verdict");
    reap(pid, posted);
    latencies.push_back(monotonicMs() - posted);
  }
  kill(web.pid, SIGTERM);
  int status;
  waitpid(web.pid, &status, 0);
  std::sort(latencies.begin(), latencies.end());
  std::printf(
      "web verdict POST to the hook's answer: median %.0f ms, max %.0f ms (curl's start "
      "included)\n",
      median(latencies), latencies.back());
}

// One HTTP/1.1 call to the web panel on 127.0.0.1, the connection closed
// after it, as a page's fetch is answered: the answer's body, empty when
// none came. No curl: its own start-up would hide what is measured.
std::string httpCall(int port, const std::string& method, const std::string& target,
                     const std::string& origin, const std::string& token,
                     const std::string& body = "") {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return "";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request =
        method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nOrigin: " + origin + "\r\nX-Winhook-Token: " + token +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    for (size_t sent = 0; sent < request.size();) {
      const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    char buffer[65536];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
      answer.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  const size_t head_end = answer.find("\r\n\r\n");
  return head_end == std::string::npos ? std::string() : answer.substr(head_end + 4);
}

// The number after "name": in a JSON text, or -1.
long long jsonNumber(const std::string& text, const std::string& name) {
  const size_t at = text.find("\"" + name + "\":");
  if (at == std::string::npos) return -1;
  const char* from = text.c_str() + at + name.size() + 3;
  return *from >= '0' && *from <= '9' ? std::atoll(from) : -1;
}

long statusKib(pid_t pid, const char* field) {
  const std::string status = slurp("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find(field);
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + std::strlen(field) + 1);
}

// "Show the whole request" for a Write of 10 MB, fetched as the page does:
// the first window, then every window in turn (one call of the whole
// member from a panel that answers it whole). Meanwhile another client
// asks for the state again and again; how long its calls wait says how
// long the server's one thread was held.
void webWholeFetch(const std::string& panel, const fs::path& home) {
  fs::create_directories(home);
  const fs::path ex = home / ".claude" / "quillmoor";
  fs::remove_all(ex);
  std::string content;
  for (int i = 0; content.size() < 10'000'000; ++i)
    content += "line " + std::to_string(i) + " of the large file, with some words\n";
  const fs::path request = ex / "pending" / "large.json";
  {
    // The content as the hook writes it: its line feeds escaped.
    std::string escaped;
    for (char c : content) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    spit(request,
         winhook::pendingRecord({"/w", "9000-1-ab",
                                 "{\"file_path\":\"/w/large.txt\",\"content\":\"" + escaped + "\"}",
                                 "", "Write", 1}));
  }
  WebPanel web = startWebPanel(panel, home);
  if (web.token.empty()) {
    std::printf("web whole request: could not start and pair the web panel\n");
    if (web.pid > 0) kill(web.pid, SIGTERM);
    return;
  }
  const int port = std::atoi(web.site.c_str() + web.site.rfind(':') + 1);
  const std::string origin = web.site.substr(0, web.site.size() - 1);
  // Touched as a waiting hook touches it, or it goes stale.
  std::atomic<bool> done{false};
  std::thread touch([&] {
    while (!done) {
      utimensat(AT_FDCWD, request.c_str(), nullptr, 0);
      usleep(300000);
    }
  });
  long long version = -1;
  for (int k = 0; k < 500 && version < 0; ++k) {
    usleep(20000);
    const std::string state = httpCall(port, "GET", "/api/state", origin, web.token);
    if (state.find("9000-1-ab") != std::string::npos) version = jsonNumber(state, "version");
  }
  // The other client: its calls, each with when it started and how long it
  // waited, for as long as the fetches go on.
  std::vector<std::pair<double, double>> other;
  std::atomic<bool> fetching{true};
  std::thread client([&] {
    while (fetching) {
      const double start = monotonicMs();
      httpCall(port, "GET", "/api/state", origin, web.token);
      other.emplace_back(start, monotonicMs() - start);
      usleep(2000);
    }
  });
  usleep(200000);
  const long rss_before = statusKib(web.pid, "VmRSS:");
  const std::string call = "{\"version\":" + std::to_string(version) + ",\"field\":1,\"offset\":";
  const double first_start = monotonicMs();
  std::string answer = httpCall(port, "POST", "/api/whole", origin, web.token, call + "0}");
  const double first_end = monotonicMs();
  size_t bytes = answer.size();
  int calls = 1;
  std::vector<double> each = {first_end - first_start};
  for (long long next = jsonNumber(answer, "next"); next > 0 && calls < 100000; ++calls) {
    const double start = monotonicMs();
    answer =
        httpCall(port, "POST", "/api/whole", origin, web.token, call + std::to_string(next) + "}");
    each.push_back(monotonicMs() - start);
    bytes += answer.size();
    next = jsonNumber(answer, "next");
  }
  const double all_end = monotonicMs();
  usleep(100000);
  fetching = false;
  client.join();
  done = true;
  touch.join();
  const long rss_after = statusKib(web.pid, "VmRSS:"), peak = statusKib(web.pid, "VmHWM:");
  kill(web.pid, SIGTERM);
  int status;
  waitpid(web.pid, &status, 0);
  // The other client's longest wait in each phase, and how many calls it
  // made in it; a call that overlaps the phase counts for it.
  auto waits = [&](double from, double to) {
    double longest = 0;
    int n = 0;
    for (const auto& [start, waited] : other) {
      if (start + waited < from || start > to) continue;
      longest = std::max(longest, waited);
      ++n;
    }
    return std::make_pair(longest, n);
  };
  const auto [first_wait, first_n] = waits(first_start, first_end);
  const auto [all_wait, all_n] = waits(first_start, all_end);
  std::vector<double> quiet;
  for (const auto& [start, waited] : other)
    if (start + waited < first_start) quiet.push_back(waited);
  std::printf(
      "web whole request, a 10 MB Write (%zu bytes): first window %.1f ms; all %d call%s %.1f ms "
      "(median %.2f ms, max %.1f ms a call), %zu bytes answered\n",
      content.size(), first_end - first_start, calls, calls == 1 ? "" : "s", all_end - first_start,
      median(each), *std::max_element(each.begin(), each.end()), bytes);
  std::printf(
      "  another client's state call meanwhile: longest wait %.1f ms over the first window (%d "
      "calls), %.1f ms over all (%d calls); %.2f ms before\n",
      first_wait, first_n, all_wait, all_n, quiet.empty() ? -1.0 : median(quiet));
  std::printf("  panel memory: %ld KiB before, %ld KiB after, peak %ld KiB\n", rss_before,
              rss_after, peak);
}

struct Path {
  const char* label;
  std::vector<std::string> args;
  std::string event;
  bool is_hook = true;
};

}  // namespace

// Start-up of programs run through a launcher (Wine), interleaved, each
// with a status event on its standard input: the median and the 90th
// percentile of the wall time, and the median against the first program's.
int startupUnder(const std::string& launcher, int rounds, const std::vector<std::string>& named) {
  fs::path scratch = fs::temp_directory_path() / ("winhook-bench-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  const std::string input = (scratch / "event.json").string();
  const std::string out = (scratch / "out").string();
  spit(input, R"({"session_id":"bench","cwd":"C:\\w","tool_name":"Read"})");
  std::vector<std::pair<std::string, std::string>> programs;
  for (const std::string& n : named) {
    size_t eq = n.find('=');
    programs.emplace_back(n.substr(0, eq), n.substr(eq + 1));
  }
  std::vector<std::vector<double>> walls(programs.size());
  for (int r = 0; r < rounds + 5; ++r) {
    for (size_t i = 0; i < programs.size(); ++i) {
      Run run = runOnce({launcher, programs[i].second, "status", "idle"}, input, out);
      if (r >= 5) walls[i].push_back(run.wall_ms);  // after a warm-up
    }
  }
  std::printf("start-up under %s, %d interleaved rounds (wall ms):\n", launcher.c_str(), rounds);
  std::printf("  %-34s %8s %8s %8s\n", "program", "median", "p90", "ratio");
  const double base = median(walls[0]);
  for (size_t i = 0; i < programs.size(); ++i) {
    std::vector<double> sorted = walls[i];
    std::sort(sorted.begin(), sorted.end());
    double p90 = sorted[sorted.size() * 9 / 10];
    std::printf("  %-34s %8.1f %8.1f %7.2fx\n", programs[i].first.c_str(), median(walls[i]), p90,
                median(walls[i]) / base);
  }
  fs::remove_all(scratch);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--web-whole") {
    const fs::path home = fs::temp_directory_path() / ("winhook-bench-" + std::to_string(getpid()));
    webWholeFetch(fs::absolute(argv[2]).string(), home);
    std::error_code error;
    fs::remove_all(home, error);
    return 0;
  }
  if (argc > 4 && std::string(argv[1]) == "--startup-under") {
    return startupUnder(argv[2], std::atoi(argv[3]),
                        std::vector<std::string>(argv + 4, argv + argc));
  }
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s HOOK NOOP [ROUNDS] [RELAY_SECONDS] [PANEL]\n"
                 "       %s --startup-under LAUNCHER ROUNDS LABEL=PROGRAM...\n"
                 "       %s --web-whole PANEL\n",
                 argv[0], argv[0], argv[0]);
    return 2;
  }
  const std::string hook = fs::absolute(argv[1]).string();
  const std::string noop = fs::absolute(argv[2]).string();
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 300;
  const int relay_seconds = argc > 4 ? std::atoi(argv[4]) : 30;
  const std::string panel = argc > 5 ? fs::absolute(argv[5]).string() : std::string();

  fs::path scratch = fs::temp_directory_path() / ("winhook-bench-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  setenv("HOME", scratch.c_str(), 1);
  fs::path ex = scratch / ".claude" / "quillmoor";
  const winhook::Exchange exchange(winhook::exchangePaths(scratch.string(), '/'));
  spit(ex / "session-allows" / "b", "Bash(npm:*)\nBash(git:*)\n");
  spit(ex / "alive", "0");  // stale: the companion is away

  const std::string bash =
      R"({"session_id":"b","cwd":"/home/u/src/app","tool_name":"Bash","tool_input":{"command":"cd sub && git status --short","description":"Show status"}})";
  std::vector<Path> paths = {
      {"no-op", {noop}, bash, false},
      {"unknown event (start-up only)", {hook, "none"}, bash},
      {"pretool Bash", {hook, "pretool"}, bash},
      {"status idle", {hook, "status", "idle"}, bash},
      {"permission, allow list", {hook, "permission"}, bash},
      {"permission, stale heartbeat",
       {hook, "permission"},
       R"({"session_id":"b","cwd":"/w","tool_name":"Bash","tool_input":{"command":"make"}})"},
  };
  std::vector<std::string> inputs;
  for (size_t i = 0; i < paths.size(); ++i) {
    inputs.push_back((scratch / ("event" + std::to_string(i) + ".json")).string());
    spit(inputs.back(), paths[i].event);
  }
  const std::string out = (scratch / "out").string();

  // Interleaved: each round runs every path once, so drift in the machine's
  // load hits all of them alike.
  std::vector<std::vector<double>> walls(paths.size());
  for (int r = 0; r < rounds + 10; ++r) {
    for (size_t i = 0; i < paths.size(); ++i) {
      Run run = runOnce(paths[i].args, inputs[i], out);
      if (r >= 10) walls[i].push_back(run.wall_ms);  // after a warm-up
    }
  }
  // Peak memory, in a separate pass: a process started straight from here
  // would be charged with this program's memory, so each run goes through
  // the tiny no-op as launcher, which reports the figure.
  std::vector<long> rss(paths.size(), 0);
  for (int r = 0; r < 5; ++r) {
    for (size_t i = 0; i < paths.size(); ++i) {
      std::vector<std::string> launched = {noop};
      launched.insert(launched.end(), paths[i].args.begin(), paths[i].args.end());
      runOnce(launched, inputs[i], out);
      std::string report = slurp(out);
      size_t at = report.rfind("maxrss_kib=");
      if (at != std::string::npos) rss[i] = std::max(rss[i], std::atol(report.c_str() + at + 11));
    }
  }

  const double noop_ms = median(walls[0]);
  const long long noop_instr = instructions(paths[0].args, inputs[0], scratch);
  std::printf("%d interleaved rounds, stdin from a file\n\n", rounds);
  std::printf("%-32s %12s %8s %14s %12s\n", "path", "median ms", "ratio", "instructions",
              "peak KiB");
  for (size_t i = 0; i < paths.size(); ++i) {
    double m = median(walls[i]);
    long long instr = instructions(paths[i].args, inputs[i], scratch);
    std::printf("%-32s %12.3f %8.2f %14lld %12ld\n", paths[i].label, m, m / noop_ms, instr, rss[i]);
  }
  std::printf("(no-op: %.3f ms, %lld instructions)\n\n", noop_ms, noop_instr);

  // Memory for a huge record: 64 MiB of input in one member.
  {
    const std::string big_in = (scratch / "big.json").string();
    spit(big_in, "{\"session_id\":\"big\",\"cwd\":\"" + std::string(64 << 20, 'a') + "\"}");
    runOnce({noop, hook, "status"}, big_in, out);
    std::string report = slurp(out);
    size_t at = report.rfind("maxrss_kib=");
    long kib = at == std::string::npos ? -1 : std::atol(report.c_str() + at + 11);
    std::printf("status event with a 64 MiB record: peak %ld KiB (%.1f times the input)\n\n", kib,
                static_cast<double>(kib) / 65536.0);
    fs::remove(big_in);
  }

  // A relay waiting with a fresh heartbeat and no decision: the CPU it uses,
  // for a small request and for a Write of 20 MiB.
  if (relay_seconds > 0) {
    const std::pair<const char*, std::string> relays[] = {
        {"small request",
         R"({"session_id":"w","tool_name":"Bash","tool_input":{"command":"make"}})"},
        {"20 MiB Write",
         R"({"session_id":"w","tool_name":"Write","tool_input":{"file_path":"/w/big.txt","content":")" +
             std::string(20 << 20, 'x') + "\"}}"},
    };
    for (const auto& [label, event] : relays) {
      const std::string relay_in = (scratch / "relay.json").string();
      spit(relay_in, event);
      winhook::writeHeartbeat(exchange, time(nullptr));
      fs::remove(ex / "pending" / "w.json");
      pid_t pid = spawn({hook, "permission"}, relay_in, out);
      // The wait starts once the request is published; what came before
      // (reading and writing the input once) is reported apart.
      while (winhook::readPendingId(exchange.pending(), "w.json", size_t{1} << 30).empty())
        usleep(1000);
      // The id shows while the rest of a large request is still being
      // written: let that write end before the count starts.
      usleep(1000000);
      double start = monotonicMs();
      double cpu_before = processCpuMs(pid);
      double cpu_after = cpu_before;
      while (monotonicMs() - start < relay_seconds * 1000.0) {
        winhook::writeHeartbeat(exchange, time(nullptr));
        usleep(500000);
        cpu_after = processCpuMs(pid);
      }
      double waited = monotonicMs() - start;
      kill(pid, SIGTERM);
      Run run = reap(pid, start);
      std::printf(
          "waiting relay, %s: %.1f ms CPU in %.1f s of waiting = %.4f %% of one core"
          " (%.1f ms CPU in all)\n",
          label, cpu_after - cpu_before, waited / 1e3, 100.0 * (cpu_after - cpu_before) / waited,
          run.cpu_ms);
    }
  }

  // From a decision file written to the answer on stdout (process end).
  std::vector<double> latencies;
  for (int i = 0; i < 10; ++i) {
    const std::string relay_in = (scratch / "latency.json").string();
    spit(relay_in, R"({"session_id":"l","tool_name":"Bash","tool_input":{"command":"make"}})");
    winhook::writeHeartbeat(exchange, time(nullptr));
    fs::remove(ex / "pending" / "l.json");
    pid_t pid = spawn({hook, "permission"}, relay_in, out);
    std::string id;
    for (int k = 0; k < 2000 && id.empty(); ++k) {
      id = winhook::readPendingId(exchange.pending(), "l.json", size_t{1} << 30);
      if (id.empty()) usleep(1000);
    }
    // Spread the decisions over the poll period.
    usleep(static_cast<useconds_t>(30000 * i));
    double written = monotonicMs();
    winhook::writeDecision(exchange, id, "allow");
    reap(pid, written);
    latencies.push_back(monotonicMs() - written);
  }
  std::sort(latencies.begin(), latencies.end());
  std::printf("decision to answer: median %.0f ms, max %.0f ms (poll every 300 ms)\n",
              median(latencies), latencies.back());

  if (!panel.empty()) {
    panelIdleCpu(panel, scratch / "panel-home", relay_seconds,
                 {"1000 sessions and 20 live requests", 1000, 20, 0});
    panelIdleCpu(panel, scratch / "panel-home", relay_seconds,
                 {"3000 requests dated a year ahead", 0, 0, 3000});
    panelIdleCpu(panel, scratch / "panel-home", relay_seconds,
                 {"1000 sessions and 20 live requests", 1000, 20, 0, true});
    webVerdictLatency(panel, hook, scratch / "web-home");
    webWholeFetch(panel, scratch / "whole-home");
  }

  std::error_code error;
  fs::remove_all(scratch, error);
  return 0;
}
