// The panel's rules, apart from any screen: which requests are open, what
// version of each was shown, which one is selected, how long a new or
// changed one waits before a press counts, and whether an answer may be
// written. The terminal loop drives it; its tests need no terminal.
#ifndef WINHOOK_COMPANION_MODEL_H_
#define WINHOOK_COMPANION_MODEL_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "companion/sessions.h"

namespace winhook::panel {

/// A request that has just appeared or changed cannot be answered for this
/// long: the press may have been meant for what was on the screen before.
constexpr int64_t kSettleMs = 1000;

/// The words a face judges a press on a question set or a plan by (see
/// PanelModel::answer): answering or approving grants something, like an
/// allow; declining or rejecting grants nothing, like a deny.
inline constexpr std::string_view kAnswerWord = "answer";
inline constexpr std::string_view kDeclineWord = "decline";
inline constexpr std::string_view kApproveWord = "approve";
inline constexpr std::string_view kRejectWord = "reject";

/// One open request as the panel last saw it.
struct OpenRequest {
  const Session* session = nullptr;
  /// Bumped whenever the bytes shown for the request (tool, input, rule,
  /// working directory, the reason it cannot be shown) change.
  uint64_t version = 0;
  bool settling = false;  // too new, or too newly changed or selected, to answer
  int64_t since_ms = 0;   // when this version was first seen
};

/// What answer() decided.
struct Verdict {
  bool write = false;                // write word as the request's decision
  const Session* session = nullptr;  // the request's session, when found
  std::string message;               // why not, or what was done, in the panel's words
};

/// What a frame showed of the selected request's shell command, in lines
/// of the frame's part that scrolls: a face that draws frames tells the
/// model of each (PanelModel::sawFrame).
struct CommandSight {
  bool whole_view = false;                  // the frame is the whole-request view
  size_t width = 0;                         // the width its lines were laid out for
  size_t shown_from = 0, shown_to = 0;      // the lines the frame showed
  size_t command_from = 0, command_to = 0;  // the command's lines
  bool cut = false;                         // the lines hold the command's head only, not all of it
  /// Every line of the command was in the frame.
  bool allShown() const { return !cut && shown_from <= command_from && command_to <= shown_to; }
};

class PanelModel {
 public:
  /// With selecting false nothing is selected, and a request waits only
  /// for its own appearance or change: a page shows every request at once.
  explicit PanelModel(bool selecting = true) : selecting_(selecting) {}
  /// Numbers the versions it gives from first on (1 unless told).
  void numberVersionsFrom(uint64_t first) { next_version_ = first; }

  /// A new look at the sessions (whose list must outlive the next call):
  /// versions and settle times follow what changed; the selection follows
  /// its request and, when that is gone, moves to the request now at its
  /// place, which then waits like a new one. Gives true when the selected
  /// request went away. With changed false the caller vouches that the
  /// list holds what the last one did (a copy, say), and only the clock
  /// moves: many open requests then cost next to nothing.
  bool observe(const std::vector<Session>& sessions, int64_t now_ms, bool changed = true);

  /// The open requests in list order.
  const std::vector<OpenRequest>& open() const { return open_; }
  /// The selected request's id; empty when none is open.
  const std::string& selected() const { return selected_; }
  /// The selected request, or nullptr.
  const OpenRequest* selectedRequest() const;
  /// The ids that are settling, for the screen.
  std::vector<std::string> settlingIds() const;

  /// From now on, allow and always answer a request that runs a command
  /// line only while its whole command is on the screen, or once it was
  /// seen whole in the whole-request view, as sawFrame was told. (The web
  /// face does not call it: its page judges what it drew itself.)
  void requireCommandSeen() { require_seen_ = true; }
  /// What the latest frame showed of the request at version: in the list,
  /// whether its whole command is on the screen now (a resize that cuts
  /// it takes that back); in the whole-request view, the lines shown from
  /// its top on, which once they reach the command's end hold for the
  /// version, whatever later frames show.
  void sawFrame(uint64_t version, const CommandSight& sight);
  /// Whether the command of the request at version was seen whole in the
  /// whole-request view.
  bool commandSeenWhole(uint64_t version) const;

  /// Moves the selection by one (up: towards the start); gives a message
  /// when there is nothing to move to.
  std::string move(bool up);

  /// Whether word may be written for the request with id as shown at
  /// version: refused when it is gone or changed since, still settling,
  /// shares its id with another (allow and always only), or cannot be
  /// shown (allow and always only).
  Verdict answer(std::string_view id, uint64_t version, std::string_view word) const;
  /// True for the words that grant nothing (deny, decline, reject): those
  /// answer whatever was or was not seen.
  static bool grantsNothing(std::string_view word);
  /// The same for the request found by its version alone (each version
  /// belongs to one session's request); nullptr session when none has it.
  Verdict answerVersion(uint64_t version, std::string_view word) const;

 private:
  struct Seen {
    std::string content;  // the bytes the version stands for
    uint64_t version = 0;
    int64_t since_ms = 0;
    // What the frames showed of its command (see sawFrame).
    bool on_screen = false, seen_whole = false;
    size_t cover_width = 0, cover_to = 0;  // the whole view's lines seen from its top
  };
  const Seen* seenOf(const Session& s) const;
  bool commandSeen(const Session& s) const;  // on the screen now, or seen whole
  void settle();                             // the settling flags for now_ms_
  Verdict judge(const OpenRequest* found, uint64_t version, std::string_view word) const;

  std::map<std::string, Seen> seen_;
  std::vector<OpenRequest> open_;
  std::string selected_;
  size_t selected_index_ = 0;
  int64_t selection_moved_ms_ = 0;
  int64_t now_ms_ = 0;
  uint64_t next_version_ = 1;
  bool selecting_ = true;
  bool require_seen_ = false;
};

}  // namespace winhook::panel

#endif  // WINHOOK_COMPANION_MODEL_H_
