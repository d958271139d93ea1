// The page's helpers (page.mjs) without a browser: node --test page_test.mjs
// (scripts/test-all.sh runs it).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';

import {
  ALLOW, ALWAYS, ANSWER, APPROVE, APPROVE_EDITS, BUTTONS, DECLINE, DENY, MARK_CLOSE, MARK_OPEN,
  PLAN_BUTTONS, QUESTION_BUTTONS, REJECT, WORDS_LIMIT, ago, answerCall, buttonsOf, cardView,
  clockOffset, deviceTitle, hasText, hasWords, heldUntil, kindOf, messageOf, neverAnswers, notice,
  openRequests, orderOf, pairingCode, pieceParts, plain, requestKey, routeOf, sessionView,
  settleMsOf, takeLines, utf8Bytes, waitsForWhole, commandShown, cardAnchor, keepsKnowledge, runOf,
  titleOf, waitingCount, waitingList, newMember, windowCall, windowCounts, drawnWindow,
  allWindowsDrawn, previousStart, nextStart, windowPlace, wholeDrawn,
} from './page.mjs';

test('pieces: even ones are text, odd ones marks', () => {
  assert.deepEqual(pieceParts(['rm ', 'ESC', '[2J', '<U+202E>', '']), [
    { mark: false, text: 'rm ' }, { mark: true, text: 'ESC' },
    { mark: false, text: '[2J' }, { mark: true, text: '<U+202E>' },
  ]);
  // Empty text is left out; a mark never is, nor is markup read.
  assert.deepEqual(pieceParts(['', 'NUL', '']), [{ mark: true, text: 'NUL' }]);
  assert.deepEqual(pieceParts(['<b>x</b>']), [{ mark: false, text: '<b>x</b>' }]);
  assert.deepEqual(pieceParts(undefined), []);
  assert.deepEqual(pieceParts(null), []);
});

test('plain text shows each mark in brackets', () => {
  assert.equal(MARK_OPEN + MARK_CLOSE, '\u2039\u203a');
  assert.equal(plain(['a', 'ESC', 'b']), 'a\u2039ESC\u203ab');
  assert.equal(plain(['', 'TAB', '']), '\u2039TAB\u203a');
  assert.equal(plain(['']), '');
  assert.equal(plain(undefined), '');
  assert.equal(hasText(['']), false);
  assert.equal(hasText([]), false);
  assert.equal(hasText(['', 'ZWSP', '']), true);
  assert.equal(hasText(['x']), true);
});

test('ago, at each boundary', () => {
  const cases = [
    [0, '0 s'], [0.4, '0 s'], [0.6, '1 s'], [59, '59 s'], [60, '1 min'], [3599, '59 min'],
    [3600, '1 h 0 min'], [3600 + 5 * 60 + 59, '1 h 5 min'], [86399, '23 h 59 min'],
    [86400, '1 d'], [3 * 86400 + 7, '3 d'],
    // A clock a little ahead of the server's says no less than nothing.
    [-5, '0 s'],
  ];
  for (const [seconds, words] of cases) assert.equal(ago(1000, 1000 + seconds), words, String(seconds));
});

test('the clock offset is the server\'s second minus ours', () => {
  assert.equal(clockOffset(1000, 990_000), 10);
  assert.equal(clockOffset(1000, 1_002_500), -2.5);
});

test('requests keep their order and are keyed by version', () => {
  const state = {
    sessions: [
      { name: ['b'], request: { version: 12 } },
      { name: ['a'], request: { version: 7 } },
      { name: ['idle'] },
    ],
  };
  const asking = openRequests(state);
  assert.deepEqual(asking.map((r) => r.key), ['12', '7']);
  assert.equal(asking[0].session, state.sessions[0]);
  assert.equal(asking[1].request, state.sessions[1].request);
  assert.equal(requestKey({ version: 7 }), '7');
  assert.equal(orderOf(asking), '12 7');
  assert.equal(orderOf([]), '');
  // Keys are whole: 1 then 23 is not 12 then 3.
  assert.notEqual(orderOf([{ key: '1' }, { key: '23' }]), orderOf([{ key: '12' }, { key: '3' }]));
  assert.deepEqual(openRequests(null), []);
  assert.deepEqual(openRequests({}), []);
});

