// The page script against the stand-in WhatsApp Web in the system's Chromium, driven over the
// DevTools protocol as Mensor drives it: the stand-in's server, a browser started with
// Mensor's own switches (no automation flag, a plain Chrome user agent), a paired page, and
// js.abr injected with a key; its answers read back as console lines behind that key.
//   STANDIN_SERVER, PAGE_SCRIPT, STANDIN_ROOT and CHROMIUM come from the test's environment.
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { setTimeout as sleep } from 'node:timers/promises';

const env = process.env;

export async function startStandIn(extraArgs = []) {
  const proc = spawn(env.STANDIN_SERVER, ['--root', env.STANDIN_ROOT, '--port', '0', ...extraArgs],
                     { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /PORT (\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    proc.on('exit', (c) => reject(new Error('standin_server ended: ' + c)));
  });
  const base = `http://127.0.0.1:${port}`;
  const request = async (method, path, body) => {
    const r = await fetch(base + path, { method, headers: body ? { 'Content-Type': 'application/json' } : {},
                                         body: body ? JSON.stringify(body) : undefined });
    return r.json();
  };
  return {
    base, proc,
    get: (path) => request('GET', path),
    post: (path, body) => request('POST', path, body ?? {}),
    stop: () => proc.kill('SIGKILL'),
  };
}

// Mensor's switches that matter to the page (engine/browser/PageHost.cpp): no automation flag.
const SWITCHES = ['--disable-blink-features=AutomationControlled', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update', '--disable-sync',
                  '--disable-gpu', '--mute-audio'];

export async function startBrowser() {
  const args = [...SWITCHES];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: env.CHROMIUM || '/usr/bin/chromium', args,
                                          ignoreDefaultArgs: ['--enable-automation'] });
  // A plain Chrome user agent of the running browser, as Mensor gives the page.
  const version = browser.version();
  const userAgent = `Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/${version} Safari/537.36`;
  const context = await browser.newContext({ userAgent, viewport: { width: 1200, height: 800 } });
  return { browser, context };
}

// A page of the stand-in, paired, its main screen shown and its modules arrived; the page
// script injected. answers: the lines behind the key, parsed ({name, result}).
export async function pairedPage(standIn, context, { inject = true } = {}) {
  const page = await context.newPage();
  const key = 'zk' + randomBytes(8).toString('hex') + ':';
  const answers = [];
  const logs = [];
  // The page's console is its own: nothing on it is an answer (the page could write it).
  page.on('console', (m) => logs.push(m.text()));
  await page.goto(standIn.base + '/');
  await waitFor(async () => (await standIn.get('/control/state')).showingCode
                        || await page.$('#pane-side') !== null, 15000, 'the code or the main screen');
  if (!await page.$('#pane-side')) await standIn.post('/control/pair');
  await page.waitForSelector('#pane-side', { state: 'attached', timeout: 15000 });
  await waitFor(() => page.evaluate(() => {
    try { return !!window.require('WAWebCollections') && !!window.require('WAWebMediaOpaqueData'); } catch { return false; }
  }), 15000, 'the modules');
  const p = { page, key, answers, logs, standIn };
  if (inject) await injectScript(p);
  return p;
}

// The page loaded afresh (its login kept), and the page script injected into it again;
// beforeInject: a script run in the page first (another build's module, say).
export async function reload(p, { beforeInject } = {}) {
  await p.page.reload();
  await p.page.waitForSelector('#pane-side', { state: 'attached', timeout: 15000 });
  await waitFor(() => p.page.evaluate(() => {
    try { return !!window.require('WAWebCollections') && !!window.require('WAWebMediaOpaqueData'); } catch { return false; }
  }), 15000, 'the modules');
  p.answers.length = 0;
  if (beforeInject) await p.page.evaluate(beforeInject);
  await injectScript(p);
}

// As the engine does: a reply channel of the browser's for each injection, the page script
// takes it; what comes through it behind the key is an answer.
// (The DevTools protocol's own binding, as the engine uses it; it keeps working once the page
// script removed it from window.)
async function openChannel(p) {
  if (!p.cdp) {
    p.cdp = await p.page.context().newCDPSession(p.page);
    p.channelNames = new Set();
    p.cdp.on('Runtime.bindingCalled', ({ name, payload: t }) => {
      if (!p.channelNames.has(name) || typeof t !== 'string' || !t.startsWith(p.key)) return;
      const o = JSON.parse(t.slice(p.key.length));
      let result = o.result;
      try { result = typeof result === 'string' && result ? JSON.parse(result) : result; } catch { }
      p.answers.push({ name: o.name, result });
    });
  }
  const name = '__zr' + randomBytes(12).toString('hex');
  p.channelNames.add(name);
  await p.cdp.send('Runtime.addBinding', { name });
  return name;
}

export async function injectScript(p) {
  const channel = await openChannel(p);
  const script = readFileSync(env.PAGE_SCRIPT, 'utf8').split('<#ZEREZAV_CHAVE#>').join(p.key)
    .split('<#ZEREZAV_CANAL#>').join(channel);
  await p.page.evaluate(script);
  await waitAnswer(p, (a) => a.name === 'PageCapabilities', 20000);
}

export async function waitFor(cond, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    if (await cond()) return;
    if (Date.now() > end) throw new Error('timed out waiting for ' + (what || 'a condition'));
    await sleep(50);
  }
}

// The first answer (from index from) that matches; throws after ms.
export async function waitAnswer(p, match, ms = 15000, from = 0) {
  let found;
  await waitFor(() => (found = p.answers.slice(from).find(match)) !== undefined, ms,
                'an answer: ' + match.toString());
  return found;
}

// The answers of a send by its ticket once it has its SendResult.
export async function sendResult(p, ticket, ms = 15000) {
  return (await waitAnswer(p, (a) => a.name === 'SendResult' && a.result.ticket === ticket, ms)).result;
}

export const digits = (wid) => String(wid).replace(/@.*/, '');
export { sleep };
