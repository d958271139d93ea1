// The web panel's page. Everything it shows comes from the exchange
// directory, which any process of the user can write: text is set only
// through textContent, never as HTML, and arrives already cut into plain
// text and marks (controls, bidirectional and invisible characters by
// name) by the server. The rules that touch no document are in page.mjs.
import {
  COMMAND_TO_END, COMMAND_UNSEEN, PERMISSION, PING_MS, PLAN, QUESTIONS, STORAGE_DEVICE, STORAGE_TOKEN,
  TOKEN_HEADER, ago, allWindowsDrawn, answerCall, buttonsOf, cardAnchor, cardView, clockOffset,
  deviceTitle, drawnWindow, hasText, hasWords, heldUntil, keepsKnowledge, kindOf, messageOf,
  neverAnswers, newMember, nextStart, notice, openRequests, orderOf, pairingCode, pieceParts,
  previousStart, runOf, sessionView, settleMsOf, takeLines, waitingCount, waitingList,
  waitsForWhole, windowCall, windowCounts, windowPlace,
} from './page.mjs';

const $ = (id) => document.getElementById(id);

// All the page knows, in one place.
const page = {
  token: localStorage.getItem(STORAGE_TOKEN) || '',
  device: Number(localStorage.getItem(STORAGE_DEVICE) || 0),
  state: null,          // the last state line
  serverOffset: 0,      // the server's clock minus ours, in seconds
  // Each open request by its key: the request as the last line gave it,
  // when this page first drew it, when the server's own wait ends, the
  // last answer's message, whether its whole was asked for and each long
  // member read a window at a time (by field), and its card, whose form
  // holds what the user ticked and typed for as long as the request is
  // open.
  requests: new Map(),
  run: '',              // the panel's run all of that is of
  order: '',            // the cards' keys in order, as last drawn
  movedAt: 0,           // when the cards last came, went or moved
  holdTimer: 0,
  stream: null,         // the live stream's AbortController
  live: false,          // whether that stream is up
  pingedAt: 0,          // when the page last told the server it is there
  // What each part was drawn from.
  drawn: { refused: '', waiting: '', sessions: '', history: '', devices: '' },
  sessionItems: new Map(),  // each session's entry in the list by its name, with what it shows
};

function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

// Appends a new element to holder and gives it.
function put(holder, tag, className) {
  const e = el(tag, className);
  holder.append(e);
  return e;
}

// Pieces from the server as text and marks, never as HTML.
function shown(pieces, className) {
  const span = el('span', className ? 'text ' + className : 'text');
  for (const part of pieceParts(pieces)) {
    span.append(part.mark ? el('span', 'mark', part.text) : document.createTextNode(part.text));
  }
  return span;
}

function say(text) { $('status').textContent = text; }

function serverNow() { return Date.now() / 1000 + page.serverOffset; }

function showPairing(message) {
  $('panel').hidden = true;
  $('pairing').hidden = false;
  $('pair-message').textContent = message || '';
}

async function call(path, body) {
  const headers = { 'Content-Type': 'application/json' };
  if (page.token) headers[TOKEN_HEADER] = page.token;
  const res = await fetch(path, {
    method: 'POST', headers, body: JSON.stringify(body), cache: 'no-store',
    credentials: 'omit', referrerPolicy: 'no-referrer',
  });
  let reply = {};
  try { reply = await res.json(); } catch { reply = { ok: false, message: 'no answer' }; }
  if (res.status === 401) forget(reply.message);
  reply.status = res.status;
  return reply;
}

// What the page knows of requests is of one panel's run: a stream of
// another run (the panel restarted) has requests the page must draw as
// new. (A version names one request within a run, and each run numbers
// from a random start.) A reconnect to the same run keeps it all: the
// cards, what was fetched whole, the settle times and what was notified.
function forgetRequests() {
  page.requests.clear();
  page.run = '';
  page.order = '';
  page.state = null;
  $('requests').replaceChildren();
}