test('the settle time is the server\'s, and without it nothing answers', () => {
  assert.equal(settleMsOf({ settleMs: 1000 }), 1000);
  assert.equal(settleMsOf({ settleMs: 0 }), 0);
  for (const state of [null, {}, { settleMs: '1000' }, { settleMs: -1 }, { settleMs: NaN },
    { settleMs: Infinity }, { settleMs: null }]) {
    assert.equal(settleMsOf(state), Infinity, JSON.stringify(state));
  }
});

test('a button is held until the latest of its three times', () => {
  const settleMs = 1000;
  // Drawn last.
  assert.equal(heldUntil({ drawnAt: 5000, movedAt: 4000, waitUntil: 5500, settleMs }), 6000);
  // The cards moved after it was drawn.
  assert.equal(heldUntil({ drawnAt: 5000, movedAt: 5800, waitUntil: 0, settleMs }), 6800);
  // The server's own wait ends later still.
  assert.equal(heldUntil({ drawnAt: 5000, movedAt: 5000, waitUntil: 9000, settleMs }), 9000);
  assert.equal(heldUntil({ drawnAt: 5000, movedAt: 0, waitUntil: 0, settleMs: Infinity }), Infinity);
});

test('which words can never answer a request', () => {
  const words = [ALLOW, ALWAYS, DENY, ANSWER, DECLINE, APPROVE, APPROVE_EDITS, REJECT];
  const cases = [
    [{}, [false, false, false, false, false, false, false, false]],
    // Only the words that grant nothing answer what may be forged.
    [{ shared: true }, [true, true, false, true, false, true, true, false]],
    [{ problem: ['no JSON'] }, [true, true, false, true, false, true, true, false]],
    [{ answered: 'deny' }, [true, true, true, true, true, true, true, true]],
    [{ shared: true, answered: 'deny' }, [true, true, true, true, true, true, true, true]],
  ];
  for (const [request, never] of cases) {
    assert.deepEqual(words.map((w) => neverAnswers(request, w)), never, JSON.stringify(request));
  }
});

test('each kind has its own buttons, and none of a question reads like a permission', () => {
  assert.equal(kindOf({}), 'permission');
  assert.equal(kindOf({ kind: 'questions' }), 'questions');
  assert.equal(kindOf({ kind: 'plan' }), 'plan');
  assert.equal(kindOf({ kind: 'toString' }), 'permission');
  assert.equal(kindOf(null), 'permission');
  assert.equal(buttonsOf({ kind: 'permission' }), BUTTONS);
  assert.equal(buttonsOf({}), BUTTONS);
  assert.equal(buttonsOf({ kind: 'questions' }), QUESTION_BUTTONS);
  assert.equal(buttonsOf({ kind: 'plan' }), PLAN_BUTTONS);
  assert.deepEqual(QUESTION_BUTTONS.map(([w]) => w), ['answer', 'decline']);
  assert.deepEqual(PLAN_BUTTONS.map(([w]) => w), ['approve', 'approve-accept-edits', 'reject']);
  const permissionLabels = new Set(BUTTONS.map(([, label]) => label.toLowerCase()));
  for (const [, label] of [...QUESTION_BUTTONS, ...PLAN_BUTTONS]) {
    assert.ok(!permissionLabels.has(label.toLowerCase()), label);
  }
  assert.ok([QUESTION_BUTTONS, PLAN_BUTTONS].every((b) => Object.isFrozen(b) && b.every(Object.isFrozen)));
  for (const w of [ALLOW, ALWAYS, DENY]) assert.equal(routeOf(w), '/api/verdict', w);
  for (const w of [ANSWER, DECLINE, APPROVE, APPROVE_EDITS, REJECT]) assert.equal(routeOf(w), '/api/answer', w);
});

