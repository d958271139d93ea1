#include "companion/model.h"

#include <algorithm>

#include "companion/request.h"

namespace winhook::panel {

namespace {

// The bytes a request's version stands for: everything the panel shows of
// it. Kept whole beside the version rather than hashed: comparing them is
// cheap, and nothing can collide.
std::string keyOf(const Session& s) { return s.name + '\0' + s.request.ID; }

std::string contentOf(const Session& s) {
  const PendingRequest& q = s.request;
  std::string content(1, static_cast<char>('0' + static_cast<int>(s.request_kind)));
  content.append(q.TOOL);
  for (const std::string* part : {&q.INPUT, &q.RULE, &q.CWD, &s.request_problem})
    content.append(1, '\0').append(*part);
  return content;
}

}  // namespace

bool PanelModel::observe(const std::vector<Session>& sessions, int64_t now_ms, bool changed) {
  now_ms_ = now_ms;
  if (!changed) {
    size_t k = 0;
    for (const Session& s : sessions)
      if (s.has_request && k < open_.size()) open_[k++].session = &s;
    settle();
    return false;
  }
  std::map<std::string, Seen> still;
  open_.clear();
  for (const Session& s : sessions) {
    if (!s.has_request) continue;
    // By session and id: two sessions' requests may carry one id (one of
    // them forged), and each keeps its own version.
    const std::string key = keyOf(s);
    Seen& entry = still[key];
    auto old = seen_.find(key);
    std::string content = contentOf(s);
    if (old != seen_.end() && old->second.content == content) {
      entry = std::move(old->second);
    } else {
      entry.content = std::move(content);
      entry.version = next_version_++;
      entry.since_ms = now_ms;
    }
    open_.push_back(OpenRequest{&s, entry.version, false, entry.since_ms});
  }
  seen_ = std::move(still);

  // The selection follows the request, not the place in the list; when its
  // request is gone another is chosen, and that one waits like a new one
  // before a press answers it.
  bool lost = false;
  if (!selecting_) {
    selected_index_ = open_.size();
    settle();
    return false;
  }
  size_t index = open_.size();
  for (size_t i = 0; i < open_.size(); ++i)
    if (open_[i].session->request.ID == selected_) index = i;
  if (index == open_.size()) {
    lost = !selected_.empty();
    selected_.clear();
    if (!open_.empty()) {
      index = std::min(selected_index_, open_.size() - 1);
      selected_ = open_[index].session->request.ID;
      selection_moved_ms_ = now_ms;
    }
  }
  selected_index_ = index;
  settle();
  return lost;
}

void PanelModel::settle() {
  for (size_t i = 0; i < open_.size(); ++i) {
    OpenRequest& r = open_[i];
    int64_t since = r.since_ms;
    if (i == selected_index_) since = std::max(since, selection_moved_ms_);
    r.settling = now_ms_ - since < kSettleMs;
  }
}

const OpenRequest* PanelModel::selectedRequest() const {
  return selected_index_ < open_.size() ? &open_[selected_index_] : nullptr;
}

std::vector<std::string> PanelModel::settlingIds() const {
  std::vector<std::string> ids;
  for (const OpenRequest& r : open_)
    if (r.settling) ids.push_back(r.session->request.ID);
  return ids;
}

std::string PanelModel::move(bool up) {
  if (open_.size() < 2)
    return "nothing to select: " + std::to_string(open_.size()) + " open request" +
           (open_.size() == 1 ? "" : "s");
  if (up && selected_index_ > 0) --selected_index_;
  if (!up && selected_index_ + 1 < open_.size()) ++selected_index_;
  selected_ = open_[selected_index_].session->request.ID;
  return std::string();
}

const PanelModel::Seen* PanelModel::seenOf(const Session& s) const {
  auto found = seen_.find(keyOf(s));
  return found == seen_.end() ? nullptr : &found->second;
}

void PanelModel::sawFrame(uint64_t version, const CommandSight& sight) {
  Seen* seen = nullptr;
  for (auto& [key, entry] : seen_)
    if (entry.version == version) seen = &entry;
  if (!seen) return;
  const bool all_shown = sight.allShown();
  if (!sight.whole_view) {
    seen->on_screen = all_shown;
    return;
  }
  seen->on_screen = false;
  // Line numbers hold for one width: laid out again, the view is read
  // again from its top. What is seen counts only as far as no line was
  // skipped on the way down.
  if (sight.width != seen->cover_width) {
    seen->cover_width = sight.width;
    seen->cover_to = 0;
  }
  if (sight.shown_from <= seen->cover_to) seen->cover_to = std::max(seen->cover_to, sight.shown_to);
  if (all_shown || (!sight.cut && seen->cover_to >= sight.command_to)) seen->seen_whole = true;
}

bool PanelModel::commandSeen(const Session& s) const {
  const Seen* seen = seenOf(s);
  return seen && (seen->on_screen || seen->seen_whole);
}

bool PanelModel::commandSeenWhole(uint64_t version) const {
  for (const auto& [key, entry] : seen_)
    if (entry.version == version) return entry.seen_whole;
  return false;
}

Verdict PanelModel::answer(std::string_view id, uint64_t version, std::string_view word) const {
  const OpenRequest* found = nullptr;
  for (const OpenRequest& r : open_)
    if (r.session->request.ID == id) found = &r;
  return judge(found, version, word);
}

Verdict PanelModel::answerVersion(uint64_t version, std::string_view word) const {
  const OpenRequest* found = nullptr;
  for (const OpenRequest& r : open_)
    if (r.version == version) found = &r;
  return judge(found, version, word);
}

bool PanelModel::grantsNothing(std::string_view word) {
  // Declining questions and rejecting a plan grant nothing, as a deny.
  return word == "deny" || word == kDeclineWord || word == kRejectWord;
}

Verdict PanelModel::judge(const OpenRequest* found, uint64_t version, std::string_view word) const {
  const bool denies = grantsNothing(word);
  Verdict v;
  if (!found) {
    const bool permission_word = word == "allow" || word == "always" || word == "deny";
    const std::string verb =
        permission_word ? std::string(denies ? "deny" : "allow") : std::string(word);
    v.message = open_.empty() ? "no open request to " + verb
                              : std::string(word) + " not sent: that request is gone";
    return v;
  }
  const Session& s = *found->session;
  v.session = &s;
  if (found->version != version) {
    v.message = std::string(word) + " not sent: " + s.name +
                "'s request changed since it was shown; look at it again";
  } else if (found->settling) {
    v.message = std::string(word) + " not sent: " + s.name +
                "'s request is new or has just changed; look at it again, then press";
  } else if (s.shares_id && !denies) {
    v.message = std::string(word) + " not sent: another request carries the id of " + s.name +
                "'s, so an answer could reach a request you do not see; only [d] answers it";
  } else if (!s.request_problem.empty() && !denies) {
    v.message = std::string(word) + " not sent: " + s.name +
                "'s request cannot be shown; only [d] answers it";
  } else if (require_seen_ && !denies && runsCommandLine(s.request) && !commandSeen(s)) {
    v.message = std::string(word) + " not sent: " + s.name +
                "'s command has not been on the screen whole; [v] shows it, scrolled to its end";
  } else {
    v.write = true;
  }
  return v;
}

}  // namespace winhook::panel
