// Sends of the page script on the stand-in, as the real client's own paths make them: the
// new-chat flow, the outgoing fields, WhatsApp's refusal codes, typing and read marks beside
// the send order, link previews, and nothing told as sent without the evidence for it.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startStandIn, startBrowser, pairedPage, sendResult, reload, sleep } from './harness.mjs';

const ANA = { id: '111222333@lid', name: 'Ana', phoneNumber: '5511988887777@c.us' };
const BIA = { id: '444555666@lid', name: 'Bia', phoneNumber: '5511966665555@c.us' };
const CLIENT_ID = /^true_[0-9]+@(lid|c\.us)_3EB0[0-9A-F]{18}$/;
let s, b, p, ticket = 100;

before(async () => {
  s = await startStandIn();
  b = await startBrowser();
  await s.post('/control/contacts', [ANA, BIA]);
  await s.post('/control/chats', [ANA, { ...BIA, messages: [{ id: 'B1', body: 'oi, tudo bem?' }] }]);
  await s.post('/control/unread', [{ ...BIA, messages: [{ id: 'B2', body: 'me responde?' }] }]);
  p = await pairedPage(s, b.context);
});
after(async () => { await b?.browser.close(); s?.stop(); });
beforeEach(async () => {
  await s.post('/control/clear-records');
  await s.post('/control/restrict-new?code=0');
});

// Runs a template's script in the page, as the engine does (one Runtime.evaluate).
const run = (script) => p.page.evaluate(script);
const anomalies = async () => (await s.get('/control/anomalies')).map((a) => a.tag);
async function text(number, body) {
  const t = ++ticket;
  await run(`Store.WapQuery.sendChatstateComposing("${number}");window.WAPI.sendMessageToID("${number}","${body}",${t})`);
  return sendResult(p, t);
}
async function lastRecord(kind) {
  const records = await s.get('/control/records');
  return records.filter((r) => !kind || r.kind === kind).pop();
}

test('a text to a number whose chat is keyed by lid goes from the own lid with a client id', async () => {
  const r = await text('5511988887777@c.us', 'Reunião às 19h');
  assert.equal(r.error, undefined, JSON.stringify(r));
  const rec = await lastRecord('text');
  assert.equal(rec.chat, ANA.id);
  assert.equal(rec.from, '208711122233344@lid');
  assert.equal(rec.body, 'Reunião às 19h');
  assert.match(rec.id, CLIENT_ID);
  assert.equal(r.id, rec.id);
  assert.deepEqual(await anomalies(), []);
});

test('a number without a chat is asked first, then its chat made, as the new-chat flow does', async () => {
  const r = await text('5511955554444', 'Primeira mensagem');
  assert.equal(r.error, undefined, JSON.stringify(r));
  const rec = await lastRecord('text');
  assert.equal(rec.chat, '94444555591155@lid');
  assert.equal(rec.from, '208711122233344@lid');
  assert.deepEqual(await anomalies(), [], 'the client logged an automation-only anomaly');
});

test('a number that has no WhatsApp is refused as the send\'s own, and no chat is opened', async () => {
  await s.post('/control/not-on-whatsapp?wid=5511900000001@c.us');
  const r = await text('5511900000001@c.us', 'Olá');
  assert.match(r.error, /não tem WhatsApp/);
  assert.equal(r.kind, 'argumento');
  assert.equal(await lastRecord('text'), undefined);
  assert.deepEqual(await anomalies(), []);
});

for (const code of [463, 475]) {
  test(`a refusal keeps WhatsApp's code ${code}`, async () => {
    await s.post(`/control/restrict-new?code=${code}`);
    const r = await text(`55119333${code}00`, 'Olá');
    assert.equal(r.kind, 'envio', JSON.stringify(r));
    assert.equal(r.code, code);
    assert.match(r.id, CLIENT_ID);
  });
}

// The client's own send answers a server error ERROR_NETWORK and does not count it final:
// the message is still in its chat and may yet go, so it is neither sent nor refused.
test('a server error leaves the send unanswered, never sent nor refused', async () => {
  await s.post('/control/fail-next-send');
  const r = await text('5511988887777@c.us', 'Olá');
  assert.equal(r.error, undefined, JSON.stringify(r));
  assert.match(r.unanswered, /ERROR_NETWORK/);
  assert.ok(r.id, 'the page held the message: its id is told');
});

