// The web panel's page. Everything it shows comes from the exchange
// directory, which any process of the user can write: text is set only
// through textContent, never as HTML, and arrives already cut into plain
// text and marks (controls, bidirectional and invisible characters by
// name) by the server.
'use strict';

const TOKEN = 'winhook-token';
const DEVICE = 'winhook-device';
// A press counts only this long after the request it answers was drawn.
const SETTLE_MS = 1000;

const $ = (id) => document.getElementById(id);
let token = localStorage.getItem(TOKEN) || '';
let device = Number(localStorage.getItem(DEVICE) || 0);
let state = null;
let serverOffset = 0;           // server clock minus ours, in seconds
const drawnAt = new Map();      // version: when this page first drew it
const waitUntil = new Map();    // version: when the server's own wait ends
const messages = new Map();     // version: the last answer's message
const wholeFields = new Map();  // version: the whole request, once fetched
let knownVersions = new Set();
let streamAbort = null;

function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

// Appends a new element to parent and gives it.
function put(parent, tag, className) {
  const e = el(tag, className);
  parent.append(e);
  return e;
}

// Pieces from the server: even ones are text, odd ones marks.
function shown(pieces, className) {
  const span = el('span', className ? 'text ' + className : 'text');
  (pieces || []).forEach((piece, i) => {
    if (i % 2 === 0) {
      if (piece) span.appendChild(document.createTextNode(piece));
    } else {
      span.appendChild(el('span', 'mark', piece));
    }
  });
  return span;
}

function plain(pieces) {
  return (pieces || []).map((p, i) => (i % 2 ? '\u2039' + p + '\u203a' : p)).join('');
}

function say(text) { $('status').textContent = text; }

function showPairing(message) {
  $('panel').hidden = true;
  $('pairing').hidden = false;
  $('pair-message').textContent = message || '';
}

async function call(path, body) {
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers['X-Winhook-Token'] = token;
  const res = await fetch(path, {
    method: 'POST', headers, body: JSON.stringify(body), cache: 'no-store',
    credentials: 'omit', referrerPolicy: 'no-referrer',
  });
  let answer = {};
  try { answer = await res.json(); } catch (e) { answer = { ok: false, message: 'no answer' }; }
  if (res.status === 401) forget(answer.message);
  answer.status = res.status;
  return answer;
}

// What the page knows of requests is of one panel's run: a new stream may
// come from a new run, whose requests it must draw as new. (A version names
// one request within a run, and each run numbers from a random start.)
function forgetRequests() {
  for (const map of [drawnAt, waitUntil, messages, wholeFields]) map.clear();
  knownVersions = new Set();
  state = null;
  $('requests').replaceChildren();
}

function forget(message) {
  forgetRequests();
  token = '';
  device = 0;
  localStorage.removeItem(TOKEN);
  localStorage.removeItem(DEVICE);
  if (streamAbort) streamAbort.abort();
  showPairing(message);
  say('not paired');
}

async function pair(code) {
  const answer = await call('/api/pair', { code });
  if (!answer.ok) {
    showPairing(answer.message);
    return;
  }
  token = answer.token;
  device = answer.device;
  localStorage.setItem(TOKEN, token);
  localStorage.setItem(DEVICE, String(device));
  $('code').value = '';
  follow();
}

// The state arrives on one streamed response, a line of JSON each time it
// changes, and a bare line feed now and then so that nothing times it out.
async function follow() {
  $('pairing').hidden = true;
  $('panel').hidden = false;
  if (streamAbort) streamAbort.abort();
  const abort = new AbortController();
  streamAbort = abort;
  forgetRequests();
  say('connecting');
  try {
    const res = await fetch('/api/stream', {
      headers: { 'X-Winhook-Token': token }, cache: 'no-store', credentials: 'omit',
      signal: abort.signal,
    });
    if (res.status === 401) {
      let answer = {};
      try { answer = await res.json(); } catch (e) { /* nothing to add */ }
      forget(answer.message || 'this device is not paired');
      return;
    }
    if (!res.ok || !res.body) throw new Error('status ' + res.status);
    say('live');
    const reader = res.body.getReader();
    const decoder = new TextDecoder();
    let rest = '';
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      rest += decoder.decode(value, { stream: true });
      let nl;
      while ((nl = rest.indexOf('\n')) >= 0) {
        const line = rest.slice(0, nl);
        rest = rest.slice(nl + 1);
        if (line.trim()) receive(JSON.parse(line));
      }
    }
  } catch (e) {
    if (abort.signal.aborted) return;
  }
  if (streamAbort !== abort || !token) return;
  say('panel unreachable; trying again');
  setTimeout(() => { if (streamAbort === abort && token) follow(); }, 2000);
}

