"use strict";
const test = require("node:test");
const assert = require("node:assert");
const { load, recorder, sleep, BASE } = require("./load.js");

// A page whose message collection the jobs add to; chats open at once.
function page() {
    const added = new Map();
    const Msg = { get: (id) => added.get(id), on() {}, off() {} };
    const rec = recorder();
    const stubs = {
        Emit: rec.Emit,
        window: {},
        WAPI: { ACK_POLL_MS: 2, ACK_WAIT_MS: 2000, PLACE_WAIT_MS: 500 },
        Adapter: { find: (f) => (f === "Collections" ? { Msg } : null) },
        Chats: { open: (id) => Promise.resolve({ id }) },
    };
    const mod = load([...BASE, "60-send-queue.js"], stubs, ["Outbox", "guardedSend"]);
    return { ...mod, lines: rec.lines, add: (msg) => added.set(msg.id._serialized, msg) };
}

function message(id) {
    return { id: { _serialized: id, fromMe: true, remote: { _serialized: "5511@c.us" } }, ack: 0 };
}

// A send job: the page holds the message after holdMs, has it in the chat after inChatMs and
// WhatsApp's server takes it after ackMs.
function job(p, id, log, { holdMs = 0, inChatMs = 0, ackMs = 0 } = {}) {
    return async (chat, accept) => {
        log.push("start " + id);
        const msg = message(id);
        await sleep(holdMs);
        accept(id);
        setTimeout(() => p.add(msg), inChatMs);
        setTimeout(() => { msg.ack = 1; }, ackMs);
        return msg;
    };
}

test("sends start in the order given, each once the message before is in its chat", async () => {
    const p = page();
    const log = [];
    const first = p.Outbox.enqueue("sendMessageToID", "5511@c.us", job(p, "A", log, { inChatMs: 40, ackMs: 200 }), true);
    const second = p.Outbox.enqueue("sendMessageToID", "5511@c.us", job(p, "B", log, { ackMs: 10 }), true);
    await sleep(20);
    assert.deepStrictEqual(log, ["start A"], "B started before A's message was in the chat");
    await Promise.all([first, second]);
    await sleep(250);
    assert.deepStrictEqual(log, ["start A", "start B"]);
    // B's server answer does not wait for A's: the waits run side by side.
    const answers = p.lines.map((l) => l.name + " " + (l.result.id || ""));
    assert.deepStrictEqual(answers, ["SendAccepted A", "SendAccepted B", "SendResult B", "SendResult A"]);
    assert.strictEqual(p.lines[3].result.chat, "5511@c.us");
});

test("a failing send answers its error and the next one still goes", async () => {
    const p = page();
    const log = [];
    p.Outbox.enqueue("sendImage", "5511@c.us", async () => { throw new Error("upload falhou"); }, true);
    await p.Outbox.enqueue("sendMessageToID", "5511@c.us", job(p, "C", log), true);
    await sleep(30);
    assert.deepStrictEqual(p.lines[0], { name: "SendResult", result: { function: "sendImage", chat: "5511@c.us", error: "upload falhou" } });
    assert.deepStrictEqual(p.lines.slice(1).map((l) => l.name + " " + l.result.id), ["SendAccepted C", "SendResult C"]);
});

test("a message WhatsApp refuses (ack below 0) is answered refused, with its id", async () => {
    const p = page();
    await p.Outbox.enqueue("sendMessageToID", "5511@c.us", async (chat, accept) => {
        const msg = message("D");
        accept("D");
        p.add(msg);
        setTimeout(() => { msg.ack = -1; }, 5);
        return msg;
    }, true);
    await sleep(40);
    const last = p.lines[p.lines.length - 1];
    assert.strictEqual(last.name, "SendResult");
    assert.strictEqual(last.result.id, "D");
    assert.match(last.result.error, /não aceitou/);
    assert.strictEqual(last.result.kind, "ack");
});

test("a send with a bad chat ID is refused in its turn, after the sends before it", async () => {
    const p = page();
    const log = [];
    p.Outbox.enqueue("sendMessageToID", "5511@c.us", job(p, "E", log, { holdMs: 20, inChatMs: 0 }), true);
    await p.guardedSend("sendMessageToID", "abc", null, () => { log.push("bad ran"); }, true);
    await sleep(30);
    assert.deepStrictEqual(log, ["start E"]);
    assert.deepStrictEqual(p.lines.map((l) => l.name + " " + (l.result.error ? "erro" : l.result.id)),
        ["SendAccepted E", "SendResult erro", "SendResult E"]);
    assert.match(p.lines[1].result.error, /^argumento inválido \(ID do chat\)/);
    // It names the send itself, not the page or WhatsApp.
    assert.strictEqual(p.lines[1].result.kind, "argumento");
});

test("every answer of a send carries the ticket the engine gave it, whatever its chat", async () => {
    const p = page();
    // guardedSend hands its job what the checks prepared before accept.
    const viaGuard = (j) => (chat, prepared, accept) => j(chat, accept);
    const log = [];
    p.guardedSend("sendMessageToID", "5511@c.us", null, viaGuard(job(p, "F", log, { ackMs: 60 })), true, 7);
    p.guardedSend("sendMessageToID", "5511@c.us", null, viaGuard(job(p, "G", log, { ackMs: 5 })), true, "8");
    p.guardedSend("sendMessageToID", "abc", null, () => { log.push("bad ran"); }, true, 9);
    // Not a ticket: answered without one.
    await p.guardedSend("sendMessageToID", "5511@c.us", null, viaGuard(job(p, "H", log)), true, "7; alert(1)");
    await sleep(120);
    const seen = p.lines.map((l) => [l.name, l.result.error ? "erro" : l.result.id, l.result.ticket]);
    assert.deepStrictEqual(seen.filter((s) => s[0] === "SendAccepted"),
        [["SendAccepted", "F", 7], ["SendAccepted", "G", 8], ["SendAccepted", "H", undefined]]);
    const results = seen.filter((s) => s[0] === "SendResult");
    assert.deepStrictEqual(results.find((s) => s[1] === "F"), ["SendResult", "F", 7]);
    assert.deepStrictEqual(results.find((s) => s[1] === "G"), ["SendResult", "G", 8]);
    assert.deepStrictEqual(results.find((s) => s[1] === "erro"), ["SendResult", "erro", 9]);
    assert.deepStrictEqual(results.find((s) => s[1] === "H"), ["SendResult", "H", undefined]);
});
