"use strict";
const test = require("node:test");
const assert = require("node:assert");
const { load, recorder, BASE } = require("./load.js");

// A collection as the page's models have them.
const collection = () => ({ get() {}, getModelsArray: () => [], on() {} });
const collections = () => ({ Chat: collection(), Msg: collection(), Contact: collection() });

// A page whose require knows the given modules, and throws for any other name as the
// client's loader does for a module not declared.
function adapterOn(modules) {
    const required = [];
    const require = (name) => {
        required.push(name);
        if (!(name in modules)) throw new Error("Requiring unknown module \"" + name + "\"");
        return modules[name];
    };
    const stubs = { Emit: recorder().Emit, window: { require }, WAPI: { WAIT_STEP_MS: 1 } };
    const { Adapter, MissingFeature } = load([...BASE, "40-adapter.js"], stubs, ["Adapter", "MissingFeature"]);
    return { Adapter, MissingFeature, required };
}

test("a piece is found under the client's own module name, in its default export", () => {
    const wanted = collections();
    const { Adapter } = adapterOn({ WAWebCollections: { default: wanted } });
    assert.strictEqual(Adapter.find("Collections"), wanted);
});

test("a module is reached by its name only: another module of the right shape is never taken", () => {
    // Several of the client's modules export a "Chat"; only the one named is the piece.
    const { Adapter, required } = adapterOn({ WAWebNewCollections: { default: collections() } });
    assert.strictEqual(Adapter.find("Collections"), null);
    assert.deepStrictEqual(required, ["WAWebCollections"]);
});

test("a module with the right name but the wrong shape is refused naming what it must offer", () => {
    const cases = [
        // The collections directly on the exports, not under default.
        { WAWebCollections: collections() },
        { WAWebCollections: { default: { Chat: collection() } } },
    ];
    for (const modules of cases) {
        const { Adapter, MissingFeature } = adapterOn(modules);
        assert.strictEqual(Adapter.find("Collections"), null);
        assert.throws(() => Adapter.need("Collections"), (e) =>
            e instanceof MissingFeature && /WAWebCollections \(default\.Chat, default\.Msg, default\.Contact\)/.test(e.message));
    }
});

test("a function export is bound to its module", () => {
    const module = { prefix: "ok:", isLoggedIn() { return this.prefix + "sim"; } };
    const { Adapter } = adapterOn({ WAWebUserPrefsIsLoggedIn: module });
    assert.strictEqual(Adapter.find("LoggedIn")(), "ok:sim");
});

test("a piece still missing at the deadline is named in the refusal", async () => {
    const { Adapter, MissingFeature } = adapterOn({});
    Adapter.deadline = Date.now() + 20;
    await assert.rejects(Adapter.when(["Collections"]), (e) =>
        e instanceof MissingFeature && /WAWebCollections/.test(e.message));
});

test("a piece that arrives before the deadline is waited for", async () => {
    const modules = {};
    const { Adapter } = adapterOn(modules);
    Adapter.deadline = Date.now() + 2000;
    const wanted = collections();
    setTimeout(() => { modules.WAWebCollections = { default: wanted }; }, 30);
    const [found] = await Adapter.when(["Collections"]);
    assert.strictEqual(found, wanted);
});
