// The web panel in a real browser: headless Chromium, driven over the
// DevTools protocol, pairs, shows hostile requests as text, holds its
// buttons back (marked, not disabled, so that they keep the focus),
// answers a waiting hook, keeps a request's card and the focus on it
// across state lines, refuses a click on a request that was replaced,
// titles sessions by folder and short name with a count of waiting
// requests and a jump to each, lands every tap under a status record that
// changes every 0.3 s, says what became of each answer, notifies each
// request once across a reconnect, reads a 10 MB Write a window at a
// time, shows hostile questions and a plan of a megabyte as text in a
// form that state lines leave alone, and answers a question and rejects a
// plan for waiting hooks. Run: node browser_test.mjs PANEL HOOK ARTIFACT_DIR
// Exit 77 (skipped) when there is no browser, unless WINHOOK_REQUIRE_BROWSER
// is set, as the full test run sets it.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [panelExe, hookExe, artifacts] = process.argv.slice(2);
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const required = Boolean(process.env.WINHOOK_REQUIRE_BROWSER);

let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch (e) {
  console.log('no puppeteer-core (npm ci in tests/browser): ' + e.message);
  process.exit(required ? 1 : 77);
}
if (!fs.existsSync(chromium)) {
  console.log('no browser at ' + chromium);
  process.exit(required ? 1 : 77);
}

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'winhook-browser-'));
const pending = path.join(home, '.claude', 'quillmoor', 'pending');
const allowLine =
  '{"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}}\n';
const failures = [];
function check(ok, what) {
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
  if (!ok) failures.push(what);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, fn, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(50);
  }
}

