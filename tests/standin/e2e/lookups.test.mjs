// Lookups of messages sent before: found (with the ack), absent only when the client's own
// message store says so, unknown otherwise; every answer names the lookup it answers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startStandIn, startBrowser, pairedPage, sendResult, waitAnswer } from './harness.mjs';

const ANA = { id: '111222333@lid', name: 'Ana', phoneNumber: '5511988887777@c.us' };
let s, b, p, ticket = 0;

before(async () => {
  s = await startStandIn();
  b = await startBrowser();
  await s.post('/control/contacts', [ANA]);
  await s.post('/control/chats', [ANA]);
  p = await pairedPage(s, b.context);
});
after(async () => { await b?.browser.close(); s?.stop(); });

const run = (script) => p.page.evaluate(script);
async function send(body) {
  const t = ++ticket;
  await run(`window.WAPI.sendMessageToID("5511988887777@c.us", ${JSON.stringify(body)}, ${t})`);
  const r = await sendResult(p, t);
  assert.equal(r.error, undefined, JSON.stringify(r));
  return r.id;
}
async function lookup(script, key) {
  const from = p.answers.length;
  await run(script);
  return (await waitAnswer(p, (a) => a.name === 'MessageAcks' && a.result.key === key, 15000, from)).result;
}

test('a message by id is found with its ack, absent only when the store lacks it, unknown when the store cannot say', async () => {
  const id = await send('Primeira');
  const missing = 'true_111222333@lid_3EB0000000000000000000';
  let r = await lookup(`window.WAPI.checkMessages("${id};${missing}", 41)`, 41);
  assert.deepEqual(r.result.map((e) => [e.id, e.state]), [[id, 'found'], [missing, 'absent']]);
  assert.ok(r.result[0].ack >= 1);
  await s.post('/control/store-fails?on=1');
  try {
    r = await lookup(`window.WAPI.checkMessages("${missing}", 42)`, 42);
    assert.deepEqual(r.result.map((e) => e.state), ['unknown']);
  } finally {
    await s.post('/control/store-fails?on=0');
  }
});

test('a message the page no longer has loaded is found in the store', async () => {
  const first = await send('A mais antiga');
  for (let i = 0; i < 101; i++) await send('Mensagem ' + i);
  const loaded = await run(`!!require("WAWebCollections").default.Msg.get("${first}")`);
  assert.equal(loaded, false, 'the stand-in still holds the oldest message loaded');
  const r = await lookup(`window.WAPI.checkMessages("${first}", 43)`, 43);
  assert.deepEqual(r.result.map((e) => e.state), ['found']);
});

test('a text sent since a time is found, absent when the chat\'s store holds none, unknown when the store cannot say', async () => {
  const since = Date.now() - 1000;
  const id = await send('Procure-me');
  let r = await lookup(`window.WAPI.findSentMessages("5511988887777@c.us","Procure-me","",${since},44)`, 44);
  assert.deepEqual(r.result.map((e) => [e.id, e.state]), [[id, 'found']]);
  r = await lookup(`window.WAPI.findSentMessages("5511988887777@c.us","Nunca enviada","",${since},45)`, 45);
  assert.deepEqual(r.result.map((e) => e.state), ['absent']);
  await s.post('/control/store-fails?on=1');
  try {
    r = await lookup(`window.WAPI.findSentMessages("5511988887777@c.us","Nunca enviada","",${since},46)`, 46);
    assert.deepEqual(r.result.map((e) => e.state), ['unknown']);
  } finally {
    await s.post('/control/store-fails?on=0');
  }
});

test('a lookup without the engine\'s key is not answered as one', async () => {
  const from = p.answers.length;
  await run(`window.WAPI.checkMessages("true_111222333@lid_3EB0000000000000000001")`);
  const r = await waitAnswer(p, (a) => a.name === 'MessageAcks' || a.name === 'WAPIError', 10000, from);
  assert.equal(r.name, 'WAPIError', JSON.stringify(r));
});