function receive(next) {
  state = next;
  serverOffset = next.now - Date.now() / 1000;
  const now = performance.now();
  const versions = new Set();
  const fresh = [];
  for (const s of next.sessions) {
    if (!s.request) continue;
    const v = s.request.version;
    versions.add(v);
    if (!waitUntil.has(v)) waitUntil.set(v, now + s.request.wait);
    if (!knownVersions.has(v)) fresh.push(s);
  }
  for (const map of [drawnAt, waitUntil, messages, wholeFields])
    for (const v of [...map.keys()]) if (!versions.has(v)) map.delete(v);
  knownVersions = versions;
  render();
  if (document.hidden && fresh.length && 'Notification' in window &&
      Notification.permission === 'granted') {
    // Which session asks, never what: a notification shows on a locked
    // screen, and the command is for the page.
    for (const s of fresh) new Notification('winhook: ' + plain(s.name) + ' asks for a permission');
  }
}

function ago(since) {
  const s = Math.max(0, Math.round(Date.now() / 1000 + serverOffset - since));
  if (s < 60) return s + ' s';
  if (s < 3600) return Math.floor(s / 60) + ' min';
  if (s < 86400) return Math.floor(s / 3600) + ' h ' + Math.floor((s % 3600) / 60) + ' min';
  return Math.floor(s / 86400) + ' d';
}

function renderRequest(s) {
  const q = s.request;
  const v = q.version;
  const li = el('li', 'card request');
  li.dataset.version = String(v);
  const who = el('div', 'who');
  who.append(shown(s.name), document.createTextNode(' asks: '), shown(q.tool));
  li.append(who);
  const where = el('div', 'where');
  where.append(document.createTextNode('in '), shown(q.cwd));
  li.append(where);
  if (q.problem) {
    put(li, 'div', 'problem').append(shown(q.problem));
  } else {
    const fields = wholeFields.get(v) || q.fields;
    let cut = false;
    for (const f of fields) {
      if (f.cut) cut = true;
      if (plain(f.label)) put(li, 'div', 'label').append(shown(f.label));
      const code = el('div', 'code');
      if (!plain(f.label)) code.append(document.createTextNode('$ '));
      code.append(shown(f.text));
      // Where the head ends, so that nothing after it passes for the end.
      if (f.cut) code.append(el('span', 'mark', 'the rest is not shown'));
      li.append(code);
    }
    if (cut) {
      const more = el('button', 'whole', 'Show the whole request');
      more.type = 'button';
      more.addEventListener('click', () => fetchWhole(v));
      li.append(more);
    }
    if (plain(q.rule)) {
      const rule = el('div', 'label');
      rule.append(document.createTextNode('rule: '), shown(q.rule));
      li.append(rule);
    }
    put(li, 'div', 'always-label').append(shown(q.always));
  }
  if (q.shared) {
    li.append(el('div', 'problem',
      'Another request carries the same id: one of them is forged. Only deny answers it.'));
  }
  const buttons = el('div', 'buttons');
  const only_deny = Boolean(q.problem) || q.shared;
  for (const [word, text] of [['allow', 'Allow'], ['always', 'Always'], ['deny', 'Deny']]) {
    const b = el('button', word, text);
    b.type = 'button';
    b.dataset.word = word;
    b.dataset.never = String(only_deny && word !== 'deny' || Boolean(q.answered));
    b.addEventListener('click', () => answer(s, word));
    buttons.append(b);
  }
  li.append(buttons);
  const message = el('div', 'message');
  message.setAttribute('role', 'status');
  message.textContent = q.answered ? 'answered: ' + q.answered : (messages.get(v) || '');
  li.append(message);
  return li;
}