function forget(message) {
  forgetRequests();
  page.token = '';
  page.device = 0;
  localStorage.removeItem(STORAGE_TOKEN);
  localStorage.removeItem(STORAGE_DEVICE);
  if (page.stream) page.stream.abort();
  showPairing(message);
  say('not paired');
}

async function pair(code) {
  const reply = await call('/api/pair', { code });
  if (!reply.ok) {
    showPairing(reply.message);
    return;
  }
  page.token = reply.token;
  page.device = reply.device;
  localStorage.setItem(STORAGE_TOKEN, page.token);
  localStorage.setItem(STORAGE_DEVICE, String(page.device));
  $('code').value = '';
  follow();
}

// A page that is there says so now and then, on a timer and on the lines
// its stream brings (a hidden tab's timers may be held for a minute, its
// stream's reads are not): the server closes a stream it hears nothing
// from. Any call counts; this one is the smallest.
function ping(abort) {
  const now = Date.now();
  if (page.stream !== abort || !page.live || now - page.pingedAt < PING_MS) return;
  page.pingedAt = now;
  call('/api/ping', {}).catch(() => { /* the stream shows an unreachable panel */ });
}

// The state arrives on one streamed response, a line of JSON each time it
// changes, and a bare line feed now and then so that nothing times it out.
async function follow() {
  $('pairing').hidden = true;
  $('panel').hidden = false;
  if (page.stream) page.stream.abort();
  const abort = new AbortController();
  page.stream = abort;
  page.live = false;
  say('connecting');
  try {
    const res = await fetch('/api/stream', {
      headers: { [TOKEN_HEADER]: page.token }, cache: 'no-store', credentials: 'omit',
      signal: abort.signal,
    });
    if (res.status === 401) {
      let reply = {};
      try { reply = await res.json(); } catch { /* nothing to add */ }
      forget(reply.message || 'this device is not paired');
      return;
    }
    if (!res.ok || !res.body) throw new Error('status ' + res.status);
    say('live');
    page.live = true;
    page.pingedAt = Date.now();
    const reader = res.body.getReader();
    const decoder = new TextDecoder();
    let rest = '';
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      const cut = takeLines(rest + decoder.decode(value, { stream: true }));
      rest = cut.rest;
      for (const line of cut.lines) receive(JSON.parse(line));
      ping(abort);
    }
  } catch {
    if (abort.signal.aborted) return;
  } finally {
    if (page.stream === abort) page.live = false;
  }
  if (page.stream !== abort || !page.token) return;
  say('panel unreachable; trying again');
  setTimeout(() => { if (page.stream === abort && page.token) follow(); }, 2000);
}

// A new state line: each open request keeps its record by its key, a new
// one gets a card, and the cards of those gone go with them.
function receive(next) {
  if (!keepsKnowledge(page.run, next)) {
    forgetRequests();
    page.run = runOf(next);
  }
  page.state = next;
  page.serverOffset = clockOffset(next.now, Date.now());
  const now = performance.now();
  const asking = openRequests(next);
  const fresh = [];
  const keys = new Set();
  for (const { key, session, request } of asking) {
    keys.add(key);
    let record = page.requests.get(key);
    if (!record) {
      record = {
        request, drawnAt: now, waitUntil: now + request.wait, message: '', wholeAsked: false,
        members: new Map(), card: newCard(key, request),
      };
      page.requests.set(key, record);
      // Told of once: the record lasts while its request is open, across
      // reconnects to the same run, and a request that comes back after
      // it went has a new version, and so a new key.
      fresh.push(session);
    }
    record.request = request;
  }
  // A card that goes with the focus in it hands the focus on to the card
  // after it (or before it), not to the page's body. The card, not one of
  // its buttons: they are held now that the cards moved.
  let heir = null;
  for (const [key, record] of page.requests) {
    if (keys.has(key)) continue;
    const li = record.card.li;
    if (li.contains(document.activeElement)) heir = nextOpenCard(li, keys);
    li.remove();
    page.requests.delete(key);
  }
  draw();
  if (heir && heir.isConnected && document.activeElement === document.body) {
    heir.focus({ preventScroll: true });
  }
  if (document.hidden && fresh.length && 'Notification' in window &&
      Notification.permission === 'granted') {
    for (const session of fresh) new Notification(notice(session));
  }
}