test('a plan is approved only once it is shown whole', () => {
  const cut = { kind: 'plan', cut: true, fields: [{ cut: true }] };
  assert.deepEqual([APPROVE, APPROVE_EDITS, REJECT].map((w) => waitsForWhole(cut, w)), [true, true, false]);
  assert.equal(waitsForWhole({ kind: 'plan', cut: false }, APPROVE), false);
  // A permission's head is its own rule's business, as before.
  assert.equal(waitsForWhole({ kind: 'permission', cut: true }, ALLOW), false);
  assert.equal(waitsForWhole(null, APPROVE), false);
  // Once every window of it has been drawn, it may be approved.
  assert.equal(waitsForWhole(cut, APPROVE, new Map([[0, { window: {}, size: 5, drawnTo: 5 }]])), false);
});

// Windows of a 13-byte member of three lines ("one\ntwo\nthree"), as the
// server cuts them with a length of 4.
const WINDOWS = [
  { ok: true, field: 1, offset: 0, end: 4, next: 4, size: 13, lines: 3, line: 1, lastLine: 1, withinLine: false },
  { ok: true, field: 1, offset: 4, end: 8, next: 8, size: 13, lines: 3, line: 2, lastLine: 2, withinLine: false },
  { ok: true, field: 1, offset: 8, end: 12, next: 12, size: 13, lines: 3, line: 3, lastLine: 3, withinLine: true },
  { ok: true, field: 1, offset: 12, end: 13, next: null, size: 13, lines: 3, line: 3, lastLine: 3, withinLine: false },
];

// Reads the windows in order from a new member, as the page does.
function readAll(windows, upTo = windows.length) {
  let member = newMember(1);
  for (const w of windows.slice(0, upTo)) {
    member = { ...member, asked: w.offset };
    assert.ok(windowCounts(member, w), 'window at ' + w.offset);
    member = drawnWindow(member, w);
  }
  return member;
}

test('a member is drawn whole once every window of it was drawn from its start', () => {
  assert.equal(allWindowsDrawn(newMember(1)), false);
  for (let n = 1; n < WINDOWS.length; ++n) assert.equal(allWindowsDrawn(readAll(WINDOWS, n)), false, n);
  const all = readAll(WINDOWS);
  assert.equal(allWindowsDrawn(all), true);
  assert.deepEqual(all.starts, [0, 4, 8, 12]);
  // Going back keeps what was drawn.
  assert.equal(allWindowsDrawn(drawnWindow({ ...all, asked: 4 }, WINDOWS[1])), true);
  // A window that does not follow what was drawn does not add to it: the
  // part between was never on the page.
  const skipped = drawnWindow(drawnWindow(newMember(1), WINDOWS[0]), WINDOWS[2]);
  assert.equal(skipped.drawnTo, 4);
  assert.equal(allWindowsDrawn(drawnWindow(skipped, WINDOWS[3])), false);
  // A member with no text has one window, empty.
  const empty = { ok: true, field: 0, offset: 0, end: 0, next: null, size: 0, lines: 0, line: 0, lastLine: 0 };
  assert.equal(allWindowsDrawn(drawnWindow({ ...newMember(0), asked: 0 }, empty)), true);
  // Whether a plan is shown whole: each cut member, and only those.
  const view = { kind: 'plan', cut: true, fields: [{ cut: false }, { cut: true }] };
  assert.equal(wholeDrawn(view, new Map()), false);
  assert.equal(wholeDrawn(view, new Map([[1, readAll(WINDOWS, 3)]])), false);
  assert.equal(wholeDrawn(view, new Map([[1, all]])), true);
  assert.equal(wholeDrawn({ kind: 'permission' }, new Map()), false);
});

test('a window counts only as the answer to the last ask for it', () => {
  const asked = { ...newMember(1), asked: 4 };
  const cases = [
    ['the window asked for', WINDOWS[1], true],
    ['another window (an older ask)', WINDOWS[0], false],
    ['a refusal', { ok: false, message: 'that request changed or is gone' }, false],
    ['another member', { ...WINDOWS[1], field: 2 }, false],
    ['no end', { ...WINDOWS[1], end: undefined }, false],
  ];
  for (const [label, reply, counts] of cases) assert.equal(windowCounts(asked, reply), counts, label);
  assert.equal(windowCounts(newMember(1), WINDOWS[0]), false, 'nothing asked');
  assert.deepEqual(windowCall({ version: 7, session: 's' }, asked, 4), { version: 7, field: 1, offset: 4 });
});

