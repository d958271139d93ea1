// The web panel's rules, apart from any network: which names and origins a
// request may come from, pairing and devices, the state a page is sent,
// verdicts through the panel model, and the short history of answers.
// The server (web_server.cpp) only carries requests to it and its state
// to the pages; its tests need no socket.
#ifndef WINHOOK_WEB_WEB_APP_H_
#define WINHOOK_WEB_WEB_APP_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "companion/answer_fate.h"
#include "companion/companion.h"
#include "companion/member_text.h"
#include "companion/model.h"
#include "companion/request.h"
#include "companion/sessions.h"
#include "exchange/exchange.h"
#include "text/json.h"

namespace winhook::panel {

/// One file of the page, by the path it is served at.
struct WebAsset {
  std::string path;
  std::string body;
};
/// The page's files, embedded at build time.
const std::vector<WebAsset>& webAssets();

/// A pairing code lasts this long, and dies after this many wrong tries
/// in all; the next one is made no sooner than this after such a death.
constexpr int64_t kPairingCodeMs = int64_t{5} * 60 * 1000;
constexpr int kPairingTries = 5;
constexpr int64_t kPairingPauseMs = int64_t{30} * 1000;
/// The largest request body a call takes, but for an answer's.
constexpr size_t kMaxWebBodyBytes = 4096;
/// The largest body of an answer to questions or a plan, and so the most
/// the server reads of any request's body.
constexpr size_t kMaxAnswerBodyBytes = kAnswerFileLimit + kMaxWebBodyBytes;
/// How many of the panel's own answers the page lists.
constexpr size_t kWebHistory = 30;
/// How much of a long member the state carries; the whole is asked for.
constexpr size_t kWebHeadBytes = 4096;
/// How many members, of the open requests, the server keeps an index of
/// for /api/whole's windows.
constexpr size_t kWholeMembers = 8;

/// How the server is reached: what the Host and Origin checks accept.
struct WebSite {
  std::string host;  // the listen address as a Host header gives it ("[::1]" for IPv6)
  uint16_t port = 0;
  bool loopback = true;
  bool tls = false;
  std::vector<std::string> allow_hosts;  // NAME (any port) or NAME:PORT
  /// The origin the page is served from behind a proxy
  /// ("https://name[:port]", lower case), or empty: its Host and exactly
  /// that Origin are answered too.
  std::string origin;
  /// The panel listens on a local socket too, where only this user can
  /// connect: its pages come under these names (and allow_hosts and
  /// origin's), always over plain HTTP, and wrong pairing codes over TCP
  /// pause pairing over TCP alone, leaving the code to the socket.
  bool local_socket = false;
  std::vector<std::string> local_hosts;  // NAME:PORT, as a Host header gives it
};

/// The origin --origin names, lower case and without a final "/", in
/// *origin: "http://" or "https://", a host name or an address (IPv6 in
/// brackets), an optional port; false for anything else (a path, user
/// information, an empty name).
bool parseOrigin(const std::string& text, std::string* origin);

/// Parses ADDR:PORT ("[::1]:8080", "127.0.0.1:0", or ":PORT" for
/// 127.0.0.1); false when it is no such thing.
bool parseListen(const std::string& text, std::string* address, uint16_t* port);

/// What the server needs of one HTTP request.
struct WebRequest {
  std::string method, target, host, origin, token, user_agent, body;
  bool local = false;  // it came over the local socket
};

/// One answer. With stream set the body is the stream's first line, and
/// the server goes on sending stateLine() to the device.
struct WebResponse {
  int status = 200;
  std::string type = "application/json; charset=utf-8";
  std::string body;
  bool stream = false;
  int device = 0;  // the paired device the request came from, 0 for none
};

/// The headers every answer carries: no script but the page's own, no
/// framing, no sniffing, no referrer, nothing kept in a cache.
const std::vector<std::pair<std::string, std::string>>& webSecurityHeaders();

/// True when the secrets are the same, in a time that does not depend on
/// where they first differ.
bool sameSecret(const std::string& a, const std::string& b);

/// The web panel's state and rules. Every call comes from one thread.
class WebApp {
 public:
  using Say = std::function<void(const std::string&)>;
  using Random = std::function<bool(unsigned char*, size_t)>;
  /// say prints to the panel's terminal; random fills bytes from a
  /// cryptographic source (false when there is none).
  WebApp(ExchangePaths paths, WebSite site, QuietSessions quiet, Say say, Random random);
  ~WebApp();
  WebApp(const WebApp&) = delete;
  WebApp& operator=(const WebApp&) = delete;