// The card nearest after li (else before it) whose request is still open.
function nextOpenCard(li, keys) {
  for (const way of ['nextElementSibling', 'previousElementSibling']) {
    for (let c = li[way]; c; c = c[way]) if (keys.has(c.dataset.key)) return c;
  }
  return null;
}

// A card's lasting parts stay while the request is open, so that focus,
// a press, and what the user ticked and typed stay where they were: a
// question set's form, a plan's box for a rejection's words, the buttons
// and the message line. What is above them is drawn again only when it
// changes. A request's kind and questions are part of its version, so the
// form drawn from the first line holds for every later one of its key.
function newCard(key, request) {
  const kind = kindOf(request);
  const li = el('li', 'card request ' + kind);
  li.dataset.key = key;
  // What the lists at the top and of sessions jump to.
  li.id = cardAnchor(key);
  li.tabIndex = -1;
  const lasting = [];
  const form = kind === QUESTIONS && !request.problem ? questionForm(key, request.questions) : null;
  if (form) lasting.push(form.node);
  let rejection = null;
  if (kind === PLAN) {
    const box = el('label', 'own');
    box.append(el('span', 'label', 'Your words to the model, sent with a rejection (optional):'));
    rejection = put(box, 'textarea', 'words');
    rejection.rows = 3;
    lasting.push(box);
  }
  const buttons = el('div', 'buttons');
  const byWord = new Map();
  for (const [word, text] of buttonsOf(request)) {
    const b = el('button', word, text);
    b.type = 'button';
    b.dataset.word = word;
    held(b, true);
    buttons.append(b);
    byWord.set(word, b);
  }
  const message = el('div', 'message');
  message.setAttribute('role', 'status');
  li.append(...lasting, buttons, message);
  return {
    li, first: lasting[0] || buttons, form, rejection, byWord, message, body: [], drawnFrom: '',
    view: null, windows: new Map(),
  };
}

// A question set's form: per question its header and text, its options
// as radio buttons (one to choose) or check boxes (any number), each with
// its description, and a box for the user's own words. Every text is the
// model's and arrives as pieces: it is set as text, and the form has no
// button of the model's making.
function questionForm(key, questions) {
  const node = el('div', 'questions-form');
  const parts = [];
  questions.forEach((q, k) => {
    const set = put(node, 'fieldset', 'question');
    const legend = put(set, 'legend');
    if (hasText(q.header)) legend.append(shown(q.header, 'chip'), document.createTextNode(' '));
    legend.append(shown(q.text, 'question-text'));
    set.append(el('div', 'meta', q.multiSelect ? 'Tick any number:' : 'Choose one:'));
    const inputs = [];
    q.options.forEach((option, i) => {
      const label = put(set, 'label', 'option');
      const input = put(label, 'input');
      input.type = q.multiSelect ? 'checkbox' : 'radio';
      input.name = 'q' + key + '-' + k;
      input.value = String(i);
      const text = put(label, 'span', 'option-words');
      text.append(shown(option.label, 'option-label'));
      if (hasText(option.description)) text.append(shown(option.description, 'option-desc'));
      inputs.push(input);
    });
    const own = put(set, 'label', 'own');
    own.append(el('span', 'label', 'Or in your own words (sent instead of the choices above):'));
    const words = put(own, 'textarea', 'words');
    words.rows = 2;
    parts.push({ set, inputs, words });
  });
  return { node, parts };
}

