// The web panel page's rules that touch no document: the words and names
// it shares with the server, text from the server's pieces, durations, the
// requests' keys and order, and when a button may answer. app.js draws
// with them; page_test.mjs tests them under node --test, without a
// browser. Nothing here reads the DOM, the clocks or the storage: the
// times come as arguments, and the lint gives this file no browser
// globals.

// The header a paired device's token travels in.
export const TOKEN_HEADER = 'X-Winhook-Token';
// Where this browser keeps its pairing (localStorage).
export const STORAGE_TOKEN = 'winhook-token';
export const STORAGE_DEVICE = 'winhook-device';

// The decision words, as the server takes them.
export const ALLOW = 'allow';
export const ALWAYS = 'always';
export const DENY = 'deny';
// A request's buttons in their order: the word each answers with, and
// its label (the word is its class too).
export const BUTTONS = Object.freeze([
  Object.freeze([ALLOW, 'Allow']),
  Object.freeze([ALWAYS, 'Always']),
  Object.freeze([DENY, 'Deny']),
]);

// What stands around a mark's name in plain text.
export const MARK_OPEN = '\u2039';
export const MARK_CLOSE = '\u203a';

// Every text the server sends is cut into pieces: even ones are text, odd
// ones marks (a control, bidirectional or invisible character by name).
// Gives them as parts to draw in order; empty text is left out, a mark
// never is.
export function pieceParts(pieces) {
  const parts = [];
  (pieces || []).forEach((piece, i) => {
    const text = String(piece ?? '');
    if (i % 2 === 1) parts.push({ mark: true, text });
    else if (text) parts.push({ mark: false, text });
  });
  return parts;
}

// The pieces as one plain text, each mark's name in ‹›.
export function plain(pieces) {
  return pieceParts(pieces)
    .map((p) => (p.mark ? MARK_OPEN + p.text + MARK_CLOSE : p.text))
    .join('');
}

// Whether the pieces show anything at all.
export function hasText(pieces) {
  return plain(pieces) !== '';
}

// The server's clock minus ours, in seconds, from a state line's "now"
// and our clock's milliseconds (Date.now()) when it arrived.
export function clockOffset(serverNow, ourMs) {
  return serverNow - ourMs / 1000;
}

// How long ago the server's second since was, at the server's second
// now, in the words the page shows ("5 s", "3 min", "2 h 5 min", "4 d").
export function ago(since, now) {
  const s = Math.max(0, Math.round(now - since));
  if (s < 60) return s + ' s';
  if (s < 3600) return Math.floor(s / 60) + ' min';
  if (s < 86400) return Math.floor(s / 3600) + ' h ' + Math.floor((s % 3600) / 60) + ' min';
  return Math.floor(s / 86400) + ' d';
}

// A request's key, which its card is kept by: its version, which names
// one request, as it reads, within one panel's run.
export function requestKey(request) {
  return String(request.version);
}

// The open requests of a state line in its order (the server gives the
// sessions that ask first), each with its key and session.
export function openRequests(state) {
  const asking = [];
  for (const session of (state && state.sessions) || []) {
    const request = session.request;
    if (request) asking.push({ key: requestKey(request), session, request });
  }
  return asking;
}

// The cards' order as one text: when it differs from the last one drawn,
// cards came, went or moved, and what is under the pointer changed.
export function orderOf(asking) {
  return asking.map((r) => r.key).join(' ');
}

// The panel's settle time from its state line, in milliseconds. Without
// one (or with nonsense) no button ever answers: the page has no time of
// its own to fall back to.
export function settleMsOf(state) {
  const ms = state ? state.settleMs : undefined;
  return typeof ms === 'number' && Number.isFinite(ms) && ms >= 0 ? ms : Infinity;
}

// When a request's buttons may answer, on the page's clock: a settle time
// after its card was drawn and after the cards last came, went or moved,
// and not before the server's own wait for it ends.
export function heldUntil({ drawnAt, movedAt, waitUntil, settleMs }) {
  return Math.max(drawnAt + settleMs, movedAt + settleMs, waitUntil);
}

// Whether word can never answer the request here: none answers one that
// was answered, and only deny one that cannot be shown or shares its id.
export function neverAnswers(request, word) {
  if (request.answered) return true;
  return (Boolean(request.problem) || Boolean(request.shared)) && word !== DENY;
}

// The line under a request's buttons: its answer once it has one, else
// the message of the last press.
export function messageOf(request, message) {
  return request.answered ? 'answered: ' + request.answered : message || '';
}

// What a request's card shows above its buttons, from the request and,
// once fetched, its whole fields; the same view draws the same card.
export function cardView(session, whole) {
  const q = session.request;
  const view = { name: session.name, tool: q.tool, cwd: q.cwd, shared: Boolean(q.shared) };
  if (q.problem) {
    view.problem = q.problem;
    return view;
  }
  view.fields = (whole || q.fields || []).map((f) => ({
    label: hasText(f.label) ? f.label : null,
    text: f.text,
    cut: Boolean(f.cut),
  }));
  view.cut = view.fields.some((f) => f.cut);
  view.rule = hasText(q.rule) ? q.rule : null;
  view.always = q.always;
  return view;
}

// A session's entry in the list of sessions, without its request.
export function sessionView(session) {
  const view = { name: session.name };
  if (session.state) {
    view.state = session.state;
    view.since = session.since;
  }
  if (session.cwd) view.cwd = session.cwd;
  if (session.verb && hasText(session.verb)) view.act = [session.verb, session.detail];
  return view;
}

// A paired device's title, which says which one this browser is.
export function deviceTitle(device, own) {
  return 'device ' + device.id + (device.id === own ? ' (this one)' : '');
}

// What a notification says of a new request: which session asks, never
// what, for a notification shows on a locked screen.
export function notice(session) {
  return 'winhook: ' + plain(session.name) + ' asks for a permission';
}

// Cuts the stream's text at line feeds: the whole lines, without the bare
// ones sent so that nothing times the stream out, and the rest, which
// waits for the next read.
export function takeLines(text) {
  const lines = [];
  let rest = text;
  for (let nl = rest.indexOf('\n'); nl >= 0; nl = rest.indexOf('\n')) {
    const line = rest.slice(0, nl);
    rest = rest.slice(nl + 1);
    if (line.trim()) lines.push(line);
  }
  return { lines, rest };
}

// The code of a pairing link's address fragment ("#pair=CODE"), or null.
export function pairingCode(hash) {
  const link = /^#pair=([0-9A-Za-z-]+)$/.exec(hash);
  return link ? link[1] : null;
}