test('the way between windows and where a window stands', () => {
  const first = readAll(WINDOWS, 1);
  assert.equal(previousStart(first), null);
  assert.equal(nextStart(first), 4);
  const third = readAll(WINDOWS, 3);
  assert.equal(previousStart(third), 4);
  assert.equal(nextStart(third), 12);
  const last = readAll(WINDOWS);
  assert.equal(nextStart(last), null);
  assert.equal(previousStart(drawnWindow({ ...last, asked: 4 }, WINDOWS[1])), 0);
  assert.equal(nextStart(newMember(1)), null);
  assert.equal(windowPlace(first), 'line 1 of 3, bytes 1\u20134 of 13');
  assert.equal(windowPlace(last), 'line 3 of 3, bytes 13\u201313 of 13');
  // A plan's windows are drawn one after another: from its start.
  assert.equal(windowPlace(third, true), 'lines 1\u20133 of 3, bytes 1\u201312 of 13');
  const big = drawnWindow({ ...newMember(0), asked: 0 },
    { ok: true, field: 0, offset: 0, end: 65530, next: 65530, size: 10000000, lines: 20001, line: 1, lastLine: 1204 });
  assert.equal(windowPlace(big), 'lines 1\u20131,204 of 20,001, bytes 1\u201365,530 of 10,000,000');
  assert.equal(windowPlace(newMember(0)), '');
});

test('a command is allowed only once the card holds all of it', () => {
  const request = (fields) => ({
    name: ['s'], request: { version: 1, tool: ['Bash'], cwd: ['/w'], fields, rule: [''], always: [''] },
  });
  const head = [{ label: ['command (6,027 bytes)'], text: ['git status', '4086 spaces', ''], cut: true, command: true }];
  const whole = [{ label: [''], text: ['git status', '6000 spaces', '; rm -rf ~/victim'], command: true }];
  const none = new Map();
  const cases = [
    ['its head only', cardView(request(head)), none, false],
    ['its first windows only', cardView(request(head)), new Map([[0, readAll(WINDOWS, 3)]]), false],
    ['every window drawn', cardView(request(head)), new Map([[0, readAll(WINDOWS)]]), true],
    ['whole in the state line', cardView(request(whole)), none, true],
    // Contents may be answered from their head, as before.
    ['a cut member that is no command', cardView(request([{ label: ['content'], text: ['x'], cut: true }])), none, true],
  ];
  for (const [label, view, members, shown] of cases) {
    assert.equal(commandShown(view, members), shown, label);
    assert.deepEqual([ALLOW, ALWAYS, DENY].map((w) => waitsForWhole(view, w, members)), [!shown, !shown, false], label);
  }
  // A plan's or a question's card has no command.
  assert.equal(commandShown({ kind: 'plan', fields: head }), true);
});

test('the user\'s own words are counted as the server counts them', () => {
  assert.equal(utf8Bytes(''), 0);
  assert.equal(utf8Bytes('abc'), 3);
  assert.equal(utf8Bytes('\u00e9'), 2);
  assert.equal(utf8Bytes('\u20ac'), 3);
  assert.equal(utf8Bytes('\u{1f600}'), 4);
  assert.equal(utf8Bytes('\ud800'), 3);  // arrives as U+FFFD
  assert.equal(hasWords(' \n\t '), false);
  assert.equal(hasWords(''), false);
  assert.equal(hasWords(undefined), false);
  assert.equal(hasWords(' x '), true);
});