// What the card's form holds, as answerCall takes it.
function formOf(card) {
  return {
    choices: card.form ? card.form.parts.map((part) => ({
      ticked: part.inputs.filter((i) => i.checked).map((i) => Number(i.value)),
      words: part.words.value,
    })) : [],
    message: card.rejection ? card.rejection.value : '',
  };
}

// Own words are sent instead of the choices: the choices say so by
// standing aside while there are any, and keep their ticks for when the
// words are gone.
function syncWords(card) {
  if (!card.form) return;
  for (const part of card.form.parts) {
    const own = hasWords(part.words.value);
    for (const input of part.inputs) input.disabled = own;
    part.set.classList.toggle('own-words', own);
  }
}

// What stands at the top of a question's or a plan's card, in the panel's
// own words and look: the text below it is the model's, and may pose as
// anything, a permission prompt included.
function banner(kind) {
  const b = el('div', 'banner');
  if (kind === QUESTIONS) {
    b.append(el('div', 'banner-title', 'Question from the model \u2014 not a permission'),
      el('div', 'banner-note', 'The model wrote the questions and choices below. Your answer is ' +
        'sent to it as text and allows no tool.'));
  } else {
    b.append(el('div', 'banner-title', 'Plan to approve'),
      el('div', 'banner-note', 'Approving lets the session leave plan mode and carry the plan ' +
        'out; with accept edits, its file edits no longer ask. Rejecting keeps it planning, and ' +
        'your words reach the model.'));
  }
  return b;
}

// A long member's window: its text, where it stands in the member, and
// the way to the windows before and after it. It lasts while the card
// does, and only another window of the member draws it again: a state
// line leaves it as it is, however long the member.
function windowNodes(field) {
  const node = el('div', 'window');
  node.dataset.field = String(field);
  const code = put(node, 'div', 'code');
  const nav = put(node, 'div', 'window-nav');
  const place = put(nav, 'span', 'meta');
  const move = (which, text) => {
    const b = put(nav, 'button', 'window-' + which);
    b.textContent = text;
    b.type = 'button';
    b.dataset.window = which;
    b.dataset.field = String(field);
    b.hidden = true;
    return b;
  };
  const previous = move('previous', 'Previous lines');
  const next = move('next', 'Next lines');
  // Why Allow and Always still wait while a command's windows are read.
  const unseen = put(node, 'div', 'meta unseen');
  unseen.textContent = COMMAND_TO_END;
  unseen.hidden = true;
  return { node, code, place, previous, next, unseen };
}

function cardBody(view, windows) {
  const body = [];
  if (view.kind !== PERMISSION) body.push(banner(view.kind));
  const who = el('div', 'who');
  who.append(shown(view.name),
    document.createTextNode(view.kind === QUESTIONS ? ' asks a question through '
      : view.kind === PLAN ? ' asks to leave plan mode through ' : ' asks: '), shown(view.tool));
  const where = el('div', 'where');
  where.append(document.createTextNode('in '), shown(view.cwd));
  body.push(who, where);
  if (view.problem) {
    const problem = el('div', 'problem');
    problem.append(shown(view.problem));
    body.push(problem);
  } else if (view.fields) {
    const plan = view.kind === PLAN;
    view.fields.forEach((f, i) => {
      if (f.label) {
        const label = el('div', 'label');
        label.append(shown(f.label));
        body.push(label);
      }
      // A member read by windows shows its window in its head's place.
      const read = windows.get(i);
      if (read) {
        body.push(read.node);
        return;
      }
      const code = el('div', plan ? 'code plan-text' : 'code');
      if (!f.label) code.append(document.createTextNode('$ '));
      code.append(shown(f.text));
      // Where the head ends, so that nothing after it passes for the end.
      if (f.cut) code.append(el('span', 'mark', 'the rest is not shown'));
      body.push(code);
    });
    if (view.fields.some((f, i) => f.cut && !windows.has(i))) {
      const more = el('button', 'whole', plan ? 'Show the whole plan' : 'Show the whole request');
      more.type = 'button';
      body.push(more);
      if (plan) body.push(el('div', 'meta', 'The plan is approved once it is shown whole.'));
      // Why Allow and Always are greyed, beside the button that ends it.
      if (view.fields.some((f, i) => f.command && f.cut && !windows.has(i))) {
        body.push(el('div', 'meta unseen', COMMAND_UNSEEN));
      }
    }
    if (view.rule) {
      const rule = el('div', 'label');
      rule.append(document.createTextNode('rule: '), shown(view.rule));
      body.push(rule);
    }
    if (view.always) {
      const always = el('div', 'always-label');
      always.append(shown(view.always));
      body.push(always);
    }
  }
  if (view.shared) {
    const only = view.kind === QUESTIONS ? 'decline' : view.kind === PLAN ? 'reject' : 'deny';
    body.push(el('div', 'problem',
      'Another request carries the same id: one of them is forged. Only ' + only + ' answers it.'));
  }
  return body;
}