test('typing goes to the chat\'s own id, and only to a chat that exists', async () => {
  const before = (await s.get('/control/chatstates')).length;
  await text('5511988887777@c.us', 'Digitando');
  await text('5511944443333@c.us', 'Novo contato');
  await sleep(300);
  const states = (await s.get('/control/chatstates')).slice(before);
  assert.deepEqual(states.map((c) => c.to), [ANA.id]);
  assert.deepEqual(await anomalies(), []);
});

test('a read mark the server never acknowledges holds back no send', async () => {
  await s.post('/control/hang?what=seen&count=5');
  try {
    await run(`window.WAPI.sendSeen("5511966665555@c.us")`);
    const r = await text('5511966665555@c.us', 'Respondendo');
    assert.equal(r.error, undefined, JSON.stringify(r));
  } finally {
    await s.post('/control/hang?what=seen&release=1');
  }
});

test('a link goes with the preview the client makes of it', async () => {
  const t = ++ticket;
  await run(`window.WAPI.sendLinkWithAutoPreview("5511988887777@c.us", "https://exemplo.org/assembleia", "Veja a pauta", ${t})`);
  const r = await sendResult(p, t);
  assert.equal(r.error, undefined, JSON.stringify(r));
  const rec = await lastRecord('link');
  assert.equal(rec.previewTitle, 'Prévia de exemplo.org');
  assert.equal(rec.body, 'Veja a pauta\nhttps://exemplo.org/assembleia');
});

test('a file, a contact card and a location go from the own lid', async () => {
  const base64 = Buffer.from('conteúdo do boletim').toString('base64');
  const t1 = ++ticket, t2 = ++ticket, t3 = ++ticket;
  // One after another, as Mensor sends: an upload takes longer than a card, and the client
  // does not keep the order of sends nobody waited for.
  await run(`window.WAPI.sendImage("data:application/pdf;base64,${base64}", "5511988887777@c.us", "boletim.pdf", "Segue", ${t1})`);
  assert.equal((await sendResult(p, t1)).error, undefined, 'file');
  await run(`window.WAPI.sendContact("5511988887777@c.us", "5511966665555@c.us", ${t2})`);
  assert.equal((await sendResult(p, t2)).error, undefined, 'contact');
  await run(`window.WAPI.sendLocation("5511988887777@c.us", "-23,55", "-46.63", "Sede", ${t3})`);
  assert.equal((await sendResult(p, t3)).error, undefined, 'location');
  const records = (await s.get('/control/records')).filter((r) => r.kind !== 'seen');
  assert.deepEqual(records.map((r) => [r.kind, r.from]),
    [['media', '208711122233344@lid'], ['contact', '208711122233344@lid'], ['location', '208711122233344@lid']]);
  assert.equal(records[0].fileName, 'boletim.pdf');
  assert.equal(records[0].caption, 'Segue');
  assert.equal(records[1].displayName, 'Bia');
  assert.equal(records[2].lat, -23.55);
});

test('an upload that fails is told with its own error', async () => {
  await s.post('/control/fail-next-upload');
  const t = ++ticket;
  await run(`window.WAPI.sendImage("data:image/png;base64,iVBORw0KGgo=", "5511988887777@c.us", "foto.png", "", ${t})`);
  const r = await sendResult(p, t);
  assert.equal(r.code, 'ERROR_UPLOAD', JSON.stringify(r));
});

test('a send whose answer the page cannot read is unanswered, never sent', async () => {
  // Another build's text call, answering a shape nobody knows and adding no message.
  await reload(p, { beforeInject: `(function(){ var m = require("WAWebSendTextMsgChatAction");
    m.sendTextMsgToChat = function () { return Promise.resolve({ status: "queued" }); }; })()` });
  try {
    const t = ++ticket;
    await run(`window.WAPI.sendMessageToID("5511988887777@c.us","Sem resposta",${t})`);
    const r = await sendResult(p, t, 20000);
    assert.equal(r.unanswered !== undefined && r.error === undefined, true, JSON.stringify(r));
    assert.notEqual(r.sent, true);
  } finally {
    await reload(p);
  }
});
