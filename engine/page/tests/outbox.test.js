"use strict";
const test = require("node:test");
const assert = require("node:assert");
const { load, recorder, sleep, BASE } = require("./load.js");

// A page whose message collection the jobs add to; chats open at once.
function page({ stepWaitMs = 2000 } = {}) {
    const added = new Map();
    const Msg = { get: (id) => added.get(id), on() {}, off() {} };
    const rec = recorder();
    const stubs = {
        Emit: rec.Emit,
        window: {},
        WAPI: { ACK_POLL_MS: 2, ACK_WAIT_MS: 2000, PLACE_WAIT_MS: 500, STEP_WAIT_MS: stepWaitMs },
        Adapter: { find: (f) => (f === "Collections" ? { Msg } : null) },
        Chats: { open: (id) => Promise.resolve({ id }) },
    };
    const mod = load([...BASE, "60-send-queue.js"], stubs, ["Outbox", "guardedSend"]);
    return { ...mod, lines: rec.lines, add: (msg) => added.set(msg.id._serialized, msg) };
}

function message(id) {
    return { id: { _serialized: id, fromMe: true, remote: { _serialized: "5511@c.us" } }, ack: 0 };
}
const OK = { messageSendResult: "OK" };

// A send job as the client's calls make it: the page holds the message after holdMs, has it
// in the chat after inChatMs and WhatsApp's server takes it after ackMs; the job answers the
// message and the client's result.
function job(p, id, log, { holdMs = 0, inChatMs = 0, ackMs = 0, result = OK } = {}) {
    return async (chat, accept) => {
        log.push("start " + id);
        const msg = message(id);
        await sleep(holdMs);
        accept(id);
        setTimeout(() => p.add(msg), inChatMs);
        setTimeout(() => { msg.ack = 1; }, ackMs);
        return { msg, result };
    };
}
const last = (p) => p.lines[p.lines.length - 1];

test("sends start in the order given, each once the message before is in its chat", async () => {
    const p = page();
    const log = [];
    const first = p.Outbox.enqueue("sendMessageToID", "5511@c.us", job(p, "A", log, { inChatMs: 40, ackMs: 200 }));
    const second = p.Outbox.enqueue("sendMessageToID", "5511@c.us", job(p, "B", log, { ackMs: 10 }));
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
    p.Outbox.enqueue("sendImage", "5511@c.us", async () => { throw new Error("upload falhou"); });
    await p.Outbox.enqueue("sendMessageToID", "5511@c.us", job(p, "C", log));
    await sleep(30);
    assert.deepStrictEqual(p.lines[0], { name: "SendResult", result: { function: "sendImage", chat: "5511@c.us", error: "upload falhou" } });
    assert.deepStrictEqual(p.lines.slice(1).map((l) => l.name + " " + l.result.id), ["SendAccepted C", "SendResult C"]);
});

// What the client's own answer comes to: sent only on evidence (the ack), refused with
// WhatsApp's code, and anything the page cannot read is unanswered, never sent.
test("the client's answer is read only for what it shows", async () => {
    const cases = [
        { what: "OK and the ack follows", result: OK, ack: 1, answer: { sent: true } },
        { what: "a refusal with its nack code", result: { messageSendResult: "ERROR_UNKNOWN", ackErrorCode: 463 }, ack: -1,
          answer: { kind: "envio", code: 463 } },
        { what: "the cap of new contacts", result: { messageSendResult: "ERROR_UNKNOWN", ackErrorCode: 475 }, ack: -1,
          answer: { kind: "envio", code: 475 } },
        // The client does not count it final: the message may still go.
        { what: "network trouble", result: { messageSendResult: "ERROR_NETWORK" }, ack: 0,
          answer: { unanswered: true } },
        { what: "an upload that failed", result: { messageSendResult: "ERROR_UPLOAD" }, ack: -1,
          answer: { kind: "envio", code: "ERROR_UPLOAD" } },
        { what: "a result of a shape nobody knows", result: { status: "queued" }, ack: 0, answer: { unanswered: true } },
        { what: "no result at all", result: undefined, ack: 0, answer: { unanswered: true } },
        { what: "OK on a message without an ack", result: OK, ack: undefined, answer: { unanswered: true } },
        { what: "OK and no message", result: OK, noMessage: true, answer: { unanswered: true } },
    ];
    for (const c of cases) {
        const p = page();
        await p.Outbox.enqueue("sendMessageToID", "5511@c.us", async (chat, accept) => {
            if (c.noMessage) return { msg: null, result: c.result };
            const msg = message("M");
            msg.ack = c.ack;
            accept("M");
            p.add(msg);
            return { msg, result: c.result };
        });
        await sleep(20);
        const r = last(p).result;
        assert.strictEqual(last(p).name, "SendResult", c.what);
        if (c.answer.sent) {
            assert.strictEqual(r.error, undefined, c.what);
            assert.strictEqual(r.unanswered, undefined, c.what);
        } else if (c.answer.unanswered) {
            assert.strictEqual(r.error, undefined, c.what);
            assert.ok(r.unanswered, c.what + ": " + JSON.stringify(r));
        } else {
            assert.ok(r.error, c.what);
            assert.strictEqual(r.kind, c.answer.kind, c.what);
            assert.strictEqual(r.code, c.answer.code, c.what);
        }
    }
});