function render() {
  if (!state) return;
  const refused = $('refused');
  refused.replaceChildren();
  if (state.refused && plain(state.refused)) refused.append(shown(state.refused));
  refused.hidden = !refused.firstChild;
  const requests = $('requests');
  const focused = document.activeElement && document.activeElement.closest('.request');
  const focusKey = focused ? [focused.dataset.version, document.activeElement.dataset.word] : null;
  requests.replaceChildren();
  const now = performance.now();
  const order = [];
  for (const s of state.sessions) {
    if (!s.request) continue;
    if (!drawnAt.has(s.request.version)) drawnAt.set(s.request.version, now);
    order.push(s.request.version);
    requests.append(renderRequest(s));
  }
  // Cards that came, went or moved put other buttons under the pointer: a
  // press then waits as for a new request.
  if (order.join() !== lastOrder) {
    lastOrder = order.join();
    movedAt = now;
  }
  $('no-requests').hidden = requests.children.length > 0;
  if (focusKey) {
    const again = requests.querySelector(
      `.request[data-version="${focusKey[0]}"] button[data-word="${focusKey[1]}"]`);
    if (again) again.focus();
  }
  holdButtons();

  const sessions = $('sessions');
  sessions.replaceChildren();
  for (const s of state.sessions) {
    const li = el('li', 'session');
    const top = el('div');
    put(top, 'span', 'who').append(shown(s.name));
    if (s.state) {
      top.append(document.createTextNode(' \u00b7 '));
      put(top, 'span', 'state').append(shown(s.state));
      const since = el('span', 'meta since');
      since.dataset.since = String(s.since);
      since.textContent = ' for ' + ago(s.since);
      top.append(since);
    } else {
      top.append(el('span', 'meta', ' \u00b7 no status yet'));
    }
    li.append(top);
    if (s.cwd) put(li, 'div', 'where').append(shown(s.cwd));
    if (s.verb && plain(s.verb)) {
      const act = el('div', 'meta');
      act.append(shown(s.verb), document.createTextNode(' '), shown(s.detail));
      li.append(act);
    }
    sessions.append(li);
  }

  const history = $('history');
  history.replaceChildren();
  for (const h of state.history) {
    const li = el('li', 'session');
    const top = el('div');
    top.append(el('span', 'meta', new Date(h.at * 1000).toLocaleTimeString() + ' '));
    top.append(el('span', 'state', h.word + ' '));
    put(top, 'span', 'who').append(shown(h.session));
    top.append(document.createTextNode(' '), shown(h.tool));
    li.append(top);
    if (plain(h.what)) put(li, 'div', 'code').append(shown(h.what));
    history.append(li);
  }
  $('no-history').hidden = state.history.length > 0;

  const devices = $('devices');
  devices.replaceChildren();
  for (const d of state.devices) {
    const li = el('li', 'session');
    li.append(el('span', 'state', 'device ' + d.id + (d.id === device ? ' (this one)' : '') + ' '));
    put(li, 'span', 'meta').append(shown(d.label));
    const b = el('button', 'revoke', 'Revoke');
    b.type = 'button';
    b.addEventListener('click', async () => {
      const answer = await call('/api/revoke', { device: d.id });
      if (!answer.ok) say(answer.message);
    });
    li.append(document.createTextNode(' '), b);
    devices.append(li);
  }
}

// A button answers only once the request has been on this page a second
// and the server's own wait is over: a press meant for what was there
// before must not answer what replaced it.
let holdTimer = 0;
let lastOrder = '';
let movedAt = 0;  // when the cards last came, went or moved
function holdButtons() {
  clearTimeout(holdTimer);
  const now = performance.now();
  let next = Infinity;
  for (const li of $('requests').children) {
    const v = Number(li.dataset.version);
    const until = Math.max((drawnAt.get(v) || now) + SETTLE_MS, movedAt + SETTLE_MS,
      waitUntil.get(v) || 0);
    for (const b of li.querySelectorAll('.buttons button')) {
      b.disabled = b.dataset.never === 'true' || now < until;
    }
    if (now < until) next = Math.min(next, until);
  }
  if (next !== Infinity) holdTimer = setTimeout(holdButtons, Math.ceil(next - now) + 10);
}

async function answer(s, word) {
  const q = s.request;
  const answer = await call('/api/verdict', {
    session: q.session, id: q.id, version: q.version, word,
  });
  messages.set(q.version, answer.message || '');
  render();
}

async function fetchWhole(version) {
  const answer = await call('/api/whole', { version });
  if (answer.ok) wholeFields.set(version, answer.fields);
  else messages.set(version, answer.message);
  render();
}

setInterval(() => {
  for (const e of document.querySelectorAll('.since')) e.textContent = ' for ' + ago(Number(e.dataset.since));
}, 1000);

$('pair-form').addEventListener('submit', (event) => {
  event.preventDefault();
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
const link = /^#pair=([0-9A-Za-z-]+)$/.exec(location.hash);
if (link) {
  history.replaceState(null, '', location.pathname);
  showPairing('Press Pair to pair this browser with the panel.');
  $('code').value = link[1];
  $('pair-form').querySelector('button').focus();
  say(token ? 'paired before; pairing again' : 'not paired');
} else if (token) {
  follow();
} else {
  showPairing('');
  say('not paired');
}