test('the answer a form makes, or why it makes none', () => {
  const request = {
    session: 's', id: '1-1-q', version: 7, kind: 'questions',
    questions: [
      { multiSelect: false, options: [{}, {}] },
      { multiSelect: true, options: [{}, {}, {}] },
    ],
  };
  const base = { session: 's', id: '1-1-q', version: 7 };
  const long = 'x'.repeat(WORDS_LIMIT);
  const cases = [
    ['options', ANSWER, { choices: [{ ticked: [1] }, { ticked: [2, 0] }] },
      { path: '/api/answer', body: { ...base, word: ANSWER, answers: [{ options: [1] }, { options: [0, 2] }] } }],
    ['own words win over ticks', ANSWER, { choices: [{ ticked: [0], words: ' Friday ' }, { ticked: [1] }] },
      { path: '/api/answer', body: { ...base, word: ANSWER, answers: [{ text: ' Friday ' }, { options: [1] }] } }],
    ['blank words are none', ANSWER, { choices: [{ ticked: [0], words: ' \n' }, { ticked: [1] }] },
      { path: '/api/answer', body: { ...base, word: ANSWER, answers: [{ options: [0] }, { options: [1] }] } }],
    ['words at the limit', ANSWER, { choices: [{ words: long }, { ticked: [0] }] },
      { path: '/api/answer', body: { ...base, word: ANSWER, answers: [{ text: long }, { options: [0] }] } }],
    ['words past it', ANSWER, { choices: [{ words: long + '\u00e9' }, { ticked: [0] }] },
      { error: 'question 1: the words are 4098 bytes; at most 4096 can be sent' }],
    ['nothing chosen', ANSWER, { choices: [{ ticked: [] }, { ticked: [0] }] },
      { error: 'question 1: choose one or write your own words' }],
    ['nothing ticked', ANSWER, { choices: [{ ticked: [0] }, { ticked: [] }] },
      { error: 'question 2: tick at least one choice or write your own words' }],
    ['two for one', ANSWER, { choices: [{ ticked: [0, 1] }, { ticked: [0] }] },
      { error: 'question 1: choose one or write your own words' }],
    ['an index not offered counts as none', ANSWER, { choices: [{ ticked: [2] }, { ticked: [0] }] },
      { error: 'question 1: choose one or write your own words' }],
    ['a tick twice counts once', ANSWER, { choices: [{ ticked: [1, 1] }, { ticked: [1, 1] }] },
      { path: '/api/answer', body: { ...base, word: ANSWER, answers: [{ options: [1] }, { options: [1] }] } }],
    ['a form of other questions', ANSWER, { choices: [{ ticked: [0] }] },
      { error: 'the form does not match the questions: reload the page' }],
    ['decline', DECLINE, {}, { path: '/api/answer', body: { ...base, word: DECLINE } }],
    ['approve', APPROVE, { message: 'x' }, { path: '/api/answer', body: { ...base, word: APPROVE } }],
    ['accept edits', APPROVE_EDITS, {}, { path: '/api/answer', body: { ...base, word: APPROVE_EDITS } }],
    ['reject with words', REJECT, { message: 'Use Redis.' },
      { path: '/api/answer', body: { ...base, word: REJECT, message: 'Use Redis.' } }],
    ['reject without', REJECT, { message: '  ' }, { path: '/api/answer', body: { ...base, word: REJECT } }],
    ['reject with too many words', REJECT, { message: long + 'x' },
      { error: 'the rejection: the words are 4097 bytes; at most 4096 can be sent' }],
    ['a permission\'s word', ALLOW, {}, { path: '/api/verdict', body: { ...base, word: ALLOW } }],
    ['no such word', 'maybe', {}, { error: 'no such answer: maybe' }],
  ];
  for (const [label, word, form, made] of cases) {
    assert.deepEqual(answerCall(request, word, form), made, label);
  }
  // A permission's body is what it always was, in its order.
  assert.equal(JSON.stringify(answerCall({ session: 's', id: 'i', version: 2 }, DENY, {}).body),
    '{"session":"s","id":"i","version":2,"word":"deny"}');
});

test('the buttons and the words they answer with', () => {
  assert.deepEqual(BUTTONS.map(([word]) => word), ['allow', 'always', 'deny']);
  assert.deepEqual(BUTTONS.map(([, label]) => label), ['Allow', 'Always', 'Deny']);
  assert.ok(Object.isFrozen(BUTTONS) && BUTTONS.every(Object.isFrozen));
});

test('the message line', () => {
  assert.equal(messageOf({ answered: 'allow' }, 'allow sent'), 'answered: allow');
  assert.equal(messageOf({}, 'allow not sent: the request changed'), 'allow not sent: the request changed');
  assert.equal(messageOf({}, undefined), '');
});

