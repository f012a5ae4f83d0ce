// The login and the account's standing as the client keeps them, read by the page script:
// logged in only when the client says so, the own number from the client's own call, the
// monthly cap of new contacts and its warnings, the reach-out time-lock, a login WhatsApp
// refuses; and the client still counts itself official with the script in it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startStandIn, startBrowser, pairedPage, waitAnswer, reload, sleep } from './harness.mjs';

let s, b, p;

before(async () => {
  s = await startStandIn();
  b = await startBrowser();
  p = await pairedPage(s, b.context);
});
after(async () => { await b?.browser.close(); s?.stop(); });

const run = (script) => p.page.evaluate(script);
async function answer(script, name, from = p.answers.length) {
  await run(script);
  return (await waitAnswer(p, (a) => a.name === name, 15000, from)).result;
}
async function standing(match) {
  return (await waitAnswer(p, (a) => a.name === 'AccountStanding' && match(a.result.result), 15000)).result.result;
}

test('connected only while the client itself says it is logged in', async () => {
  assert.equal((await answer('window.WAPI.isConnected()', 'getCheckIsConnected')).result, true);
  // The socket starting again (OPENING) is not a login.
  await run(`(function(){ require("WAWebSocketModel").Socket.set({ state: "OPENING" }); })()`);
  try {
    assert.equal((await answer('window.WAPI.isConnected()', 'getCheckIsConnected')).result, false);
  } finally {
    await run(`(function(){ require("WAWebSocketModel").Socket.set({ state: "CONNECTED" }); })()`);
  }
});

test('the own number is the client\'s own phone-number user', async () => {
  assert.equal((await answer('getMyNumber()', 'getMyNumber')).result, '5511999990000@c.us');
});

test('the monthly cap of new contacts is told with its warnings, quota and cycle end', async () => {
  await s.post('/control/capping?status=FIRST_WARNING&used=180&total=200&days=10');
  let r = await standing((x) => x.cap && x.cap.status === 'FIRST_WARNING');
  assert.equal(r.cap.used, 180);
  assert.equal(r.cap.total, 200);
  assert.ok(Math.abs(r.cap.cycleEnd - (Date.now() / 1000 + 10 * 86400)) < 120, JSON.stringify(r.cap));
  await s.post('/control/capping?status=CAPPED&used=200&total=200&days=10');
  r = await standing((x) => x.cap && x.cap.status === 'CAPPED');
  assert.equal(r.cap.capped, true);
  await s.post('/control/capping?none=1');
  r = await standing((x) => !x.cap || x.cap.status === 'NONE');
});

test('the reach-out time-lock is told with its enforcement and end', async () => {
  await s.post('/control/timelock?on=1&enforcement=RESTRICT_ALL_COMPANIONS&seconds=7200');
  let r = await standing((x) => x.timelock && x.timelock.active);
  assert.equal(r.timelock.enforcement, 'RESTRICT_ALL_COMPANIONS');
  assert.ok(Math.abs(r.timelock.ends - (Date.now() / 1000 + 7200)) < 120, JSON.stringify(r.timelock));
  await s.post('/control/timelock?on=0');
  r = await standing((x) => x.timelock && !x.timelock.active);
});

test('after the script and its sends the client still counts itself official', async () => {
  await run(`window.WAPI.sendMessageToID("5511988887777@c.us","Olá",1)`);
  await sleep(1500);
  const o = await s.get('/control/official');
  assert.equal(o.official, true, JSON.stringify(o));
  assert.equal(o.trapRead, false);
  assert.equal(o.webdriver, false);
  assert.equal(o.scripts, 7, 'a script element was added to the page');
});

test('a temporary ban is told with its reason and how long it lasts', async () => {
  await s.post('/control/fail-login?reason=402&expire=5400');
  const r = await standing((x) => x.refused);
  assert.equal(r.refused.reason, 402);
  assert.equal(r.refused.expire, 5400);
});

test('a client too old for WhatsApp is told as refused', async () => {
  await s.post('/control/fail-login?reason=0');
  await reload(p);
  await s.post('/control/fail-login?reason=405');
  const r = await standing((x) => x.refused && x.refused.reason === 405);
  assert.equal(r.refused.reason, 405);
});