  /// Makes the first pairing code and says how to pair; false when no
  /// secret can be made.
  bool start(int64_t now_ms);

  /// One look at the exchange directory (and the heartbeat); true when
  /// the state line changed.
  bool tick(int64_t now_ms, int64_t now_ns);

  /// The state every page is sent, one line of JSON with its line feed;
  /// each open request names its kind ("permission", "questions" or
  /// "plan") and carries what a page draws for that kind. It names this
  /// run (`run`, random, made by start()): what a page knows by version
  /// holds only within one run. Each session has a short title, its
  /// folder's last element and its name's head; each recent answer its
  /// fate in answerFateWords' words.
  const std::string& stateLine() const { return state_line_; }
  /// Counts the state lines made, however they came about (a tick, or a
  /// call that looked at the folder or changed the devices).
  uint64_t generation() const { return generation_; }

  /// Answers one request (see the guide for the calls).
  WebResponse handle(const WebRequest& request, int64_t now_ms);

  /// Whether the device is still paired: a stream ends when it is not.
  bool paired(int device) const;

  /// Removes the heartbeat: a panel that has stopped must not look alive
  /// to the hooks.
  void leaveHeartbeatStale() const;

  /// What the root of the site is called, for the terminal: "http://host:port/".
  std::string siteAddress() const;

 private:
  struct Device {
    int id = 0;
    std::string token, label;
    int64_t paired_s = 0;
  };
  struct Answered {
    int64_t at_s = 0;
    std::string session, tool, what, word;
    int device = 0;
    SentAnswer sent;    // what the files have shown of it since
    std::string title;  // the session's title when it was answered
  };

  bool hostAllowed(const std::string& host, bool local) const;
  int deviceOf(const std::string& token) const;
  bool newCode(int64_t now_ms);
  WebResponse pair(const WebRequest& request, int64_t now_ms);
  WebResponse verdict(const WebRequest& request, int device, int64_t now_ms);
  WebResponse answer(const WebRequest& request, int device, int64_t now_ms);
  const Session* namedRequest(const json::Members& members, std::string_view word, int64_t now_ms,
                              uint64_t* version, Verdict* judged, WebResponse* refusal);
  void remember(uint64_t version, const Session& s, const std::string& word, int device);
  WebResponse whole(const WebRequest& request);
  WebResponse revoke(const WebRequest& request, int device);
  using Since = std::map<std::string, std::pair<std::string, int64_t>>;  // name: state, since
  void appendStatus(std::string* out, const Session& s, bool* first, Since* since) const;
  void appendRequest(std::string* out, const Session& s) const;
  void rebuild();

  CompanionLoop companion_;
  WebSite site_;
  Say say_;
  Random random_;
  PanelModel model_{false};
  Since state_since_;
  std::map<uint64_t, std::string> answered_;  // version: the word already written
  std::vector<Device> devices_;
  std::deque<Answered> history_;
  // The members pages read by windows, each indexed once per version.
  struct WholeMember {
    uint64_t version = 0;
    size_t field = 0;
    FieldSource source;
    MemberIndex index;
    uint64_t used = 0;  // when it was last asked for, in calls
  };
  std::vector<WholeMember> wholes_;
  uint64_t whole_calls_ = 0;
  int next_device_ = 1;
  std::string code_;  // the live pairing code, empty when there is none
  int64_t code_until_ms_ = 0;
  int code_tries_ = 0;
  int64_t no_code_before_ms_ = 0;
  std::string run_;                            // this run's random id, which the state line carries
  std::map<uint64_t, int64_t> waiting_since_;  // version: the second it was first seen
  // With a local socket, the wrong codes that came over TCP, and until
  // when pairing over TCP pauses for them.
  int tcp_tries_ = 0;
  int64_t tcp_paused_until_ms_ = 0;
  std::string state_line_;
  uint64_t generation_ = 0;
  int64_t now_ms_ = 0;
  bool dirty_ = true;
};

}  // namespace winhook::panel

#endif  // WINHOOK_WEB_WEB_APP_H_