test('a card\'s view', () => {
  const session = {
    name: ['s1'],
    request: {
      version: 3, wait: 1000, tool: ['Bash'], cwd: ['/w'], shared: false,
      fields: [{ label: [''], text: ['git push'], cut: true }, { label: ['why'], text: ['x'] }],
      rule: [''], always: ['Always allows git'],
    },
  };
  const view = cardView(session);
  assert.deepEqual(view, {
    kind: 'permission', name: ['s1'], tool: ['Bash'], cwd: ['/w'], shared: false,
    fields: [{ label: null, text: ['git push'], cut: true }, { label: ['why'], text: ['x'], cut: false }],
    cut: true, rule: null, always: ['Always allows git'],
  });
  // The same request draws the same card, whatever its wait says now.
  const later = { ...session, request: { ...session.request, wait: 0 } };
  assert.equal(JSON.stringify(cardView(later)), JSON.stringify(view));
  // Once fetched, the whole fields stand in for the head's.
  const whole = cardView(session, [{ label: [''], text: ['git push --force'] }]);
  assert.equal(whole.cut, false);
  assert.deepEqual(whole.fields, [{ label: null, text: ['git push --force'], cut: false }]);
  // A request that cannot be shown shows why, and nothing of its fields.
  const broken = cardView({ name: ['s2'], request: { tool: [''], cwd: [''], problem: ['no JSON'], shared: true } });
  assert.deepEqual(broken,
    { kind: 'permission', name: ['s2'], tool: [''], cwd: [''], shared: true, problem: ['no JSON'] });
  // A question set's card shows its questions in its lasting form, not in
  // the view drawn again; a plan's shows its fields and no rule.
  const asked = cardView({ name: ['q'], request: { kind: 'questions', tool: ['AskUserQuestion'], cwd: ['/w'],
    questions: [{ text: ['Which?'] }], rule: ['x'], always: ['y'] } });
  assert.deepEqual(asked, { kind: 'questions', name: ['q'], tool: ['AskUserQuestion'], cwd: ['/w'], shared: false });
  const planned = cardView({ name: ['p'], request: { kind: 'plan', tool: ['ExitPlanMode'], cwd: ['/w'],
    fields: [{ label: ['plan'], text: ['1. Cache'], cut: true }] } });
  assert.deepEqual(planned, { kind: 'plan', name: ['p'], tool: ['ExitPlanMode'], cwd: ['/w'], shared: false,
    fields: [{ label: ['plan'], text: ['1. Cache'], cut: true }], cut: true });
  // A rule is shown when there is one.
  assert.deepEqual(cardView({ ...session, request: { ...session.request, rule: ['Bash(git:*)'] } }).rule,
    ['Bash(git:*)']);
});

test('a session\'s entry', () => {
  assert.deepEqual(sessionView({ name: ['a'] }), { name: ['a'], title: ['a'] });
  assert.deepEqual(sessionView({
    name: ['a'], title: ['w \u00b7 a'], state: ['working'], since: 100, cwd: ['/w'],
    verb: ['Editing'], detail: ['x.c'],
  }), {
    name: ['a'], title: ['w \u00b7 a'], state: ['working'], since: 100, cwd: ['/w'],
    act: [['Editing'], ['x.c']],
  });
  assert.equal(sessionView({ name: ['a'], state: ['idle'], since: 1, verb: [''] }).act, undefined);
  // A session that asks says it waits, since the request came, and links
  // to its card: its status says "working" while its hook waits.
  assert.deepEqual(sessionView({
    name: ['a'], state: ['working'], since: 100, request: { version: 7, since: 130 },
  }), { name: ['a'], title: ['a'], waits: 'request-7', since: 130 });
});