function drawCard(record, session) {
  const card = record.card;
  const view = cardView(session);
  const drawnFrom = JSON.stringify(view);
  if (drawnFrom !== card.drawnFrom) {
    // Drawn again, the text above the buttons moves them, and the cards
    // below: a press then waits as when cards move.
    if (card.drawnFrom) page.movedAt = performance.now();
    for (const node of card.body) node.remove();
    card.body = cardBody(view, card.windows);
    card.first.before(...card.body);
    card.drawnFrom = drawnFrom;
    card.view = view;
  }
  // A plan is read whole before it is approved: its whole is asked for
  // once, and the press is there should that fail.
  if (view.kind === PLAN && view.cut && !record.wholeAsked) showWhole(record);
  const text = messageOf(record.request, record.message);
  if (card.message.textContent !== text) card.message.textContent = text;
}

function draw() {
  if (!page.state) return;
  const state = page.state;
  drawRequests();
  drawPart('waiting', waitingList(state), drawWaiting);
  drawPart('refused', state.refused, drawRefused);
  drawPart('sessions', state.sessions.map(sessionView), drawSessions);
  drawPart('history', state.history, drawHistory);
  drawPart('devices', { devices: state.devices, own: page.device }, drawDevices);
}

// Draws a part of the page again only when what it shows changed: a press
// or the focus on it stays, and nothing is made for nothing.
function drawPart(part, from, drawIt) {
  const text = JSON.stringify(from);
  if (page.drawn[part] === text) return;
  page.drawn[part] = text;
  drawIt(from);
}

function drawRefused(refused) {
  const line = $('refused');
  line.replaceChildren();
  if (hasText(refused)) line.append(shown(refused));
  line.hidden = !line.firstChild;
}

function drawRequests() {
  const list = $('requests');
  const focused = document.activeElement;
  const asking = openRequests(page.state);
  let at = list.firstChild;
  for (const { key, session } of asking) {
    const record = page.requests.get(key);
    drawCard(record, session);
    // Only a card out of its place moves.
    if (record.card.li === at) at = at.nextSibling;
    else list.insertBefore(record.card.li, at);
  }
  // A card moved with the focus inside it loses it: it goes back.
  if (focused && focused !== document.activeElement && focused.isConnected) focused.focus();
  // Cards that came, went or moved put other buttons under the pointer: a
  // press then waits as for a new request.
  const order = orderOf(asking);
  if (order !== page.order) {
    page.order = order;
    page.movedAt = performance.now();
  }
  $('no-requests').hidden = asking.length > 0;
  holdButtons();
}

// A button that cannot answer now is marked so, not disabled: a disabled
// button loses the focus, which would fall to the page's body on every
// hold and every answer. Its press is ignored (the lists' click handlers
// look at the mark), and it looks and reads as unavailable.
function held(button, hold) {
  const value = hold ? 'true' : 'false';
  if (button.getAttribute('aria-disabled') !== value) button.setAttribute('aria-disabled', value);
}

