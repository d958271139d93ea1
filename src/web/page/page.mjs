// The web panel page's rules that touch no document: the words and names
// it shares with the server, text from the server's pieces, durations, the
// requests' keys and order, when a button may answer, and the answer a
// question set's or a plan's form makes. app.js draws
// with them; page_test.mjs tests them under node --test, without a
// browser. Nothing here reads the DOM, the clocks or the storage: the
// times come as arguments, and the lint gives this file no browser
// globals.

// The header a paired device's token travels in.
export const TOKEN_HEADER = 'X-Winhook-Token';
// Where this browser keeps its pairing (localStorage).
export const STORAGE_TOKEN = 'winhook-token';
export const STORAGE_DEVICE = 'winhook-device';
// How often a page with a live stream tells the server it is there: the
// server closes a stream whose device has said nothing for 45 s, the only
// way it sees a page whose far end vanished.
export const PING_MS = 10000;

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

// The kinds of request, as the state line names them.
export const PERMISSION = 'permission';
export const QUESTIONS = 'questions';
export const PLAN = 'plan';

// The words that answer questions and plans, as the server takes them at
// /api/answer, and their buttons in order. None reads like a permission's:
// a question's text is the model's, and could pose as one.
export const ANSWER = 'answer';
export const DECLINE = 'decline';
export const APPROVE = 'approve';
export const APPROVE_EDITS = 'approve-accept-edits';
export const REJECT = 'reject';
export const QUESTION_BUTTONS = Object.freeze([
  Object.freeze([ANSWER, 'Send my answers']),
  Object.freeze([DECLINE, 'Decline to answer']),
]);
export const PLAN_BUTTONS = Object.freeze([
  Object.freeze([APPROVE, 'Approve the plan']),
  Object.freeze([APPROVE_EDITS, 'Approve, and accept edits from now on']),
  Object.freeze([REJECT, 'Reject the plan']),
]);

// The most bytes of the user's own words (UTF-8) an answer may carry, as
// the hook reads them.
export const WORDS_LIMIT = 4096;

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

// The panel's run a state line comes from: versions, and so keys, name
// one request only within one run.
export function runOf(state) {
  return state && typeof state.run === 'string' ? state.run : '';
}

// Whether what the page knows of requests (what it drew, fetched whole and
// notified, and since when) still holds for a new state line: only while
// it comes from the same run. A line that names no run is a run of its own.
export function keepsKnowledge(knownRun, state) {
  const run = runOf(state);
  return run !== '' && run === knownRun;
}

// A session's short title (its folder and its name's head) as the state
// line gives it, or its name when it gives none.
export function titleOf(session) {
  return session.title && hasText(session.title) ? session.title : session.name;
}

// The waiting requests a page lists at its top, in the cards' order: each
// key, which its card's anchor is made of, and its session's title.
export function waitingList(state) {
  return openRequests(state).map(({ key, session }) => ({ key, title: titleOf(session) }));
}

// The anchor of a request's card, which the lists link to.
export function cardAnchor(key) {
  return 'request-' + key;
}

