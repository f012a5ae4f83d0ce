"use strict";
const test = require("node:test");
const assert = require("node:assert");
const { load, recorder, BASE } = require("./load.js");

const { Files, BadArgument } = load([...BASE, "31-files.js"], { Emit: recorder().Emit, window: {} },
    ["Files", "BadArgument"]);

test("a data address gives its type and its base64, line breaks tolerated", () => {
    const parsed = Files.parseDataAddress("data:Application/PDF;base64,JVBE\r\nRi0x\n");
    assert.deepStrictEqual({ ...parsed }, { mimetype: "application/pdf", base64: "JVBERi0x" });
    assert.deepStrictEqual(Array.from(Files.bytesOf(parsed.base64)), Array.from(Buffer.from("%PDF-1")));
});

test("what is no base64 data address is refused before any byte is read", () => {
    for (const bad of ["JVBERi0x", "data:text/plain,hello", "data:text/plain;base64,a*b", ""])
        assert.throws(() => Files.parseDataAddress(bad), (e) => e instanceof BadArgument, bad);
});

test("the media type comes from the name, then from the address, then a safe default", () => {
    const cases = [
        ["nota.PDF", "", "application/pdf"],
        ["foto.jpeg", "application/octet-stream", "image/jpeg"],
        ["sem-extensao", "image/png", "image/png"],
        ["dados.xyz", "", "application/octet-stream"],
        ["dados.xyz", "image/", "application/octet-stream"],
    ];
    for (const [name, from, expected] of cases) assert.strictEqual(Files.mimeFor(name, from), expected, name);
    assert.strictEqual(Files.isImage("image/png"), true);
    assert.strictEqual(Files.isImage("application/pdf"), false);
});