function isHeld(button) {
  return button.getAttribute('aria-disabled') === 'true';
}

// A button answers only once the request has been on this page for the
// panel's settle time and the server's own wait is over: a press meant for
// what was there before must not answer what replaced it.
function holdButtons() {
  clearTimeout(page.holdTimer);
  const now = performance.now();
  const settleMs = settleMsOf(page.state);
  let next = Infinity;
  for (const record of page.requests.values()) {
    const until = heldUntil({
      drawnAt: record.drawnAt, movedAt: page.movedAt, waitUntil: record.waitUntil, settleMs,
    });
    for (const [word, b] of record.card.byWord) {
      held(b, neverAnswers(record.request, word) || now < until ||
        waitsForWhole(record.card.view, word, record.members));
    }
    if (now < until) next = Math.min(next, until);
  }
  if (next !== Infinity) page.holdTimer = setTimeout(holdButtons, Math.ceil(next - now) + 10);
}

// A link that jumps to a request's card, with its words or pieces.
function jumpTo(anchor, words) {
  const a = el('a', 'jump');
  a.href = '#' + anchor;
  a.dataset.to = anchor;
  if (typeof words === 'string') a.textContent = words;
  else a.append(shown(words));
  return a;
}

// The count of waiting requests at the top, and a link to each card.
function drawWaiting(waiting) {
  $('waiting-count').textContent = waitingCount(waiting.length);
  $('waiting-list').replaceChildren(...waiting.map(({ key, title }) => {
    const li = el('li');
    li.append(jumpTo(cardAnchor(key), title));
    return li;
  }));
  document.title = waiting.length ? '(' + waiting.length + ') winhook panel' : 'winhook panel';
}

// Each session's entry is kept by its name and made again only when what
// it shows changed: a press on a link in it is not lost to a status
// record that moves beside it.
function drawSessions(views) {
  const list = $('sessions');
  const next = new Map();
  let at = list.firstChild;
  for (const s of views) {
    const byName = JSON.stringify(s.name);
    const from = JSON.stringify(s);
    let item = page.sessionItems.get(byName);
    if (!item || item.from !== from) {
      if (item) {
        if (item.li === at) at = at.nextSibling;
        item.li.remove();
      }
      item = { li: sessionItem(s), from };
    }
    next.set(byName, item);
    if (item.li === at) at = at.nextSibling;
    else list.insertBefore(item.li, at);
  }
  for (const [byName, item] of page.sessionItems) if (!next.has(byName)) item.li.remove();
  page.sessionItems = next;
}

// A session's entry: its title, and that it waits (with a link to its
// request's card) or its state, each with how long.
function sessionItem(s) {
  const li = el('li', 'session');
  const head = put(li, 'div');
  put(head, 'span', 'who').append(shown(s.title));
  if (s.waits || s.state) {
    head.append(document.createTextNode(' \u00b7 '));
    if (s.waits) head.append(el('span', 'state', 'waits'));
    else put(head, 'span', 'state').append(shown(s.state));
    const since = put(head, 'span', 'meta since');
    since.dataset.since = String(s.since);
    since.textContent = ' for ' + ago(s.since, serverNow());
    if (s.waits) head.append(document.createTextNode(' \u00b7 '), jumpTo(s.waits, 'go to its request'));
  } else {
    head.append(el('span', 'meta', ' \u00b7 no status yet'));
  }
  if (s.cwd) put(li, 'div', 'where').append(shown(s.cwd));
  if (s.act) {
    put(li, 'div', 'meta').append(shown(s.act[0]), document.createTextNode(' '), shown(s.act[1]));
  }
  return li;
}

