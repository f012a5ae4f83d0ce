"use strict";
const test = require("node:test");
const assert = require("node:assert");
const { load, recorder, BASE } = require("./load.js");

const { Ids, BadArgument } = load(BASE, { Emit: recorder().Emit, window: {} }, ["Ids", "BadArgument"]);

test("a chat ID is kept whole, bare digits become a user ID", () => {
    const cases = [
        ["5511987654321@c.us", "5511987654321@c.us"],
        ["+55 (11) 98765-4321", "5511987654321@c.us"],
        ["551187654321@s.whatsapp.net", "551187654321@c.us"],
        ["55 11 98765-4321@C.US", "5511987654321@c.us"],
        ["120363025246125486@g.us", "120363025246125486@g.us"],
        ["  5511987654321  ", "5511987654321@c.us"],
    ];
    for (const [given, expected] of cases) assert.strictEqual(Ids.normalize(given), expected, given);
});

test("what is no chat ID is refused as a bad argument", () => {
    for (const bad of ["", "   ", "1234567", "@c.us", "abc", null, undefined, "x@c.us"])
        assert.throws(() => Ids.normalize(bad), (e) => e instanceof BadArgument, String(bad));
});

test("an ID object's text is its serialised form", () => {
    assert.strictEqual(Ids.text({ _serialized: "true_55@c.us_ABC" }), "true_55@c.us_ABC");
    assert.strictEqual(Ids.text({ user: "5511", server: "c.us" }), "5511@c.us");
    assert.strictEqual(Ids.text("5511@c.us"), "5511@c.us");
    assert.strictEqual(Ids.text(null), "");
    assert.strictEqual(Ids.isGroup("1@g.us"), true);
    assert.strictEqual(Ids.isGroup("1@c.us"), false);
    assert.strictEqual(Ids.user("5511@c.us"), "5511");
});