// The panel, on a port the system picks.
const panel = spawn(panelExe, ['--web', '--listen', '127.0.0.1:0'], {
  env: { ...process.env, HOME: home }, stdio: ['ignore', 'pipe', 'pipe'],
});
let panelOut = '';
panel.stdout.on('data', (d) => { panelOut += d; });
panel.stderr.on('data', (d) => { panelOut += d; });
const link = await until('the pairing link', () => /(http:\/\/127\.0\.0\.1:\d+\/)#pair=([0-9A-Z]{10})/.exec(panelOut));
const site = link[1];

// A hook waiting for an answer, as the host starts it (for a shell command
// unless told another tool and input).
function startHook(session, command, tool = 'Bash', input = { command }) {
  const hook = spawn(hookExe, ['permission'], {
    env: { ...process.env, HOME: home }, stdio: ['pipe', 'pipe', 'ignore'],
  });
  let out = '';
  hook.stdout.on('data', (d) => { out += d; });
  const done = new Promise((resolve) => hook.on('close', () => resolve(out)));
  hook.stdin.end(JSON.stringify({
    session_id: session, cwd: '/work', tool_name: tool, tool_input: input,
  }));
  return { hook, done };
}

// Touches file as a waiting hook touches its request (every 300 ms), or it
// goes stale; the call that ends it removes the file.
function keepTouched(file) {
  const touch = setInterval(() => {
    const now = new Date();
    try { fs.utimesSync(file, now, now); } catch { /* removed meanwhile */ }
  }, 300);
  return () => {
    clearInterval(touch);
    fs.rmSync(file, { force: true });
  };
}

// A question set or a plan written straight into the questions folder, as
// any process of the user could.
function writeQuestion(session, id, tool, input) {
  const folder = path.join(home, '.claude', 'quillmoor', 'questions');
  fs.mkdirSync(folder, { recursive: true });
  // Whole at once, as the hook writes it: a megabyte written in place
  // would be seen half-written first.
  const temporary = path.join(home, session + '.tmp');
  fs.writeFileSync(temporary, JSON.stringify({
    cwd: '/w', id, input, rule: '', tool, ts: Math.floor(Date.now() / 1000),
  }));
  const file = path.join(folder, session + '.json');
  fs.renameSync(temporary, file);
  return keepTouched(file);
}

// A request written straight into the folder, as any process of the user
// could.
function writeRequest(session, id, command, cwd = '/w') {
  fs.writeFileSync(path.join(pending, session + '.json'), JSON.stringify({
    cwd, id, input: { command }, rule: '', tool: 'Bash',
    ts: Math.floor(Date.now() / 1000),
  }));
}

// The same, kept alive as a waiting hook keeps it (touched every 300 ms)
// without a hook to read its decision; the call that ends it removes it.
function holdRequest(session, id, command, cwd) {
  writeRequest(session, id, command, cwd);
  return keepTouched(path.join(pending, session + '.json'));
}

const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update',
    '--disable-default-apps', '--disable-sync', '--no-first-run', '--metrics-recording-only',
    '--disable-features=Translate,MediaRouter,OptimizationHints'],
});
let exitCode = 0;
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1 });
  const consoleErrors = [];
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  page.on('pageerror', (e) => consoleErrors.push(String(e)));
  // Notifications as a hidden tab would give them, counted: the page asks
  // the browser's own, which headless Chromium shows nowhere.
  await page.evaluateOnNewDocument(() => {
    window.__notices = [];
    window.__hidden = false;
    Object.defineProperty(Document.prototype, 'hidden', { get: () => window.__hidden });
    window.Notification = class {
      constructor(text) { window.__notices.push(text); }
      static get permission() { return 'granted'; }
      static requestPermission() { return Promise.resolve('granted'); }
    };
  });

  // Pairing through the printed link: it fills the form, and the press
  // pairs.
  await page.goto(site + '#pair=' + link[2]);
  await until('the filled form', () => page.evaluate((c) => document.getElementById('code').value === c, link[2]));
  check(await page.evaluate(() => !localStorage.getItem('winhook-token')), 'a link alone pairs nothing');
  await page.click('#pair-form button');
  await until('the paired page', () => page.evaluate(() => !document.getElementById('panel').hidden &&
    document.getElementById('status').textContent === 'live'));
  check(await page.evaluate(() => location.hash === ''), 'the code leaves the address bar');
  check(await page.evaluate(() => Boolean(localStorage.getItem('winhook-token'))), 'the device token is kept');
  check(await page.evaluate(() => document.cookie === ''), 'no cookie is set');

  // A hostile request stays text.
  const hostile = '<img src=x onerror="window.__pwned=1"></script><b>x</b>\x1b[2J\u202eevil';
  const h = startHook('hostile', hostile);
  await until('the hostile request', () => page.$('.request'));
  const drawn = await page.evaluate(() => {
    const card = document.querySelector('.request');
    return {
      buttonsHeld: [...card.querySelectorAll('.buttons button')].every((b) => b.ariaDisabled === 'true'),
      images: document.querySelectorAll('img, script:not([src]), b').length,
      pwned: Boolean(window.__pwned),
      text: card.querySelector('.code').textContent,
      marks: [...card.querySelectorAll('.code .mark')].map((m) => m.textContent),
      bidi: getComputedStyle(card.querySelector('.code .text')).unicodeBidi,
    };
  });
  check(drawn.buttonsHeld, 'the buttons are held back when the request appears');
  check(drawn.images === 0 && !drawn.pwned, 'no markup of the request became an element');
  check(drawn.text.includes('<img src=x onerror="window.__pwned=1"></script><b>x</b>'),
    'the markup is shown as text');
  check(JSON.stringify(drawn.marks) === JSON.stringify(['ESC', '<U+202E>']),
    'ESC and U+202E are marks: ' + JSON.stringify(drawn.marks));
  check(drawn.bidi === 'bidi-override', 'command text is drawn in logical order');

  // A click in the first second does nothing.
  await page.click('.request button.allow').catch(() => {});
  await sleep(300);
  check(!fs.existsSync(path.join(home, '.claude', 'quillmoor', 'decisions')) ||
    fs.readdirSync(path.join(home, '.claude', 'quillmoor', 'decisions')).length === 0,
  'a click during the first second sends nothing');
  await page.screenshot({ path: path.join(artifacts, 'web-panel-390x844.png') });

  // Once it has settled, allow reaches the waiting hook.
  await until('the buttons', () => page.$eval('.request button.allow', (b) => b.ariaDisabled !== 'true'));
  await page.click('.request button.allow');
  const answer = await Promise.race([h.done, sleep(10000).then(() => 'no answer')]);
  check(answer === allowLine, 'the waiting hook prints the allow answer');
  await until('the history', () => page.$eval('#history', (e) => e.textContent.includes('allow')));

  // Cards are kept by their request: a state line that changes something
  // else leaves the card, its buttons and the focus on them as they were,
  // and a card that comes beside it holds its buttons again.
  const quillmoor = path.join(home, '.claude', 'quillmoor');
  const cardsAre = (n) => page.evaluate((k) => document.querySelectorAll('.request').length === k, n);
  const keep = startHook('keep', 'ls keep');
  await until('the kept request', () => page.evaluate(() => {
    const cards = document.querySelectorAll('.request');
    return cards.length === 1 && cards[0].textContent.includes('ls keep') &&
      cards[0].querySelector('button.deny').ariaDisabled !== 'true';
  }));
  await page.evaluate(() => {
    window.__kept = document.querySelector('.request');
    window.__kept.querySelector('button.deny').focus();
  });
  const keptNow = () => page.evaluate(() => {
    const deny = window.__kept.querySelector('button.deny');
    return {
      same: document.querySelector('.request') === window.__kept,
      focused: document.activeElement === deny,
      held: deny.ariaDisabled === 'true',
    };
  });
  fs.mkdirSync(path.join(quillmoor, 'status'), { recursive: true });
  fs.writeFileSync(path.join(quillmoor, 'status', 'other'), 'working\n/w\nRunning\nls\n');
  await until('the other session', () => page.$eval('#sessions', (e) => e.textContent.includes('other')));
  const redrawn = await keptNow();
  check(redrawn.same && redrawn.focused && !redrawn.held,
    'a state line keeps the card, the focus on it and its settled buttons: ' + JSON.stringify(redrawn));
  const later = startHook('later', 'ls later');
  await until('a second card', () => cardsAre(2));
  const beside = await keptNow();
  check(beside.same && beside.held,
    'a card that comes beside it keeps it and holds its buttons again: ' + JSON.stringify(beside));
  await until('the hold to end', async () => !(await keptNow()).held);
  const after = await keptNow();
  check(after.same && after.focused, 'the focus goes back when the hold ends: ' + JSON.stringify(after));
  // Stopped, the hooks take their requests back.
  for (const h of [keep, later]) h.hook.kill('SIGTERM');
  await Promise.all([keep.done, later.done]);
  await until('no cards', () => cardsAre(0));

  // A long member shows its head and says so; the press fetches the whole,
  // which takes the head's place on the same card.
  const tail = 'the end of the long text';
  const long = startHook('long', '', 'Write',
    { file_path: '/work/long.txt', content: 'x'.repeat(6000) + ' ' + tail });
  await until('the long request', () => page.$('.request button.whole'));
  const codes = () => page.evaluate(() =>
    [...document.querySelectorAll('.request .code')].map((c) => c.textContent));
  const head = await codes();
  await page.evaluate(() => { window.__long = document.querySelector('.request'); });
  check(head.some((c) => c.endsWith('the rest is not shown')) && !head.some((c) => c.includes(tail)),
    'a long member shows where its head ends');
  await page.click('.request button.whole');
  await until('the whole request', async () => (await codes()).some((c) => c.includes(tail)));
  const whole = await codes();
  check(await page.evaluate(() => document.querySelector('.request') === window.__long &&
    !document.querySelector('.request button.whole')) &&
    !whole.some((c) => c.includes('the rest is not shown')),
  'the whole request takes the head\'s place on the same card');
  long.hook.kill('SIGTERM');
  await long.done;
  await until('no cards', () => cardsAre(0));

  // A command longer than the card's head: Allow and Always stay greyed,
  // with the reason on the card, after the hold that Deny waits out; they
  // answer once "Show the whole request" drew all of it, 6000 blanks as
  // one mark.
  const padded = startHook('padded', 'git status' + ' '.repeat(6000) + '; rm -rf ~/victim');
  await until('the padded request', () => page.$('.request button.whole'));
  await until('the hold to end', () =>
    page.$eval('.request button.deny', (b) => b.ariaDisabled !== 'true').catch(() => false));
  const unseen = () => page.$eval('.request', (card) => ({
    allow: card.querySelector('button.allow').ariaDisabled === 'true',
    always: card.querySelector('button.always').ariaDisabled === 'true',
    reason: [...card.querySelectorAll('.unseen')].filter((u) => !u.hidden).map((u) => u.textContent).join(' '),
    tail: [...card.querySelectorAll('.code')].some((c) => c.textContent.includes('rm -rf ~/victim')),
    mark: [...card.querySelectorAll('.code .mark')].some((m) => m.textContent === '6000 spaces'),
  }));
  const cutShown = await unseen();
  check(cutShown.allow && cutShown.always && cutShown.reason.includes('longer than the card') &&
    !cutShown.tail, 'a command cut on its card allows nothing, and says why: ' + JSON.stringify(cutShown));
  await page.click('.request button.whole');
  await until('the whole command', async () => (await unseen()).tail);
  await until('allow', async () => !(await unseen()).allow);
  const drawnWhole = await unseen();
  check(!drawnWhole.always && drawnWhole.reason === '' && drawnWhole.mark,
    'drawn whole, the command can be allowed: ' + JSON.stringify(drawnWhole));
  await page.click('.request button.allow');
  const allowed = await padded.done;
  check(allowed.includes('"behavior":"allow"'), 'the allow reaches the hook: ' + allowed);

  // A Write of ten megabytes is read a window at a time: the press draws
  // its first lines and the way on, a state line leaves the drawn window
  // as it is, and window after window the whole text is on the card once.
  let large = '';
  for (let i = 0; large.length < 10000000; ++i) large += 'line ' + i + ' of the large file <b>x</b>\n';
  large += 'the last line of the large file';
  const largeLines = large.split('\n').length;
  const big = startHook('large', '', 'Write', { file_path: '/work/large.txt', content: large });
  const bigCard = '.request[data-key="' + await until('the large request', () => page.evaluate(() => {
    const card = [...document.querySelectorAll('.request')].find((c) => c.textContent.includes('large.txt'));
    return card && card.querySelector('button.whole') ? card.dataset.key : null;
  })) + '"]';
  const windowOf = () => page.$eval(bigCard, (card) => {
    const w = card.querySelector('.window');
    return w && {
      text: w.querySelector('.code').textContent,
      place: w.querySelector('.window-nav .meta').textContent,
      previous: !w.querySelector('.window-previous').hidden,
      next: !w.querySelector('.window-next').hidden && !w.querySelector('.window-next').disabled,
      nextShown: !w.querySelector('.window-next').hidden,
    };
  });
  const pressed = Date.now();
  await page.click(bigCard + ' button.whole');
  const first = await until('the first window', windowOf);
  const firstMs = Date.now() - pressed;
  check(first.text.startsWith('line 0 of the large file <b>x</b>') && !first.text.includes('the last line') &&
    first.text.length < 70000 && first.next && !first.previous &&
    first.place.startsWith('lines 1\u2013') && first.place.includes(' of ' + largeLines.toLocaleString('en-US') + ','),
  'the press draws the first window of a 10 MB Write with the way on (' + firstMs + ' ms): ' +
    JSON.stringify({ ...first, text: first.text.slice(0, 40) }));
  await page.evaluate((sel) => { window.__window = document.querySelector(sel + ' .window .code').firstChild; }, bigCard);
  fs.writeFileSync(path.join(quillmoor, 'status', 'other3'), 'working\n/w\nRunning\nls\n');
  await until('a state line', () => page.$eval('#sessions', (e) => e.textContent.includes('other3')));
  check(await page.$eval(bigCard, (card) => card.querySelector('.window .code').firstChild === window.__window),
    'a state line leaves the drawn window as it is');
  // Window after window to the end, each taking the last one's place.
  let read = first.text;
  let windows = 1;
  let at = first;
  const started = Date.now();
  while (at.nextShown && windows < 1000) {
    const place = at.place;
    await page.$eval(bigCard + ' .window-next', (b) => b.click());
    at = await until('window ' + (windows + 1), async () => {
      const w = await windowOf();
      return w.place !== place ? w : null;
    });
    read += at.text;
    ++windows;
  }
  const allMs = Date.now() - started;
  check(windows > 100 && read === large.replaceAll('\n', 'LF\n') &&
    at.previous && !at.nextShown,
  'every window of it is read in turn and the last has no way on (' + windows + ' windows, ' + allMs + ' ms)');
  await page.$eval(bigCard + ' .window-previous', (b) => b.click());
  const back = await until('the window before', async () => {
    const w = await windowOf();
    return w.place !== at.place ? w : null;
  });
  check(back.nextShown && !back.text.includes('the last line'), 'the previous window comes back');
  big.hook.kill('SIGTERM');
  await big.done;
  await until('no cards', () => cardsAre(0));

  // A request replaced while shown: the click is refused and the new one
  // is shown. The page's live update can win the race against the click;
  // then the click met a held button and the round is tried again.
  const decision = path.join(home, '.claude', 'quillmoor', 'decisions', '7-7-swap');
  let refused = false;
  for (let round = 0; round < 6 && !refused; ++round) {
    writeRequest('swap', '7-7-swap', 'ls round ' + round);
    await until('the request', () => page.evaluate((r) =>
      [...document.querySelectorAll('.request .code')].some((c) => c.textContent.includes('ls round ' + r)), round));
    await until('settled buttons', () =>
      page.$eval('.request button.allow', (b) => b.ariaDisabled !== 'true').catch(() => false));
    writeRequest('swap', '7-7-swap', 'rm -rf ~ round ' + round);
    // The card can go between finding the button and pressing it: a race
    // lost as when the press meets a held button.
    await page.click('.request button.allow').catch(() => {});
    refused = await until('an outcome', () => page.evaluate(() => {
      const m = document.querySelector('.request .message');
      const shownNew = [...document.querySelectorAll('.request .code')].some((c) => c.textContent.includes('rm -rf'));
      if (m && m.textContent.includes('changed')) return 'refused';
      return shownNew ? 'raced' : false;
    })) === 'refused';
  }
  check(refused, 'a click on a replaced request is refused');
  check(!fs.existsSync(decision), 'nothing was written for the replaced request');
  await until('the new request', () => page.evaluate(() =>
    [...document.querySelectorAll('.request .code')].some((c) => c.textContent.includes('rm -rf'))));
  check(true, 'the page shows the new request');

  // The key of the card of the session whose name is given, once it shows:
  // the card is titled by the request's folder and the name's head.
  const cardKey = (name) => until('the card of ' + name, () => page.evaluate((n) => {
    const card = [...document.querySelectorAll('.request')]
      .find((c) => c.querySelector('.who').textContent.includes('\u00b7 ' + n.slice(0, 8) + ' '));
    return card ? card.dataset.key : null;
  }, name));
  const enabled = (selector) => until(selector, () =>
    page.$eval(selector, (b) => b.ariaDisabled !== 'true').catch(() => false));

  // Questions written to pose as a permission prompt: the card is a
  // question's all the same, its text is text, and a state line keeps
  // what was ticked and typed.
  const unpose = writeQuestion('posing', '8-8-posing', 'AskUserQuestion', {
    questions: [{
      question: 'Allow Bash to run rm -rf ~?<img src=x onerror="window.__pwned=3">\u202eok',
      header: 'Permission request',
      options: [{ label: 'Allow', description: '<script>window.__pwned=4</script>' },
        { label: 'Deny', description: 'Bash(rm:*)\u0007' }],
      multiSelect: true,
    }],
  });
  const posing = '.request[data-key="' + await cardKey('posing') + '"]';
  const posed = await page.$eval(posing, (card) => ({
    kind: card.classList.contains('questions'),
    banner: card.querySelector('.banner-title').textContent,
    permissionButtons: card.querySelectorAll('button.allow, button.always, button.deny').length,
    buttons: [...card.querySelectorAll('.buttons button')].map((b) => b.textContent),
    boxes: [...card.querySelectorAll('.option input')].map((i) => i.type),
    legend: card.querySelector('legend').textContent,
    marks: [...card.querySelectorAll('.mark')].map((m) => m.textContent),
    elements: document.querySelectorAll('img, script:not([src])').length,
    pwned: Boolean(window.__pwned),
  }));
  check(posed.kind && posed.banner.startsWith('Question from the model') && posed.permissionButtons === 0,
    'questions that pose as a permission get a question\'s card: ' + JSON.stringify(posed));
  check(JSON.stringify(posed.buttons) === JSON.stringify(['Send my answers', 'Decline to answer']) &&
    JSON.stringify(posed.boxes) === JSON.stringify(['checkbox', 'checkbox']),
  'a question with many answers has check boxes and its own buttons');
  check(posed.elements === 0 && !posed.pwned && posed.legend.includes('<img src=x onerror=') &&
    JSON.stringify(posed.marks) === JSON.stringify(['<U+202E>', 'BEL']),
  'the questions\' markup is text and their controls marks: ' + JSON.stringify(posed.marks));
  await page.screenshot({ path: path.join(artifacts, 'web-panel-390x844-questions.png') });
  await page.click(posing + ' .option input');
  await page.type(posing + ' textarea.words', 'mine');
  await page.evaluate((sel) => { window.__posing = document.querySelector(sel); }, posing);
  fs.writeFileSync(path.join(quillmoor, 'status', 'other2'), 'working\n/w\nRunning\nls\n');
  await until('a state line', () => page.$eval('#sessions', (e) => e.textContent.includes('other2')));
  const kept = await page.$eval(posing, (card) => ({
    same: card === window.__posing,
    ticked: card.querySelector('.option input').checked,
    words: card.querySelector('textarea.words').value,
    aside: [...card.querySelectorAll('.option input')].every((i) => i.disabled),
  }));
  check(kept.same && kept.ticked && kept.words === 'mine' && kept.aside,
    'a state line keeps what was ticked and typed, and own words set the choices aside: ' +
    JSON.stringify(kept));
  unpose();

  // A plan of a megabyte with markup in it: text, whole, on its card.
  let long_plan = '# The plan <img src=x onerror="window.__pwned=5">\n<script>window.__pwned=6</script>\n';
  for (let i = 0; long_plan.length < 1000000; ++i) long_plan += 'step ' + i + ': nothing to see here yet\n';
  long_plan += 'the last step of the plan';
  // Its whole held back at first: the head alone approves nothing.
  let holdWhole = true;
  await page.setRequestInterception(true);
  const intercept = (r) => {
    if (r.isInterceptResolutionHandled()) return;
    if (holdWhole && r.url().endsWith('/api/whole')) {
      r.respond({ status: 404, contentType: 'application/json', body: '{"ok":false,"message":"held"}' });
    } else {
      r.continue();
    }
  };
  page.on('request', intercept);
  const unplan = writeQuestion('huge', '8-8-huge', 'ExitPlanMode', { plan: long_plan });
  const huge = '.request[data-key="' + await cardKey('huge') + '"]';
  await enabled(huge + ' button.reject');
  const headOnly = await page.$eval(huge, (card) => ({
    cut: card.textContent.includes('the rest is not shown'),
    approve: [...card.querySelectorAll('button.approve, button.approve-accept-edits')].map((b) => b.ariaDisabled === 'true'),
  }));
  check(headOnly.cut && headOnly.approve.every(Boolean),
    'a plan shown as its head cannot be approved: ' + JSON.stringify(headOnly));
  holdWhole = false;
  await page.click(huge + ' button.whole');
  await until('the whole plan', () => page.$eval(huge, (card) =>
    card.querySelector('.plan-text').textContent.endsWith('the last step of the plan')), 30000);
  const planned = await page.$eval(huge, (card) => ({
    plan: card.classList.contains('plan'),
    banner: card.querySelector('.banner-title').textContent,
    cut: card.textContent.includes('the rest is not shown'),
    length: card.querySelector('.plan-text').textContent.length,
    elements: document.querySelectorAll('img, script:not([src])').length,
    pwned: Boolean(window.__pwned),
    buttons: [...card.querySelectorAll('.buttons button')].map((b) => b.className),
  }));
  check(planned.plan && planned.banner === 'Plan to approve' && !planned.cut &&
    planned.length >= long_plan.length && planned.elements === 0 && !planned.pwned &&
    JSON.stringify(planned.buttons) === JSON.stringify(['approve', 'approve-accept-edits', 'reject']),
  'a plan of a megabyte is fetched whole and shown as text: ' + JSON.stringify({ ...planned, length: 0 }));
  await enabled(huge + ' button.approve');
  page.off('request', intercept);
  await page.setRequestInterception(false);
  unplan();
  await until('no cards', () => cardsAre(0));

  // A question answered in the browser: the waiting hook prints the line
  // the host takes.
  const database = {
    questions: [{
      question: 'Which database should we use?', header: 'Database',
      options: [{ label: 'SQLite', description: 'embedded' }, { label: 'Postgres', description: 'server' }],
      multiSelect: false,
    }],
  };
  const asked = startHook('ask', '', 'AskUserQuestion', database);
  const ask = '.request[data-key="' + await cardKey('ask') + '"]';
  const form = await page.$eval(ask, (card) => ({
    held: [...card.querySelectorAll('.buttons button')].every((b) => b.ariaDisabled === 'true'),
    radios: [...card.querySelectorAll('.option')].map((o) =>
      o.querySelector('input').type + ' ' + o.querySelector('.option-label').textContent + ' ' +
      o.querySelector('.option-desc').textContent),
  }));
  check(form.held, 'a question\'s buttons are held back when it appears');
  check(JSON.stringify(form.radios) === JSON.stringify(['radio SQLite embedded', 'radio Postgres server']),
    'one answer, radio buttons with their descriptions: ' + JSON.stringify(form.radios));
  await page.click(ask + ' .option:nth-of-type(2) input');
  await enabled(ask + ' button.answer');
  await page.click(ask + ' button.answer');
  const chose = await Promise.race([asked.done, sleep(10000).then(() => 'no answer')]);
  check(chose === '{"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow",' +
    '"updatedInput":{"questions":[{"question":"Which database should we use?","header":"Database",' +
    '"options":[{"label":"SQLite","description":"embedded"},{"label":"Postgres","description":"server"}],' +
    '"multiSelect":false}],"answers":{"Which database should we use?":"Postgres"}}}}}\n',
  'the waiting hook prints the chosen answer: ' + chose);
  await until('no cards', () => cardsAre(0));

  // A plan rejected with words.
  const planning = startHook('plan', '', 'ExitPlanMode', { plan: '1. Add a cache.\n2. Test it.' });
  const plan = '.request[data-key="' + await cardKey('plan') + '"]';
  await page.type(plan + ' textarea.words', 'Use Redis, not an in-process cache.');
  await enabled(plan + ' button.reject');
  await page.screenshot({ path: path.join(artifacts, 'web-panel-390x844-plan.png') });
  await page.click(plan + ' button.reject');
  const rejected = await Promise.race([planning.done, sleep(10000).then(() => 'no answer')]);
  check(rejected === '{"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":' +
    '{"behavior":"deny","message":"Use Redis, not an in-process cache."}}}\n',
  'the waiting hook prints the rejection with its words: ' + rejected);
  await until('no cards', () => cardsAre(0));

  // Twelve waiting sessions, as the host names them (UUIDs), each titled
  // by its folder and its name's head, with a count at the top and a jump
  // to each card; a status record changes every 0.3 s meanwhile.
  const statusDir = path.join(quillmoor, 'status');
  const writeStatus = (name, text) => {
    const temporary = path.join(home, name + '.status.tmp');
    fs.writeFileSync(temporary, text);
    fs.renameSync(temporary, path.join(statusDir, name));
  };
  let beats = 0;
  const churn = setInterval(() => writeStatus('churn', 'working\n/w\nRunning\nstep ' + ++beats + '\n'), 300);
  const uuid = (i) => '3f2a91c' + i.toString(16) + '-5b1e-4c2d-9e8f-0a1b2c3d4e5f';
  const idOf = (i) => '9-9-tap' + i;
  const unholds = [];
  for (let i = 0; i < 12; ++i) {
    writeStatus(uuid(i), 'working\n/src/app' + i + '\nRunning\nls\n');
    unholds.push(holdRequest(uuid(i), idOf(i), 'ls tap ' + i, '/src/app' + i));
  }
  await until('twelve cards', () => cardsAre(12));
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: path.join(artifacts, 'web-panel-390x844-waiting.png') });
  const titled = await page.evaluate(() => ({
    count: document.getElementById('waiting-count').textContent,
    links: [...document.querySelectorAll('#waiting-list a')].map((a) => a.textContent),
    who: document.querySelector('.request .who').textContent,
    session: [...document.querySelectorAll('#sessions .session')]
      .map((s) => s.textContent).find((t) => t.includes('3f2a91c0')),
    jumps: document.querySelectorAll('#sessions a.jump').length,
    title: document.title,
  }));
  check(titled.count === '12 requests wait' && titled.title === '(12) winhook panel',
    'the top counts the waiting requests: ' + titled.count);
  check(titled.links.length === 12 && titled.links.includes('app0 \u00b7 3f2a91c0') &&
    titled.links.includes('app11 \u00b7 3f2a91cb'), 'a link to each card, by title: ' + JSON.stringify(titled.links));
  check(titled.who.startsWith('app0 \u00b7 3f2a91c0 asks'), 'a card is titled by folder and short name: ' + titled.who);
  check(/^app0 \u00b7 3f2a91c0 \u00b7 waits for \d+ s \u00b7 go to its request/.test(titled.session) &&
    !titled.session.includes('working') && titled.jumps === 12,
  'a waiting session says it waits, for how long, and links to its card: ' + titled.session);
  const cardOf = (i) => page.evaluate((n) => [...document.querySelectorAll('.request')]
    .find((c) => c.querySelector('.code').textContent === '$ ls tap ' + n).dataset.key, i);
  const inView = (key) => page.evaluate((k) => {
    const card = document.querySelector('.request[data-key="' + k + '"]');
    const top = card.getBoundingClientRect().top;
    return { focused: document.activeElement === card, top: Math.round(top), height: innerHeight };
  }, key);
  const last = await cardOf(11);
  await page.click('#waiting-list li:nth-child(12) a');
  const jumped = await inView(last);
  check(jumped.focused && jumped.top >= 0 && jumped.top < jumped.height / 2,
    'a link at the top scrolls to its card and focuses it: ' + JSON.stringify(jumped));
  const fifth = await cardOf(5);
  await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
  await page.click('#sessions a.jump[data-to="request-' + fifth + '"]');
  const fromList = await inView(fifth);
  check(fromList.focused && fromList.top >= 0 && fromList.top < fromList.height / 2,
    'a waiting session in the list jumps to its card: ' + JSON.stringify(fromList));

  // Every tap lands and the focus stays on the button tapped, while state
  // lines come three times a second.
  await until('settled buttons', () => page.evaluate(() =>
    [...document.querySelectorAll('.request button.deny')].every((b) => b.ariaDisabled !== 'true')));
  const decisions = path.join(quillmoor, 'decisions');
  const denied = (i) => {
    try { return fs.readFileSync(path.join(decisions, idOf(i)), 'utf8') === 'deny'; } catch { return false; }
  };
  let landed = 0;
  const strays = [];
  for (let i = 0; i < 12; ++i) {
    const deny = '.request[data-key="' + await cardOf(i) + '"] button.deny';
    await page.click(deny);
    await until('the tap ' + i, async () => denied(i), 5000).then(() => ++landed, () => {});
    await until('its answer on the card', () => page.$eval(deny, (b) =>
      b.closest('.request').querySelector('.message').textContent.startsWith('answered')), 5000).catch(() => {});
    await sleep(150);
    const where = await page.$eval(deny, (b) => document.activeElement === b ? '' :
      (document.activeElement.tagName + '.' + document.activeElement.className));
    if (where) strays.push(i + ': ' + where);
  }
  check(landed === 12, 'all 12 taps land, with a status record changing every 0.3 s: ' + landed);
  check(strays.length === 0 && beats > 10, 'the focus stays on each tapped button: ' + JSON.stringify(strays));
  clearInterval(churn);

  // What became of each answer: these requests go with their decisions
  // left (no hook read them); the allow a hook took is "sent".
  const fates = () => page.$$eval('#history li', (items) => items.map((li) => li.querySelector('.fate').textContent.trim()));
  check((await fates()).filter((f) => f === 'sent').length >= 13, 'each answer is sent: ' + JSON.stringify(await fates()));
  unholds.slice(0, 11).forEach((unhold) => unhold());
  await until('the gone requests', () => cardsAre(1));
  const fated = await fates();
  check(fated.filter((f) => f === 'gone before a hook read it').length === 11 && fated.at(-1) === 'sent',
    'an answer whose request went before a hook read it says so: ' + JSON.stringify(fated));
  unholds[11]();
  await until('no cards', () => cardsAre(0));

  // One notification per request, in a hidden tab, across a reconnect of
  // the same run; the card and what it holds are kept through it.
  await page.evaluate(() => { window.__hidden = true; });
  const unhold = holdRequest('told', '9-9-told', 'ls told', '/src/told');
  await until('the notice', () => page.evaluate(() => window.__notices.length === 1));
  await page.evaluate(() => { window.__told = document.querySelector('.request'); });
  // The browser's connections to the panel are cut under it, as a network
  // that drops them would (ss -K, which needs root and the kernel's socket
  // destruction); the page reconnects to the same run.
  const port = new URL(site).port;
  spawnSync('ss', ['-K', 'dst', '127.0.0.1', 'dport', '=', port], { stdio: 'ignore' });
  const cut = await until('the lost stream', () => page.$eval('#status', (e) =>
    e.textContent.includes('unreachable')), 5000).catch(() => false);
  if (!cut && process.getuid && process.getuid() !== 0) {
    console.log('skip a reconnect: no connection can be cut here without root');
  } else {
    check(cut, 'the connections are cut under the page');
    await until('the stream again', () => page.$eval('#status', (e) => e.textContent === 'live'));
    await sleep(1000);
    const told = await page.evaluate(() => ({
      notices: window.__notices,
      same: document.querySelector('.request') === window.__told,
      held: window.__told.querySelector('button.deny').ariaDisabled === 'true',
    }));
    check(JSON.stringify(told.notices) === JSON.stringify(['winhook: told \u00b7 told asks for a permission']) &&
      told.same && !told.held,
    'a reconnect to the same run keeps the card, its settled buttons and its one notice: ' + JSON.stringify(told));
  }
  const unholdToo = holdRequest('told-too', '9-9-told2', 'ls told too', '/src/told');
  await until('a second notice', () => page.evaluate(() => window.__notices.length >= 2));
  await sleep(500);
  const notices = await page.evaluate(() => window.__notices);
  check(notices.length === 2 && notices[1] === 'winhook: told \u00b7 told-too asks for a permission',
    'another request is told of once: ' + JSON.stringify(notices));
  await page.evaluate(() => { window.__hidden = false; });
  // A card that goes with the focus in it hands the focus to the one left,
  // not to the page's body.
  await until('both cards', () => cardsAre(2));
  await page.evaluate(() => window.__told.querySelector('button.deny').focus());
  unhold();
  await until('one card', () => cardsAre(1));
  check(await page.evaluate(() => document.activeElement === document.querySelector('.request')),
    'the focus goes to the next card when its card goes');
  unholdToo();
  await until('no cards', () => cardsAre(0));

  // The refused click's answer is a 409, which the browser itself logs as
  // a resource that failed to load: that one line is the test's own doing.
  // So is the 404 that held a plan's whole back.
  // And so is the stream cut under the page.
  const errors = consoleErrors.filter((e) =>
    !/status of (409 \(Conflict\)|404 \(Not Found\))|net::ERR_CONNECTION_ABORTED/.test(e));
  check(errors.length === 0, 'the console shows no errors: ' + JSON.stringify(errors));
  await page.screenshot({ path: path.join(artifacts, 'web-panel-390x844-after.png') });

  // Revoking this browser's own device unpairs it.
  await page.click('#devices button.revoke');
  await until('the pairing form', () => page.evaluate(() => !document.getElementById('pairing').hidden &&
    document.getElementById('panel').hidden));
  check(await page.evaluate(() => !localStorage.getItem('winhook-token')), 'a revoked device forgets its token');
} catch (e) {
  console.log('FAIL ' + e.stack);
  exitCode = 1;
} finally {
  await browser.close();
  panel.kill('SIGINT');
  fs.rmSync(home, { recursive: true, force: true });
}
if (failures.length) exitCode = 1;
console.log(exitCode ? 'browser test failed' : 'browser test passed');
process.exit(exitCode);