function drawHistory(answers) {
  const list = $('history');
  list.replaceChildren();
  for (const h of answers) {
    const li = el('li', 'session');
    const head = put(li, 'div');
    head.append(el('span', 'meta', new Date(h.at * 1000).toLocaleTimeString() + ' '));
    head.append(el('span', 'state', h.word + ' '));
    // What the files showed of it since: the panel's own words.
    head.append(el('span', 'fate', (h.fate || 'sent') + ' '));
    put(head, 'span', 'who').append(shown(hasText(h.title) ? h.title : h.session));
    head.append(document.createTextNode(' '), shown(h.tool));
    if (hasText(h.what)) put(li, 'div', 'code').append(shown(h.what));
    list.append(li);
  }
  $('no-history').hidden = answers.length > 0;
}

function drawDevices({ devices, own }) {
  const list = $('devices');
  list.replaceChildren();
  for (const d of devices) {
    const li = el('li', 'session');
    li.append(el('span', 'state', deviceTitle(d, own) + ' '));
    put(li, 'span', 'meta').append(shown(d.label));
    const b = el('button', 'revoke', 'Revoke');
    b.type = 'button';
    b.dataset.device = String(d.id);
    li.append(document.createTextNode(' '), b);
    list.append(li);
  }
}

async function answer(record, word) {
  const made = answerCall(record.request, word, formOf(record.card));
  if (made.error) {
    record.message = made.error;
    draw();
    return;
  }
  const reply = await call(made.path, made.body);
  record.message = reply.message || '';
  draw();
}

// The whole request, a window of each long member at a time: a plan's
// windows one after another until all of it is on the card, any other
// request's first window, with the way to the next.
function showWhole(record) {
  record.wholeAsked = true;
  const view = record.card.view;
  if (!view || !view.fields) return;
  view.fields.forEach((f, i) => {
    if (!f.cut) return;
    if (!record.members.has(i)) record.members.set(i, newMember(i));
    const member = record.members.get(i);
    if (!member.window && member.asked === null) fetchWindow(record, i, 0);
  });
}

async function fetchWindow(record, field, offset) {
  const member = record.members.get(field);
  member.asked = offset;
  drawWindowButtons(record, field);
  let reply;
  try {
    reply = await call('/api/whole', windowCall(record.request, member, offset));
  } catch {
    reply = { ok: false, message: 'the whole request did not arrive; try again' };
  }
  // A card that went, or a page that forgot its requests, takes nothing.
  if (page.requests.get(record.card.li.dataset.key) !== record ||
      record.members.get(field) !== member) return;
  if (!windowCounts(member, reply)) {
    member.asked = null;
    // Asked for by the page itself too, so no press waits on it: the
    // button stays for another try.
    record.message = reply.message || 'the whole request did not arrive; try again';
    drawWindowButtons(record, field);
    draw();
    return;
  }
  const read = drawnWindow(member, reply);
  record.members.set(field, read);
  drawWindow(record, field, read, reply);
  const plan = record.card.view.kind === PLAN;
  if (plan && nextStart(read) !== null) fetchWindow(record, field, nextStart(read));
  draw();
}

// A window drawn on its card: in a plan after the windows before it, so
// that all of it is on the card; else in the place of the one before.
function drawWindow(record, field, member, reply) {
  const card = record.card;
  const plan = card.view.kind === PLAN;
  let nodes = card.windows.get(field);
  if (!nodes) {
    nodes = windowNodes(field);
    if (plan) nodes.code.classList.add('plan-text');
    card.windows.set(field, nodes);
    // Drawn again, the card takes the window in its head's place.
    card.drawnFrom = '';
  }
  const command = Boolean(card.view.fields[field].command);
  if (!plan) nodes.code.replaceChildren();
  if (command && reply.offset === 0) nodes.code.append(document.createTextNode('$ '));
  nodes.code.append(shown(reply.text));
  // Where a line goes on in the next window, so that its shown part does
  // not pass for the whole line.
  if (!plan && reply.withinLine) {
    nodes.code.append(el('span', 'mark', 'the line goes on in the next window'));
  }
  nodes.place.textContent = windowPlace(member, plan);
  // The text above the buttons changed: a press waits as when cards move.
  page.movedAt = performance.now();
  drawWindowButtons(record, field);
}