// What the top of the page says of the waiting requests.
export function waitingCount(n) {
  return n === 0 ? 'nothing waits' : n === 1 ? '1 request waits' : n + ' requests wait';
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

// A request's kind; a line without one is a permission's, as before.
export function kindOf(request) {
  const kind = request && request.kind;
  return kind === QUESTIONS || kind === PLAN ? kind : PERMISSION;
}

// A request's buttons: the word each answers with and its label.
export function buttonsOf(request) {
  const kind = kindOf(request);
  return kind === QUESTIONS ? QUESTION_BUTTONS : kind === PLAN ? PLAN_BUTTONS : BUTTONS;
}

// Where a word is sent: a permission's verdict, or an answer.
export function routeOf(word) {
  return BUTTONS.some(([w]) => w === word) ? '/api/verdict' : '/api/answer';
}

// The words that grant nothing: they answer even what cannot be shown.
const GRANTS_NOTHING = new Set([DENY, DECLINE, REJECT]);

// Whether word can never answer the request here: none answers one that
// was answered, and only deny, decline or reject one that cannot be shown
// or shares its id.
export function neverAnswers(request, word) {
  if (request.answered) return true;
  return (Boolean(request.problem) || Boolean(request.shared)) && !GRANTS_NOTHING.has(word);
}

// Whether the whole of a permission's shell command has been on its card:
// an allow runs all of it, so none is allowed from its head alone. It has
// when the state line carried all of it, or when "Show the whole request"
// drew every window of it from its start to its end (members: the
// request's member records by field).
export function commandShown(view, members = new Map()) {
  if (!view || view.kind !== PERMISSION) return true;
  return !(view.fields || []).some((f, i) => f.command && f.cut && !allWindowsDrawn(members.get(i)));
}

// What a card says while its command is not on it whole.
export const COMMAND_UNSEEN = 'Allow and Always wait: the command is longer than the card. ' +
  'Show the whole request to read all of it first.';
// What it says while the command's windows are read and some are not yet.
export const COMMAND_TO_END = 'Allow and Always wait until the command was shown to its end.';

// Whether word waits for more of a request to be on the page: a plan is
// approved only once the whole of it is shown, not its head alone, and a
// command allowed only once all of it is (members: the request's member
// records by field, whose windows count as shown once all were drawn).
export function waitsForWhole(view, word, members = new Map()) {
  if (word === ALLOW || word === ALWAYS) return !commandShown(view, members);
  const grants = word === APPROVE || word === APPROVE_EDITS;
  return grants && Boolean(view && view.kind === PLAN && view.cut) && !wholeDrawn(view, members);
}

// A member of a request read a window at a time (/api/whole): the server
// gives one member's text in windows of at most 64 KiB, each with where
// the next starts, so that a file of megabytes neither holds the server
// nor reaches the page at once. A member's record: its place among the
// request's fields, its size and lines once known, the window drawn last,
// where each window drawn so far starts, how far from its start all of
// it has been drawn, and the offset asked for now (null when none is).
export function newMember(field) {
  return { field, size: null, lines: null, window: null, starts: [], drawnTo: 0, asked: null };
}

// The body of the call for the window of request's member that starts at
// offset.
export function windowCall(request, member, offset) {
  return { version: request.version, field: member.field, offset };
}

// Whether a reply is the window member asked for last. A card is kept by
// its request's version and asks for that version's windows alone, so a
// reply that reaches it answers what it shows; an older ask's reply, or a
// refusal, draws nothing.
export function windowCounts(member, reply) {
  return Boolean(reply && reply.ok && member.asked !== null && reply.field === member.field &&
    reply.offset === member.asked && Number.isInteger(reply.end) && reply.end >= reply.offset);
}

// The member once reply's window is drawn. What was drawn counts from the
// start on: a window reached from the one before it extends it.
export function drawnWindow(member, reply) {
  const starts = member.starts.includes(reply.offset) ? member.starts
    : [...member.starts, reply.offset].sort((a, b) => a - b);
  const drawnTo = reply.offset <= member.drawnTo ? Math.max(member.drawnTo, reply.end) : member.drawnTo;
  return { ...member, size: reply.size, lines: reply.lines, window: reply, starts, drawnTo, asked: null };
}

// Whether every window of the member has been drawn on this page, from
// its first byte to its last: all of it has been on the screen. A rule
// that answers only what was seen whole asks this of each member.
export function allWindowsDrawn(member) {
  return Boolean(member && member.window) && typeof member.size === 'number' &&
    member.drawnTo >= member.size;
}

// Where the window before and the one after the drawn one start, or null.
export function previousStart(member) {
  const at = member.window ? member.starts.indexOf(member.window.offset) : -1;
  return at > 0 ? member.starts[at - 1] : null;
}
export function nextStart(member) {
  const next = member.window ? member.window.next : null;
  return Number.isInteger(next) ? next : null;
}

function grouped(n) {
  return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

// Where the drawn window stands in its member, in the page's words
// ("lines 1–1,204 of 20,001, bytes 1–65,530 of 10,000,000"); for a member
// drawn window after window (a plan's), from its start.
export function windowPlace(member, fromStart = false) {
  const w = member.window;
  if (!w) return '';
  if (member.size === 0) return 'no text';
  const first = fromStart ? 1 : w.line;
  const from = fromStart ? 1 : w.offset + 1;
  const lines = first === w.lastLine ? 'line ' + grouped(first) : 'lines ' + grouped(first) + '\u2013' + grouped(w.lastLine);
  return lines + ' of ' + grouped(member.lines) + ', bytes ' + grouped(from) + '\u2013' + grouped(w.end) + ' of ' +
    grouped(member.size);
}

// Whether every member of view cut to its head has had all its windows
// drawn (members: the request's member records by field).
export function wholeDrawn(view, members) {
  return Boolean(view && view.fields) &&
    view.fields.every((f, i) => !f.cut || allWindowsDrawn(members.get(i)));
}

// The bytes text takes in UTF-8, as the server counts the user's words
// (an unpaired surrogate arrives as U+FFFD, three bytes).
export function utf8Bytes(text) {
  let n = 0;
  for (const c of String(text)) {
    const cp = c.codePointAt(0);
    n += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  }
  return n;
}

// Whether the user wrote words of their own (white space alone is none).
export function hasWords(words) {
  return typeof words === 'string' && words.trim() !== '';
}

function wordsProblem(words, whose) {
  const bytes = utf8Bytes(words);
  return bytes > WORDS_LIMIT
    ? whose + ': the words are ' + bytes + ' bytes; at most ' + WORDS_LIMIT + ' can be sent'
    : null;
}

// The body of the call that answers request with word, from what the form
// holds: for questions, form.choices, one per question, each the indexes
// ticked and the words typed (words, when there are any, are sent instead
// of the ticks); for a plan's rejection, form.message. Gives { path, body }
// or { error } in the user's words; the server checks the same again.
export function answerCall(request, word, form) {
  const body = { session: request.session, id: request.id, version: request.version, word };
  const path = routeOf(word);
  if (path === '/api/verdict' || word === DECLINE || word === APPROVE || word === APPROVE_EDITS) {
    return { path, body };
  }
  if (word === REJECT) {
    const message = (form && form.message) || '';
    if (hasWords(message)) {
      const problem = wordsProblem(message, 'the rejection');
      if (problem) return { error: problem };
      body.message = message;
    }
    return { path, body };
  }
  if (word !== ANSWER) return { error: 'no such answer: ' + word };
  const questions = request.questions || [];
  const choices = (form && form.choices) || [];
  if (!questions.length || choices.length !== questions.length) {
    return { error: 'the form does not match the questions: reload the page' };
  }
  body.answers = [];
  for (let k = 0; k < questions.length; ++k) {
    const whose = 'question ' + (k + 1);
    const { ticked = [], words = '' } = choices[k];
    if (hasWords(words)) {
      const problem = wordsProblem(words, whose);
      if (problem) return { error: problem };
      body.answers.push({ text: words });
      continue;
    }
    const count = (questions[k].options || []).length;
    const options = [...new Set(ticked)].filter((i) => Number.isInteger(i) && i >= 0 && i < count)
      .sort((a, b) => a - b);
    if (questions[k].multiSelect ? options.length === 0 : options.length !== 1) {
      return {
        error: whose + (questions[k].multiSelect ? ': tick at least one choice' : ': choose one')
          + ' or write your own words',
      };
    }
    body.answers.push({ options });
  }
  return { path, body };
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
  const kind = kindOf(q);
  const view = {
    kind, name: titleOf(session), tool: q.tool, cwd: q.cwd, shared: Boolean(q.shared),
  };
  if (q.problem) {
    view.problem = q.problem;
    return view;
  }
  // A question set's choices are the card's lasting form, drawn once.
  if (kind === QUESTIONS) return view;
  view.fields = (whole || q.fields || []).map((f) => ({
    label: hasText(f.label) ? f.label : null,
    text: f.text,
    cut: Boolean(f.cut),
    ...(f.command ? { command: true } : {}),
  }));
  view.cut = view.fields.some((f) => f.cut);
  if (kind === PLAN) return view;
  view.rule = hasText(q.rule) ? q.rule : null;
  view.always = q.always;
  return view;
}

// A session's entry in the list of sessions, without its request: a
// session that asks says that it waits, since when, and which card is its
// request's, in place of its last status (which says "working" while its
// hook waits).
export function sessionView(session) {
  const view = { name: session.name, title: titleOf(session) };
  if (session.request) {
    view.waits = cardAnchor(requestKey(session.request));
    view.since = session.request.since;
  } else if (session.state) {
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
  const kind = kindOf(session.request);
  const what = kind === QUESTIONS ? 'asks a question' : kind === PLAN ? 'asks you to approve a plan'
    : 'asks for a permission';
  return 'winhook: ' + plain(titleOf(session)) + ' ' + what;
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
