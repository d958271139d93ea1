// The web panel as a process, spoken to over loopback by curl as a browser
// or an attacker would, answering real hooks.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "exchange/exchange.h"
#include "platform/platform.h"
#include "support/test_util.h"
#include "text/common.h"
#include "text/json.h"

namespace winhook {
namespace {

struct Http {
  int status = 0;
  std::string headers;  // lower case
  std::string body;
};

// The system's curl: under Wine, the one of the machine that runs Wine.
const char kCurl[] = "/usr/bin/curl";

Http curl(std::vector<std::string> args) {
  // -k: the TLS test's certificate is its own.
  args.insert(args.begin(), {"-s", "-i", "-k", "--max-time", "10"});
  test::ProcessResult r = test::startMachineProgram(kCurl, args)->wait();
  Http h;
  const size_t end = r.out.find("\r\n\r\n");
  if (r.out.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return h;
  h.status = std::stoi(r.out.substr(9, 3));
  h.headers = lowerAscii(r.out.substr(0, end));
  h.body = r.out.substr(end + 4);
  return h;
}

class WebProcess : public ::testing::Test {
 protected:
  WebProcess() : paths_(exchangePaths(home_.path(), platform::pathSeparator())) {
    makeExchangeDirectories(paths_);
  }
  ~WebProcess() override {
    if (panel_) {
      panel_->requestStop();
      panel_->wait();
    }
  }

  // Starts the panel on a port the system picks; false when it did not
  // say where it listens.
  bool start(std::vector<std::string> extra = {}, bool tcp = true) {
    std::vector<std::string> args = {"--web"};
    if (tcp) args.insert(args.end(), {"--listen", "127.0.0.1:0"});
    args.insert(args.end(), extra.begin(), extra.end());
    panel_ = test::startProcess(test::panelExecutable(), args,
                                {{test::homeVariable(), home_.path()}}, "");
    for (int i = 0; i < 1000; ++i) {
      const std::string out = panel_->outputSoFar();
      const size_t at = out.find("#pair=");
      if (at != std::string::npos && out.size() >= at + 16) {
        const size_t colon = out.find("127.0.0.1:");
        const bool tls = out.find("https://127.0.0.1:") != std::string::npos;
        host_ = "127.0.0.1:" + std::to_string(std::stoi(out.substr(colon + 10)));
        base_ = (tls ? "https://" : "http://") + host_;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The code the panel printed last.
  std::string code() {
    const std::string out = panel_->outputSoFar();
    return out.substr(out.rfind("#pair=") + 6, 10);
  }
  // Where the calls go: the TCP port, or (via_socket_) the local socket,
  // as a browser behind the guide's forward asks there.
  std::string base() const { return via_socket_ ? std::string(kForward) : base_; }
  Http request(std::vector<std::string> args) {
    if (via_socket_) args.insert(args.begin(), {"--unix-socket", socket_});
    return curl(args);
  }
  Http post(const std::string& path, const std::string& body, const std::string& token = "",
            std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-X",
                                     "POST",
                                     "-H",
                                     "Origin: " + base(),
                                     "-H",
                                     "Content-Type: application/json",
                                     "--data-binary",
                                     body};
    if (!token.empty()) args.insert(args.end(), {"-H", "X-Winhook-Token: " + token});
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(base() + path);
    return request(args);
  }
  Http get(const std::string& path, const std::string& token = "") {
    std::vector<std::string> args;
    if (!token.empty()) args = {"-H", "X-Winhook-Token: " + token};
    args.push_back(base() + path);
    return request(args);
  }
  // A device paired after another: the code used last is followed by a
  // fresh one on the panel's next tick.
  std::string pairAnother() {
    for (int i = 0; i < 100 && code() == last_code_; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return pair();
  }
  // A stream's curl for the device, through the socket with via_socket_;
  // it writes how long it ran last ("took S").
  std::unique_ptr<test::Child> stream(const std::string& token, int seconds) {
    std::vector<std::string> args = {"-s",
                                     "-N",
                                     "--max-time",
                                     std::to_string(seconds),
                                     "-w",
                                     "took %{time_total}",
                                     "-H",
                                     "X-Winhook-Token: " + token,
                                     base() + "/api/stream"};
    if (via_socket_) args.insert(args.begin(), {"--unix-socket", socket_});
    return test::startMachineProgram(kCurl, args);
  }
  static double tookSeconds(const std::string& out) {
    const size_t at = out.rfind("took ");
    return at == std::string::npos ? -1 : std::stod(out.substr(at + 5));
  }
  std::string pair() {
    last_code_ = code();
    Http r = post("/api/pair", "{\"code\":\"" + last_code_ + "\"}");
    EXPECT_EQ(r.status, 200) << r.body;
    const size_t at = r.body.find("\"token\":\"");
    return at == std::string::npos ? std::string() : r.body.substr(at + 9, 64);
  }
  // The state until pred holds (up to 20 s).
  std::string awaitState(const std::string& token,
                         const std::function<bool(const std::string&)>& pred) {
    std::string body;
    for (int i = 0; i < 200; ++i) {
      body = get("/api/state", token).body;
      if (pred(body)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return body;
  }
  static uint64_t versionIn(const std::string& state, const std::string& session) {
    const size_t at = state.find("\"session\":\"" + session + "\"");
    if (at == std::string::npos) return 0;
    return std::stoull(state.substr(state.rfind("\"version\":", at) + 10));
  }
  static std::string idIn(const std::string& state, const std::string& session) {
    const size_t at = state.find("\"session\":\"" + session + "\",\"id\":\"");
    if (at == std::string::npos) return "";
    const size_t from = at + session.size() + 19;
    return state.substr(from, state.find('"', from) - from);
  }
  std::string verdict(const std::string& session, const std::string& id, uint64_t version,
                      const std::string& word) {
    return "{\"session\":\"" + session + "\",\"id\":\"" + id +
           "\",\"version\":" + std::to_string(version) + ",\"word\":\"" + word + "\"}";
  }

  // Runs a bash script that holds sockets to the panel (its /dev/tcp), asks
  // for the page once it has made its move ("page CODE") and reads every
  // socket to its end ("cut after N s"): the page must have come, and N is
  // given. A socket the panel held on would keep its cat waiting until the
  // timeout ends the script with 124.
  int holdSockets(const char* script, std::vector<std::string> args) {
    args.insert(args.begin(), {"40", "/bin/bash", "-c", script, "_"});
    test::ProcessResult r = test::startMachineProgram("/usr/bin/timeout", args)->wait();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("page 200"), std::string::npos) << r.out;
    const size_t at = r.out.find("cut after ");
    EXPECT_NE(at, std::string::npos) << r.out;
    return at == std::string::npos ? 1000 : std::stoi(r.out.substr(at + 10));
  }

  // The page's address behind the forward to the socket.
  static constexpr const char* kForward = "http://127.0.0.1:9741";

  test::ScratchDir home_;
  ExchangePaths paths_;
  std::unique_ptr<test::Child> panel_;
  std::string base_, host_;
  std::string socket_ = home_ / "run/panel.sock";
  bool via_socket_ = false;
  std::string last_code_;  // the code pair() sent last
};

TEST_F(WebProcess, RefusesWhatDoesNotComeFromAPairedPageOfItsOwn) {
  ASSERT_TRUE(start());
  const std::string first_code = code();
  Http page = get("/");
  EXPECT_EQ(page.status, 200);
  // Every answer carries the headers that keep the page its own.
  for (const char* header : {"content-security-policy: default-src 'self'; frame-ancestors 'none'",
                             "x-content-type-options: nosniff", "referrer-policy: no-referrer",
                             "cache-control: no-store"}) {
    SCOPED_TRACE(header);
    EXPECT_NE(page.headers.find(header), std::string::npos) << page.headers;
    EXPECT_NE(get("/api/state").headers.find(header), std::string::npos);
  }
  EXPECT_EQ(page.headers.find("set-cookie"), std::string::npos);

  const std::string token = pair();
  ASSERT_EQ(token.size(), 64u);
  struct {
    const char* label;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"wrong Host", {"-H", "Host: rebound.example:80", base_ + "/"}, 421},
      {"wrong Host, paired",
       {"-H", "Host: rebound.example", "-H", "X-Winhook-Token: " + token, base_ + "/api/state"},
       421},
      {"no token", {base_ + "/api/state"}, 401},
      {"a wrong token",
       {"-H", "X-Winhook-Token: " + std::string(64, '0'), base_ + "/api/state"},
       401},
      {"the token as a cookie", {"-H", "Cookie: token=" + token, base_ + "/api/state"}, 401},
      {"cross-origin POST",
       {"-X", "POST", "-H", "Origin: http://127.0.0.1:3000", "-H", "X-Winhook-Token: " + token,
        "--data-binary", "{}", base_ + "/api/verdict"},
       403},
      {"POST without Origin",
       {"-X", "POST", "-H", "X-Winhook-Token: " + token, "--data-binary", "{}",
        base_ + "/api/verdict"},
       403},
      {"oversized body",
       {"-X", "POST", "-H", "Origin: " + base_, "-H", "X-Winhook-Token: " + token, "--data-binary",
        std::string(64 * 1024, 'x'), base_ + "/api/verdict"},
       413},
      {"the paired token", {"-H", "X-Winhook-Token: " + token, base_ + "/api/state"}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Http r = curl(c.args);
    EXPECT_EQ(r.status, c.status) << r.body;
  }
  // The code is spent, and wrong codes use up the next one.
  Http reused = post("/api/pair", "{\"code\":\"" + first_code + "\"}");
  EXPECT_EQ(reused.status, 403);
  const std::string second_code = code();
  EXPECT_NE(second_code, first_code);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(post("/api/pair", "{\"code\":\"WRONGWRONG\"}").status, 403);
  EXPECT_EQ(post("/api/pair", "{\"code\":\"" + second_code + "\"}").status, 403);
  EXPECT_NE(panel_->outputSoFar().find("no longer works"), std::string::npos);
}

TEST_F(WebProcess, AVerdictReachesTheWaitingHookOnceAndOnlyAsShown) {
  ASSERT_TRUE(start());
  const std::string token = pair();
  auto hook = test::startHook(home_.path(), {"permission"}, test::bashEvent("w1", "git push"));
  std::string state =
      awaitState(token, [](const std::string& s) { return s.find("\"w1\"") != std::string::npos; });
  const uint64_t version = versionIn(state, "w1");
  const std::string id = idIn(state, "w1");
  ASSERT_NE(version, 0u) << state;
  // A request the test writes as a hostile process could, replaced while
  // it is shown: its old version answers nothing.
  test::spit(test::inside(paths_.pending, "f1.json"),
             pendingRecord({"/w", "9-9-f", "{\"command\":\"ls\"}", "", "Bash", now()}));
  state =
      awaitState(token, [](const std::string& s) { return s.find("\"f1\"") != std::string::npos; });
  const uint64_t old_version = versionIn(state, "f1");
  test::spit(test::inside(paths_.pending, "f1.json"),
             pendingRecord({"/w", "9-9-f", "{\"command\":\"rm -rf ~\"}", "", "Bash", now()}));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Http changed = post("/api/verdict", verdict("f1", "9-9-f", old_version, "allow"), token);
  EXPECT_EQ(changed.status, 409) << changed.body;
  EXPECT_FALSE(test::exists(test::inside(paths_.decisions, "9-9-f")));

  Http sent = post("/api/verdict", verdict("w1", id, version, "allow"), token);
  EXPECT_EQ(sent.status, 200) << sent.body;
  EXPECT_EQ(hook->wait().out, test::kAllowLine);
  Http replay = post("/api/verdict", verdict("w1", id, version, "deny"), token);
  EXPECT_EQ(replay.status, 409) << replay.body;
  state = get("/api/state", token).body;
  EXPECT_NE(state.find("\"history\":[{\"at\":"), std::string::npos) << state;
}

// Questions and a plan answered over the network reach their waiting
// hooks, which print the lines the host takes.
TEST_F(WebProcess, AnswersReachTheWaitingHooks) {
  ASSERT_TRUE(start());
  const std::string token = pair();
  const std::string questions =
      R"({"questions":[{"question":"Which checks?","header":"Checks","options":[)"
      R"({"label":"Lint","description":"style"},{"label":"Types","description":"tsc"},)"
      R"({"label":"Tests","description":"unit"}],"multiSelect":true},)"
      R"({"question":"Ship when?","header":"When","options":[{"label":"Now","description":"a"},)"
      R"({"label":"Later","description":"b"}],"multiSelect":false}]})";
  auto asked = test::startHook(
      home_.path(), {"permission"},
      R"({"session_id":"q1","cwd":"/w","tool_name":"AskUserQuestion","tool_input":)" + questions +
          "}");
  auto planned =
      test::startHook(home_.path(), {"permission"},
                      R"({"session_id":"p1","cwd":"/w","tool_name":"ExitPlanMode","tool_input":)"
                      R"({"plan":"1. Add a cache.\n2. Test it."}})");
  const std::string state = awaitState(token, [](const std::string& s) {
    return s.find("\"q1\"") != std::string::npos && s.find("\"p1\"") != std::string::npos;
  });
  const uint64_t q = versionIn(state, "q1"), p = versionIn(state, "p1");
  ASSERT_TRUE(q != 0 && p != 0) << state;
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  auto body = [](const std::string& session, const std::string& id, uint64_t version,
                 const std::string& rest) {
    return "{\"session\":\"" + session + "\",\"id\":\"" + id +
           "\",\"version\":" + std::to_string(version) + rest + "}";
  };
  // Ticked out of order; the host gets them in the options' order.
  Http answered = post("/api/answer",
                       body("q1", idIn(state, "q1"), q,
                            R"(,"word":"answer","answers":[{"options":[1,0]},)"
                            R"({"text":"Friday after the release"}])"),
                       token);
  EXPECT_EQ(answered.status, 200) << answered.body;
  EXPECT_EQ(asked->wait().out,
            R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":)"
            R"("allow","updatedInput":)" +
                questions.substr(0, questions.size() - 1) +
                R"(,"answers":{"Which checks?":"Lint, Types","Ship when?":)"
                R"("Friday after the release"}}}}})"
                "\n");
  // Only an answer's body may pass the other calls' cap, up to its own.
  EXPECT_EQ(post("/api/verdict", std::string(10000, ' '), token).status, 413);
  EXPECT_EQ(post("/api/answer", std::string(10000, ' '), token).status, 400);  // no object
  EXPECT_EQ(post("/api/answer", std::string(30000, ' '), token).status, 413);
  Http approved = post(
      "/api/answer", body("p1", idIn(state, "p1"), p, R"(,"word":"approve-accept-edits")"), token);
  EXPECT_EQ(approved.status, 200) << approved.body;
  EXPECT_EQ(planned->wait().out,
            R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":)"
            R"("allow","updatedInput":{"plan":"1. Add a cache.\n2. Test it."},)"
            R"("updatedPermissions":[{"type":"setMode","mode":"acceptEdits",)"
            R"("destination":"session"}]}}})"
            "\n");
}

TEST_F(WebProcess, ARevokedDeviceLosesItsStreamAndItsCalls) {
  ASSERT_TRUE(start());
  const std::string one = pair();
  post("/api/pair", "{}");  // asks for the next code
  const std::string two = pair();
  // The stream: the state at once, then each change, until revoked.
  auto stream = test::startMachineProgram(
      kCurl,
      {"-s", "-N", "--max-time", "15", "-H", "X-Winhook-Token: " + one, base_ + "/api/stream"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(post("/api/revoke", "{\"device\":1}", two).status, 200);
  test::ProcessResult r = stream->wait();
  EXPECT_NE(r.exit_code, 28) << "the stream ran until curl gave up (28: timed out)";
  EXPECT_NE(r.out.find("{\"sessions\":"), std::string::npos) << r.out;
  EXPECT_EQ(get("/api/state", one).status, 401);
  EXPECT_EQ(get("/api/state", two).status, 200);
}

// A healthy stream stays up past every time limit a request or a write
// has, while its page pings; one whose page has gone silent is closed at
// the limit for silence; and a device's new stream replaces its old one
// (a page reloaded, a phone that reconnected while its old connection
// hung). The panel's own limits, as a user runs it.
TEST_F(WebProcess, AStreamStaysUpWhileItsPagePingsAndADevicesNewStreamReplacesItsOld) {
  ASSERT_TRUE(start());
  const std::string token = pair();
  const std::string silent = pairAnother();  // a page that never pings
  // curl gives up after 65 s (exit 28) if the panel has not closed the
  // stream first; the panel's write limit is 20 s, its request limit
  // 10 s, its limit for silence 45 s.
  auto first = stream(token, 65);
  auto stalled = stream(silent, 65);
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(10));
    EXPECT_EQ(post("/api/ping", "{}", token).status, 200);
  }
  test::ProcessResult r = first->wait();
  EXPECT_EQ(r.exit_code, 28) << "the panel closed a healthy stream: " << r.out;
  EXPECT_NE(r.out.find("{\"sessions\":"), std::string::npos) << r.out;
  r = stalled->wait();
  EXPECT_NE(r.exit_code, 28) << "the panel kept a stream whose page had gone silent";
  EXPECT_NE(r.out.find("{\"sessions\":"), std::string::npos) << r.out;
  EXPECT_GE(tookSeconds(r.out), 44) << r.out;
  EXPECT_LE(tookSeconds(r.out), 50) << r.out;
  // A second stream of the same device ends the first at once.
  auto old = stream(token, 30);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  auto fresh = stream(token, 3);
  r = old->wait();
  // Cut off (18: the chunked body ended early), not run out (28).
  EXPECT_NE(r.exit_code, 28) << "the old stream was not closed for the new one";
  EXPECT_EQ(fresh->wait().exit_code, 28);
}

// Paired streams whose far end is gone fill every connection: the panel
// writes to them without a fault (the kernel takes the lines) and so
// must see their silence, or every newcomer is refused for as long as
// they hang. With a short limit for silence (the test's own option).
TEST_F(WebProcess, SilentStreamsAreDroppedAndANewcomerGetsIn) {
  ASSERT_TRUE(start({"--stream-silence-ms", "3000"}));
  std::vector<std::string> args = {host_.substr(host_.find(':') + 1)};
  std::string token;
  for (int i = 0; i < 32; ++i) {
    token = i == 0 ? pair() : pairAnother();
    ASSERT_EQ(token.size(), 64u);
    args.push_back(token);
  }
  const char script[] = R"sh(P=$1; shift; fd=3
for T in "$@"; do
  eval "exec $fd<>/dev/tcp/127.0.0.1/$P" || exit 3
  printf "GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1:$P\r\nX-Winhook-Token: $T\r\n\r\n" >&$fd
  fd=$((fd + 1))
done
sleep 0.5
echo "first $(curl -s -o /dev/null -w '%{http_code}' --max-time 2 http://127.0.0.1:$P/)"
start=$SECONDS
for try in $(seq 40); do
  code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 http://127.0.0.1:$P/)
  [ "$code" = 200 ] && break
  sleep 0.25
done
echo "page $code"
for fd in $(seq 3 34); do cat <&$fd >/dev/null; done
echo "cut after $((SECONDS - start)) s")sh";
  args.insert(args.begin(), {"40", "/bin/bash", "-c", script, "_"});
  test::ProcessResult r = test::startMachineProgram("/usr/bin/timeout", args)->wait();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // While the 32 streams are up, the newcomer is refused; once they have
  // been silent past the limit, it gets in, and each of them was cut.
  EXPECT_NE(r.out.find("first 000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("page 200"), std::string::npos) << r.out;
  const size_t at = r.out.find("cut after ");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_LE(std::stoi(r.out.substr(at + 10)), 6) << r.out;
}

// A device that fills every connection and then is revoked must not keep
// them: they counted as paired, so no newcomer could take their place.
TEST_F(WebProcess, ARevokedDevicesConnectionsMakeRoom) {
  ASSERT_TRUE(start());
  const std::string token = pair();  // device 1
  const std::string port = host_.substr(host_.find(':') + 1);
  const char script[] = R"sh(P=$1; T=$2
H="Host: 127.0.0.1:$P\r\nX-Winhook-Token: $T\r\n"
for fd in $(seq 3 34); do
  eval "exec $fd<>/dev/tcp/127.0.0.1/$P" || exit 3
  printf "GET /api/state HTTP/1.1\r\n$H\r\n" >&$fd
done
sleep 0.5
printf "POST /api/revoke HTTP/1.1\r\n${H}Origin: http://127.0.0.1:$P\r\nContent-Type: application/json\r\nContent-Length: 12\r\n\r\n{\"device\":1}" >&3
start=$SECONDS
for try in $(seq 20); do
  code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 http://127.0.0.1:$P/)
  [ "$code" = 200 ] && break
  sleep 0.2
done
echo "page $code"
for fd in $(seq 3 34); do cat <&$fd >/dev/null; done
echo "cut after $((SECONDS - start)) s")sh";
  // Well before a paired connection's own time for a request runs out.
  EXPECT_LE(holdSockets(script, {port, token}), 5);
}

TEST_F(WebProcess, ServesTlsWhereTheBuildHasIt) {
  const std::string cert = home_ / "cert.pem", key = home_ / "key.pem";
  if (platform::windowsFileNames()) {
    // The Windows build has no TLS, and says so rather than serve without.
    test::spit(cert, "x");
    test::spit(key, "x");
    test::ProcessResult r = test::startProcess(test::panelExecutable(),
                                               {"--web", "--listen", "127.0.0.1:0", "--tls-cert",
                                                cert, "--tls-key", key},
                                               {{test::homeVariable(), home_.path()}}, "")
                                ->wait();
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("has no TLS"), std::string::npos) << r.err;
    return;
  }
  test::ProcessResult made =
      test::startMachineProgram(
          "/usr/bin/openssl",
          {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
           "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost"})
          ->wait();
  ASSERT_EQ(made.exit_code, 0) << made.err;
  ASSERT_TRUE(start({"--tls-cert", cert, "--tls-key", key}));
  ASSERT_EQ(base_.rfind("https://", 0), 0u) << base_;
  Http page = get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.headers.find("content-security-policy"), std::string::npos);
  // Plain HTTP on the TLS port gets no page.
  EXPECT_EQ(curl({"http://" + host_ + "/"}).status, 0);
  // The page's own origin is the https one.
  const std::string token = pair();
  ASSERT_EQ(token.size(), 64u);
  EXPECT_EQ(curl({"-X", "POST", "-H", "Origin: http://" + host_, "-H", "X-Winhook-Token: " + token,
                  "--data-binary", "{}", base_ + "/api/verdict"})
                .status,
            403);
  EXPECT_EQ(post("/api/verdict", "{}", token).status, 400);
}

// Clients that connect and say nothing, or trickle a header line at a time,
// must neither hold their sockets nor keep a newcomer out: bash holds the
// sockets (its /dev/tcp), so one script opens them all in a known order.
TEST_F(WebProcess, SilentAndTricklingClientsAreCutAndKeepNobodyOut) {
  ASSERT_TRUE(start());
  const std::string port = host_.substr(host_.find(':') + 1);
  const char script[] = R"sh(P=$1; start=$SECONDS
for fd in 3 4 5 6 7 8 9 10 11 12 13 14; do eval "exec $fd<>/dev/tcp/127.0.0.1/$P" || exit 3; done
exec 15<>/dev/tcp/127.0.0.1/$P || exit 3
printf 'GET / HTTP/1.1\r\nHost: 127.0.0.1:%s\r\n' "$P" >&15
( while printf 'X-Slow: 1\r\n' >&15; do sleep 0.3; done ) 2>/dev/null &
echo "page $(curl -s -o /dev/null -w '%{http_code}' --max-time 5 http://127.0.0.1:$P/)"
for fd in 3 4 5 6 7 8 9 10 11 12 13 14 15; do cat <&$fd >/dev/null; done
kill $! 2>/dev/null; echo "cut after $((SECONDS - start)) s")sh";
  // Unpaired clients get a few seconds, far less than a paired page's.
  EXPECT_LE(holdSockets(script, {port}), 8);
  // And the panel still serves.
  EXPECT_EQ(get("/").status, 200);
}

TEST_F(WebProcess, ListensBeyondThisMachineOnlyWithTls) {
  test::ProcessResult r =
      test::startProcess(test::panelExecutable(), {"--web", "--listen", "0.0.0.0:0"},
                         {{test::homeVariable(), home_.path()}}, "")
          ->wait();
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("ssh -L 9741:127.0.0.1:9741"), std::string::npos) << r.err;
  // The proxy route that pairs: --allow-host alone would admit the name
  // but refuse the page's https:// origin.
  EXPECT_NE(r.err.find("--origin"), std::string::npos) << r.err;
}

namespace fs = std::filesystem;

// The mode bits of what path names, not followed: "0700".
std::string modeOf(const std::string& path) {
  std::error_code ec;
  const auto bits = static_cast<unsigned>(fs::symlink_status(test::toPath(path), ec).permissions() &
                                          fs::perms::mask);
  std::string out = "0";
  for (int shift = 6; shift >= 0; shift -= 3)
    out.push_back(static_cast<char>('0' + ((bits >> shift) & 7)));
  return out;
}

// The local socket is the user's alone (0600 in a 0700 folder the panel
// makes), answers the names a browser behind the forward sends and those
// given, over plain HTTP, and goes when the panel stops.
TEST_F(WebProcess, TheLocalSocketIsTheUsersAloneAndAnswersTheForward) {
  if (platform::windowsFileNames()) GTEST_SKIP() << "no local socket on Windows";
  ASSERT_TRUE(start({"--listen", "unix:" + socket_, "--allow-host", "phone.example"}));
  EXPECT_EQ(fs::symlink_status(test::toPath(socket_)).type(), fs::file_type::socket);
  EXPECT_EQ(modeOf(socket_), "0600");
  EXPECT_EQ(modeOf(home_ / "run"), "0700");
  via_socket_ = true;
  struct {
    std::string host;
    bool socket;
    int status;
  } hosts[] = {
      {"127.0.0.1:9741", true, 200},  {"localhost:9741", true, 200},
      {"phone.example", true, 200},   {host_, true, 421},
      {"localhost:9000", true, 421},  {"evil.example", true, 421},
      {"localhost:9741", false, 421}, {host_, false, 200},
  };
  for (const auto& c : hosts) {
    SCOPED_TRACE(c.host + (c.socket ? " on the socket" : " on TCP"));
    via_socket_ = c.socket;
    EXPECT_EQ(request({"-H", "Host: " + c.host, base() + "/"}).status, c.status);
  }
  via_socket_ = true;
  // The socket's page pairs under either name, with its http:// origin.
  const std::string token = pair();
  ASSERT_EQ(token.size(), 64u);
  EXPECT_EQ(get("/api/state", token).status, 200);
  EXPECT_EQ(request({"-H", "Host: localhost:9741", "-H", "X-Winhook-Token: " + token,
                     "http://localhost:9741/api/state"})
                .status,
            200);
  EXPECT_EQ(request({"-X", "POST", "-H", "Origin: https://127.0.0.1:9741", "-H",
                     "X-Winhook-Token: " + token, "--data-binary", "{}", base() + "/api/verdict"})
                .status,
            403);
  EXPECT_EQ(post("/api/ping", "{}", token).status, 200);
  // A clean stop takes the socket away.
  panel_->requestStop();
  EXPECT_EQ(panel_->wait().exit_code, 0);
  panel_.reset();
  EXPECT_FALSE(fs::exists(fs::symlink_status(test::toPath(socket_))));
}

// Before it listens the panel looks at the socket's place: a folder that
// others could reach, or anything but a socket nobody answers on at the
// path, is refused with the reason and left as it is; a stale socket (of
// a panel that was killed) is replaced.
TEST_F(WebProcess, ALocalSocketsPlaceIsRefusedUnlessItIsTheUsersAlone) {
  if (platform::windowsFileNames()) {
    test::ProcessResult r =
        test::startProcess(test::panelExecutable(), {"--web", "--listen", "unix:C:/run/panel.sock"},
                           {{test::homeVariable(), home_.path()}}, "")
            ->wait();
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("--listen unix:PATH is not available on Windows"), std::string::npos)
        << r.err;
    return;
  }
  // The panel alone, on a socket at path; it gives up after 10 s.
  auto run = [this](const std::string& path) {
    return test::startMachineProgram("/usr/bin/env",
                                     {"HOME=" + home_.path(), "/usr/bin/timeout", "10",
                                      test::panelExecutable(), "--web", "--listen", "unix:" + path})
        ->wait();
  };
  const bool root = platform::fileOwner(home_.path()).self == 0;
  struct {
    const char* label;
    std::function<void(const std::string& folder, const std::string& path)> plant;
    const char* refusal;
  } cases[] = {
      {"a folder others can enter",
       [](const std::string& folder, const std::string&) {
         fs::create_directory(test::toPath(folder));
         fs::permissions(test::toPath(folder), fs::perms::owner_all | fs::perms::group_read |
                                                   fs::perms::group_exec | fs::perms::others_read |
                                                   fs::perms::others_exec);
       },
       "has mode 0755: the socket's folder must be a folder of yours with mode 0700"},
      {"a folder that is a link",
       [this](const std::string& folder, const std::string&) {
         fs::create_directory(test::toPath(home_ / "real"));
         fs::permissions(test::toPath(home_ / "real"), fs::perms::owner_all);
         fs::create_directory_symlink(test::toPath(home_ / "real"), test::toPath(folder));
       },
       "is a link: the socket's folder must be"},
      {"another user's folder",
       [root](const std::string& folder, const std::string&) {
         fs::create_directory(test::toPath(folder));
         fs::permissions(test::toPath(folder), fs::perms::owner_all);
         if (root) test::startMachineProgram("/bin/chown", {"65534", folder})->wait();
       },
       root ? "belongs to another user" : nullptr},
      {"a link at the path",
       [this](const std::string& folder, const std::string& path) {
         fs::create_directory(test::toPath(folder));
         fs::permissions(test::toPath(folder), fs::perms::owner_all);
         test::spit(home_ / "target", "the user's own");
         fs::create_symlink(test::toPath(home_ / "target"), test::toPath(path));
       },
       "is a link, and is left as it is"},
      {"a link to nothing at the path",
       [this](const std::string& folder, const std::string& path) {
         fs::create_directory(test::toPath(folder));
         fs::permissions(test::toPath(folder), fs::perms::owner_all);
         fs::create_symlink(test::toPath(home_ / "nothing"), test::toPath(path));
       },
       "is a link, and is left as it is"},
      {"a file at the path",
       [](const std::string& folder, const std::string& path) {
         fs::create_directory(test::toPath(folder));
         fs::permissions(test::toPath(folder), fs::perms::owner_all);
         test::spit(path, "the user's own");
       },
       "is no socket, and is left as it is"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (!c.refusal) continue;  // another user's folder needs root
    const std::string folder = home_ / ("place" + std::to_string(++n));
    const std::string path = folder + "/panel.sock";
    c.plant(folder, path);
    const fs::file_type before = fs::symlink_status(test::toPath(path)).type();
    test::ProcessResult r = run(path);
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
    // Nothing was removed, replaced or written through a link.
    EXPECT_EQ(fs::symlink_status(test::toPath(path)).type(), before);
    if (test::exists(home_ / "target")) {
      EXPECT_EQ(test::slurp(home_ / "target"), "the user's own");
    }
    EXPECT_FALSE(test::exists(home_ / "nothing"));
  }
  // A socket left by a panel that was killed is stale: the next one
  // replaces it. While that one runs, another is refused.
  ASSERT_TRUE(start({"--listen", "unix:" + socket_}, false));
  panel_->sendSignal(9);
  panel_->wait();
  panel_.reset();
  ASSERT_EQ(fs::symlink_status(test::toPath(socket_)).type(), fs::file_type::socket);
  ASSERT_TRUE(start({"--listen", "unix:" + socket_}, false));
  via_socket_ = true;
  EXPECT_EQ(get("/").status, 200);
  test::ProcessResult second = run(socket_);
  EXPECT_EQ(second.exit_code, 2);
  EXPECT_NE(second.err.find("something answers on " + socket_), std::string::npos) << second.err;
  EXPECT_EQ(get("/").status, 200);
}

// A call through the socket as from behind a slow forward, whose
// request comes a round trip (0.3 s) after its connection: perl's, the
// machine's (curl sends at once). A stream is read to its first line.
Http slowCall(const std::string& socket, const std::string& method, const std::string& target,
              const std::string& token, const std::string& body) {
  const char script[] = R"pl(use IO::Socket::UNIX;
my ($path, $method, $target, $token, $body) = @ARGV;
my $s = IO::Socket::UNIX->new(Peer => $path) or exit 3;
select(undef, undef, undef, 0.3);
print $s "$method $target HTTP/1.1\r\nHost: 127.0.0.1:9741\r\nOrigin: http://127.0.0.1:9741\r\n" .
  "X-Winhook-Token: $token\r\nContent-Type: application/json\r\n" .
  "Content-Length: " . length($body) . "\r\nConnection: close\r\n\r\n$body";
my $got = '';
while (sysread($s, my $more, 4096)) {
  $got .= $more;
  last if $target eq '/api/stream' && $got =~ /"sessions"/;
}
print $got;)pl";
  test::ProcessResult r = test::startMachineProgram(
                              "/usr/bin/perl", {"-e", script, socket, method, target, token, body})
                              ->wait();
  Http h;
  const size_t end = r.out.find("\r\n\r\n");
  if (r.out.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return h;
  h.status = std::stoi(r.out.substr(9, 3));
  h.body = r.out.substr(end + 4);
  return h;
}

// On TCP loopback any local user can open idle connections and send
// wrong codes; on the socket nobody else can connect, so a page there
// still pairs, keeps its stream and gets every verdict through while both
// floods go on, even from behind a forward whose requests come a round
// trip after their connections.
TEST_F(WebProcess, FloodsOnTcpNeitherStarveNorLockOutThePageOnTheSocket) {
  if (platform::windowsFileNames()) GTEST_SKIP() << "no local socket on Windows";
  ASSERT_TRUE(start({"--listen", "unix:" + socket_}));
  const std::string port = host_.substr(host_.find(':') + 1);
  // An idle connection every 10 ms (each held for half a second), and a
  // wrong code every 0.2 s, for 25 s.
  const char flood[] = R"sh(P=$1
( while :; do
    curl -s -o /dev/null --max-time 1 -H "Origin: http://127.0.0.1:$P" \
      --data-binary '{"code":"WRONGWRONG"}' http://127.0.0.1:$P/api/pair
    sleep 0.2
  done ) &
fd=3
while :; do
  eval "exec $fd<>/dev/tcp/127.0.0.1/$P" 2>/dev/null
  fd=$(( fd >= 52 ? 3 : fd + 1 ))
  sleep 0.01
done)sh";
  auto floods =
      test::startMachineProgram("/usr/bin/timeout", {"25", "/bin/bash", "-c", flood, "_", port});
  // Well into both floods: TCP's pairing has paused for its wrong codes.
  for (int i = 0; i < 100 && panel_->outputSoFar().find("over TCP") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(panel_->outputSoFar().find("pairing over TCP pauses"), std::string::npos)
      << panel_->outputSoFar();
  via_socket_ = true;
  Http paired = slowCall(socket_, "POST", "/api/pair", "", "{\"code\":\"" + code() + "\"}");
  ASSERT_EQ(paired.status, 200) << paired.body;
  const std::string token = paired.body.substr(paired.body.find("\"token\":\"") + 9, 64);
  // Each stream of the device replaces the one before: the lasting one
  // comes last.
  int streams = 0;
  for (int i = 0; i < 10; ++i)
    if (slowCall(socket_, "GET", "/api/stream", token, "").body.find("{\"sessions\":") !=
        std::string::npos)
      ++streams;
  EXPECT_EQ(streams, 10);
  auto live = stream(token, 12);
  std::vector<std::unique_ptr<test::Child>> hooks;
  for (int i = 0; i < 10; ++i)
    hooks.push_back(test::startHook(home_.path(), {"permission"},
                                    test::bashEvent("s" + std::to_string(i), "git push")));
  const std::string state = awaitState(token, [](const std::string& st) {
    for (int i = 0; i < 10; ++i)
      if (idIn(st, "s" + std::to_string(i)).empty()) return false;
    return true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  int allowed = 0;
  for (int i = 0; i < 10; ++i) {
    const std::string session = "s" + std::to_string(i);
    Http sent =
        slowCall(socket_, "POST", "/api/verdict", token,
                 verdict(session, idIn(state, session), versionIn(state, session), "allow"));
    EXPECT_EQ(sent.status, 200) << sent.body;
    if (hooks[static_cast<size_t>(i)]->wait().out == test::kAllowLine) ++allowed;
  }
  EXPECT_EQ(allowed, 10);
  test::ProcessResult r = live->wait();
  EXPECT_EQ(r.exit_code, 28) << "the stream on the socket did not stay up: " << r.out;
  EXPECT_NE(r.out.find("\"s9\""), std::string::npos) << r.out;
  EXPECT_EQ(floods->wait().exit_code, 124);
}

}  // namespace
}  // namespace winhook
