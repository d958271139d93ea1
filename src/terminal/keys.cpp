#include "terminal/keys.h"

#include "exchange/exchange.h"

namespace winhook::panel {

namespace {

bool worksIn(const PanelKey& k, PanelView view) {
  return k.views == KeyViews::kBoth || (k.views == KeyViews::kList) == (view == PanelView::kList);
}

// Whether one of the names, joined by "/", stands for the key.
bool namesKey(std::string_view names, terminal::Key key) {
  while (!names.empty()) {
    const size_t slash = names.find('/');
    if (keyNamed(names.substr(0, slash)) == key) return true;
    names = slash == std::string_view::npos ? std::string_view() : names.substr(slash + 1);
  }
  return false;
}

// A row as the help writes it: "[v] or [esc] back", "v or esc back".
std::string keyEntry(const PanelKey& k, KeyStyle style) {
  const bool bracketed = style == KeyStyle::kBracketed;
  auto named = [bracketed](std::string_view key) {
    return bracketed ? "[" + std::string(key) + "]" : std::string(key);
  };
  std::string out = named(k.name);
  if (!k.other.empty()) out.append(" or ").append(named(k.other));
  return out.append(" ").append(k.does);
}

}  // namespace

const std::vector<PanelKey>& panelKeys() {
  // In the order the screen names them in each view; an answer key works
  // in both.
  static const std::vector<PanelKey> kKeys = {
      {"up/down", "", "select", KeyViews::kList, KeyAction::kSelect},
      {"v", "esc", "back", KeyViews::kWhole, KeyAction::kBack},
      {"up/down/pgup/pgdn", "", "scroll", KeyViews::kWhole, KeyAction::kScroll},
      {"a", "", kDecisionAllow, KeyViews::kBoth, KeyAction::kAnswer},
      {"w", "", kDecisionAlways, KeyViews::kBoth, KeyAction::kAnswer},
      {"d", "", kDecisionDeny, KeyViews::kBoth, KeyAction::kAnswer},
      {"v", "", "whole request", KeyViews::kList, KeyAction::kShowWhole},
      {"q", "", "quit", KeyViews::kList, KeyAction::kQuit},
      {"cr/lf", "", "whole request", KeyViews::kList, KeyAction::kShowWhole, false},
      {"cr/lf", "", "back", KeyViews::kWhole, KeyAction::kBack, false},
      {"q", "", "quit", KeyViews::kWhole, KeyAction::kQuit, false},
  };
  return kKeys;
}

terminal::Key keyNamed(std::string_view name) {
  using terminal::Key;
  static constexpr struct {
    std::string_view name;
    Key key;
  } kNamed[] = {{"up", Key::kUp},
                {"down", Key::kDown},
                {"pgup", Key::kPageUp},
                {"pgdn", Key::kPageDown},
                {"esc", Key::kEscape},
                {"cr", terminal::charKey(U'\r')},
                {"lf", terminal::charKey(U'\n')}};
  for (const auto& n : kNamed)
    if (n.name == name) return n.key;
  return name.size() == 1 ? terminal::charKey(static_cast<unsigned char>(name[0])) : Key::kNone;
}

const PanelKey* panelKey(PanelView view, terminal::Key key) {
  for (const PanelKey& k : panelKeys())
    if (worksIn(k, view) && (namesKey(k.name, key) || namesKey(k.other, key))) return &k;
  return nullptr;
}

std::string keyHelp(PanelView view, KeyStyle style) {
  std::string out;
  for (const PanelKey& k : panelKeys()) {
    if (!worksIn(k, view) || !k.in_help) continue;
    if (!out.empty()) out.append(style == KeyStyle::kBracketed ? "   " : ", ");
    out.append(keyEntry(k, style));
  }
  return out;
}

std::string answerKeyHelp(std::string_view word, KeyStyle style) {
  for (const PanelKey& k : panelKeys())
    if (!word.empty() && k.writes() == word) return keyEntry(k, style);
  return std::string();
}

std::string_view answerWord(terminal::Key key) {
  for (PanelView view : {PanelView::kList, PanelView::kWhole}) {
    const PanelKey* k = panelKey(view, key);
    if (k && !k->writes().empty()) return k->writes();
  }
  return std::string_view();
}

}  // namespace winhook::panel