test("a message WhatsApp refuses later (ack below 0) is answered refused, with its id", async () => {
    const p = page();
    await p.Outbox.enqueue("sendMessageToID", "5511@c.us", async (chat, accept) => {
        const msg = message("D");
        accept("D");
        p.add(msg);
        setTimeout(() => { msg.ack = -1; }, 5);
        return { msg, result: OK };
    });
    await sleep(40);
    assert.strictEqual(last(p).name, "SendResult");
    assert.strictEqual(last(p).result.id, "D");
    assert.match(last(p).result.error, /não aceitou/);
    assert.strictEqual(last(p).result.kind, "ack");
});

test("a step of the client that never settles ends its send, and the sends after it go", async () => {
    const p = page({ stepWaitMs: 60 });
    const log = [];
    // Before the page held the message: refused as the page's; after: unanswered, with its id.
    p.Outbox.enqueue("sendMessageToID", "5511@c.us", () => new Promise(() => { }), 1);
    p.Outbox.enqueue("sendMessageToID", "5511@c.us", (chat, accept) => {
        accept("K");
        return new Promise(() => { });
    }, 2);
    await p.Outbox.enqueue("sendMessageToID", "5511@c.us", job(p, "L", log), 3);
    await sleep(30);
    const results = p.lines.filter((l) => l.name === "SendResult").map((l) => l.result);
    assert.strictEqual(results[0].ticket, 1);
    assert.strictEqual(results[0].kind, "pagina");
    assert.strictEqual(results[1].ticket, 2);
    assert.strictEqual(results[1].id, "K");
    assert.ok(results[1].unanswered && !results[1].error, JSON.stringify(results[1]));
    assert.deepStrictEqual(results[2], { function: "sendMessageToID", chat: "5511@c.us", id: "L", ticket: 3 });
});

test("a send with a bad chat ID is refused in its turn, after the sends before it", async () => {
    const p = page();
    const log = [];
    p.Outbox.enqueue("sendMessageToID", "5511@c.us", job(p, "E", log, { holdMs: 20, inChatMs: 0 }));
    await p.guardedSend("sendMessageToID", "abc", null, () => { log.push("bad ran"); });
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
    p.guardedSend("sendMessageToID", "5511@c.us", null, viaGuard(job(p, "F", log, { ackMs: 60 })), 7);
    p.guardedSend("sendMessageToID", "5511@c.us", null, viaGuard(job(p, "G", log, { ackMs: 5 })), "8");
    p.guardedSend("sendMessageToID", "abc", null, () => { log.push("bad ran"); }, 9);
    // Not a ticket: answered without one.
    await p.guardedSend("sendMessageToID", "5511@c.us", null, viaGuard(job(p, "H", log)), "7; alert(1)");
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

test("a send whose chat its opener refuses never runs, and says why in its turn", async () => {
    const p = page();
    const log = [];
    const onlyKnown = () => Promise.reject(Object.assign(new Error("novo contato retido"), { kind: "novo-contato" }));
    await p.guardedSend("sendMessageToID", "5511@c.us", null, () => { log.push("ran"); }, 4, onlyKnown);
    await sleep(10);
    assert.deepStrictEqual(log, []);
    assert.strictEqual(last(p).result.kind, "novo-contato");
    assert.strictEqual(last(p).result.ticket, 4);
});