test('a session\'s title, the waiting requests and their count', () => {
  assert.deepEqual(titleOf({ name: ['3f2a91c0-5b1e'], title: ['winhook \u00b7 3f2a91c0'] }),
    ['winhook \u00b7 3f2a91c0']);
  // A line without a title, or an empty one, shows the name.
  assert.deepEqual(titleOf({ name: ['s1'] }), ['s1']);
  assert.deepEqual(titleOf({ name: ['s1'], title: [''] }), ['s1']);
  const state = {
    sessions: [
      { name: ['a'], title: ['w \u00b7 a'], request: { version: 4 } },
      { name: ['b'], request: { version: 9 } },
      { name: ['c'], title: ['w \u00b7 c'], state: ['idle'] },
    ],
  };
  assert.deepEqual(waitingList(state), [
    { key: '4', title: ['w \u00b7 a'] }, { key: '9', title: ['b'] },
  ]);
  assert.deepEqual(waitingList(null), []);
  assert.equal(cardAnchor('4'), 'request-4');
  assert.deepEqual([0, 1, 20].map(waitingCount), ['nothing waits', '1 request waits', '20 requests wait']);
  // A card's title is its session's.
  assert.deepEqual(cardView(state.sessions[0]).name, ['w \u00b7 a']);
  assert.equal(notice(state.sessions[0]), 'winhook: w \u00b7 a asks for a permission');
});

test('what the page knows of requests holds within one run', () => {
  assert.equal(runOf({ run: 'ab12' }), 'ab12');
  assert.equal(runOf({ run: 12 }), '');
  assert.equal(runOf(null), '');
  assert.ok(keepsKnowledge('ab12', { run: 'ab12' }));
  assert.ok(!keepsKnowledge('ab12', { run: 'cd34' }));
  // A line that names no run keeps nothing, even after another such line.
  assert.ok(!keepsKnowledge('', { run: '' }));
  assert.ok(!keepsKnowledge('', {}));
});

test('devices, notifications and pairing links', () => {
  assert.equal(deviceTitle({ id: 2 }, 2), 'device 2 (this one)');
  assert.equal(deviceTitle({ id: 1 }, 2), 'device 1');
  // Which session asks, never what.
  assert.equal(notice({ name: ['s', 'ESC', ''], request: { fields: [{ text: ['rm -rf ~'] }] } }),
    'winhook: s\u2039ESC\u203a asks for a permission');
  assert.equal(notice({ name: ['s'], request: { kind: 'questions', questions: [{ text: ['Secret?'] }] } }),
    'winhook: s asks a question');
  assert.equal(notice({ name: ['s'], request: { kind: 'plan' } }), 'winhook: s asks you to approve a plan');
  assert.equal(pairingCode('#pair=ABCDE-FGHJK'), 'ABCDE-FGHJK');
  for (const hash of ['', '#', '#pair=', '#pair=AB CD', '#pair=AB&x=1', '#x#pair=AB'])
    assert.equal(pairingCode(hash), null, hash);
});

test('the stream is cut into whole lines', () => {
  assert.deepEqual(takeLines('{"a":1}\n{"b"'), { lines: ['{"a":1}'], rest: '{"b"' });
  assert.deepEqual(takeLines('\n\n{"b":2}\n'), { lines: ['{"b":2}'], rest: '' });
  assert.deepEqual(takeLines(''), { lines: [], rest: '' });
  assert.deepEqual(takeLines('no end'), { lines: [], rest: 'no end' });
  // Fed a byte at a time, the lines come out the same.
  let rest = '';
  const lines = [];
  for (const c of '{"x":1}\n \n{"y":2}\n') {
    const cut = takeLines(rest + c);
    rest = cut.rest;
    lines.push(...cut.lines);
  }
  assert.deepEqual(lines, ['{"x":1}', '{"y":2}']);
});

// The page loads what the build embeds: every file index.html and app.js
// name is in src/web/CMakeLists.txt's list, and the scripts are modules.
test('the page names only files the build embeds', () => {
  const read = (name) => fs.readFileSync(new URL(name, import.meta.url), 'utf8');
  const list = /set\(web_assets ([^)]*)\)/.exec(read('../CMakeLists.txt'));
  assert.ok(list, 'the web_assets list in src/web/CMakeLists.txt');
  const embedded = new Set(list[1].trim().split(/\s+/));
  const html = read('index.html');
  const named = [...html.matchAll(/(?:src|href)="\/([^"]+)"/g)].map((m) => m[1]);
  named.push(...[...read('app.js').matchAll(/from '\.\/([^']+)'/g)].map((m) => m[1]));
  assert.ok(named.includes('app.js') && named.includes('page.mjs'), JSON.stringify(named));
  for (const name of named) assert.ok(embedded.has(name), name + ' is embedded');
  assert.match(html, /<script type="module" src="\/app\.js"><\/script>/);
});