function drawWindowButtons(record, field) {
  const nodes = record.card.windows.get(field);
  const member = record.members.get(field);
  if (!nodes || !member) return;
  const plan = record.card.view.kind === PLAN;
  const focused = document.activeElement;
  nodes.previous.hidden = plan || previousStart(member) === null;
  // A plan's windows follow one another by themselves; should one not
  // arrive, the way to it shows.
  nodes.next.hidden = (plan && member.asked !== null) || nextStart(member) === null;
  nodes.unseen.hidden = !record.card.view.fields[field].command || allWindowsDrawn(member);
  // At either end the keyboard's focus goes to the way back, not to the
  // page's body.
  if (focused === nodes.next && nodes.next.hidden && !nodes.previous.hidden) nodes.previous.focus();
  if (focused === nodes.previous && nodes.previous.hidden && !nodes.next.hidden) nodes.next.focus();
}

async function revoke(device) {
  const reply = await call('/api/revoke', { device });
  if (!reply.ok) say(reply.message);
}

// The lists' buttons answer through their lists, which last: a card's
// record is found by its key when it is pressed.
$('requests').addEventListener('click', (click) => {
  const button = click.target.closest('button');
  const li = button && !isHeld(button) && button.closest('.request');
  const record = li && page.requests.get(li.dataset.key);
  if (!record) return;
  if (button.dataset.word) {
    answer(record, button.dataset.word);
  } else if (button.dataset.window) {
    const field = Number(button.dataset.field);
    const member = record.members.get(field);
    const to = member && (button.dataset.window === 'next' ? nextStart(member) : previousStart(member));
    if (to !== null && to !== undefined && member.asked === null) fetchWindow(record, field, to);
  } else if (button.classList.contains('whole')) {
    showWhole(record);
  }
});

$('requests').addEventListener('input', (input) => {
  const li = input.target.closest('.request');
  const record = li && page.requests.get(li.dataset.key);
  if (record) syncWords(record.card);
});

// A jump to a request's card scrolls to it and puts the focus on it, so
// that its buttons are the next ones Tab reaches.
function jump(click) {
  const link = click.target.closest('a.jump');
  const card = link && document.getElementById(link.dataset.to);
  if (!card) return;
  click.preventDefault();
  card.scrollIntoView({ block: 'start' });
  card.focus({ preventScroll: true });
}
$('waiting-list').addEventListener('click', jump);
$('sessions').addEventListener('click', jump);

$('devices').addEventListener('click', (click) => {
  const button = click.target.closest('button.revoke');
  if (button) revoke(Number(button.dataset.device));
});

setInterval(() => ping(page.stream), PING_MS / 2);

setInterval(() => {
  const now = serverNow();
  for (const e of document.querySelectorAll('.since')) {
    e.textContent = ' for ' + ago(Number(e.dataset.since), now);
  }
}, 1000);

$('pair-form').addEventListener('submit', (submit) => {
  submit.preventDefault();
  pair($('code').value);
});

$('notify').addEventListener('click', async () => {
  if (!('Notification' in window)) {
    say('this browser gives no notifications');
    return;
  }
  const permission = await Notification.requestPermission();
  say(permission === 'granted' ? 'you will be told of new requests while this tab is hidden'
                               : 'notifications are not allowed');
});

// A pairing link carries its code after the #, which no request sends. It
// only fills the form: any page can send a browser to such a link, and a
// code sent without the user's press would spend the code's tries.
function start() {
  const code = pairingCode(location.hash);
  if (code) {
    window.history.replaceState(null, '', location.pathname);
    showPairing('Press Pair to pair this browser with the panel.');
    $('code').value = code;
    $('pair-form').querySelector('button').focus();
    say(page.token ? 'paired before; pairing again' : 'not paired');
  } else if (page.token) {
    follow();
  } else {
    showPairing('');
    say('not paired');
  }
}

start();
