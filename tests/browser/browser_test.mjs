// The web panel in a real browser: headless Chromium, driven over the
// DevTools protocol, pairs, shows hostile requests as text, holds its
// buttons back, answers a waiting hook, keeps a request's card and the
// focus on it across state lines, and refuses a click on a request that
// was replaced. Run: node browser_test.mjs PANEL HOOK ARTIFACT_DIR
// Exit 77 (skipped) when there is no browser, unless WINHOOK_REQUIRE_BROWSER
// is set, as the full test run sets it.
import { spawn } from 'node:child_process';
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

// A request written straight into the folder, as any process of the user
// could.
function writeRequest(session, id, command) {
  fs.writeFileSync(path.join(pending, session + '.json'), JSON.stringify({
    cwd: '/w', id, input: { command }, rule: '', tool: 'Bash',
    ts: Math.floor(Date.now() / 1000),
  }));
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
      buttonsHeld: [...card.querySelectorAll('.buttons button')].every((b) => b.disabled),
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
  await until('the buttons', () => page.$eval('.request button.allow', (b) => !b.disabled));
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
      !cards[0].querySelector('button.deny').disabled;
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
      held: deny.disabled,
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

  // A request replaced while shown: the click is refused and the new one
  // is shown. The page's live update can win the race against the click;
  // then the click met a held button and the round is tried again.
  const decision = path.join(home, '.claude', 'quillmoor', 'decisions', '7-7-swap');
  let refused = false;
  for (let round = 0; round < 6 && !refused; ++round) {
    writeRequest('swap', '7-7-swap', 'ls round ' + round);
    await until('the request', () => page.evaluate((r) =>
      [...document.querySelectorAll('.request .code')].some((c) => c.textContent.includes('ls round ' + r)), round));
    await until('settled buttons', () => page.$eval('.request button.allow', (b) => !b.disabled));
    writeRequest('swap', '7-7-swap', 'rm -rf ~ round ' + round);
    await page.click('.request button.allow');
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

  // The refused click's answer is a 409, which the browser itself logs as
  // a resource that failed to load: that one line is the test's own doing.
  const errors = consoleErrors.filter((e) => !/status of 409 \(Conflict\)/.test(e));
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
