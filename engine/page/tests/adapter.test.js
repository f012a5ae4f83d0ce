"use strict";
const test = require("node:test");
const assert = require("node:assert");
const { load, recorder, BASE } = require("./load.js");

// A collection as the page's models have them.
const collection = () => ({ get() {}, getModelsArray: () => [], on() {} });
const collections = () => ({ Chat: collection(), Msg: collection(), Contact: collection() });

// A page whose require knows the given modules; __debug lists them, loaded or not.
function adapterOn(modules, loaded = Object.keys(modules)) {
    const required = [];
    const require = (name) => {
        required.push(name);
        if (name === "__debug") {
            const modulesMap = {};
            for (const n of Object.keys(modules))
                modulesMap[n] = { exports: loaded.includes(n) ? modules[n] : {} };
            return { modulesMap };
        }
        if (!(name in modules)) throw new Error("module " + name + " is not defined");
        return modules[name];
    };
    const stubs = { Emit: recorder().Emit, window: { require }, WAPI: { WAIT_STEP_MS: 1 } };
    const { Adapter, MissingFeature } = load([...BASE, "40-adapter.js"], stubs, ["Adapter", "MissingFeature"]);
    return { Adapter, MissingFeature, required };
}

test("a piece is found under the module name public sources give", () => {
    const wanted = collections();
    const { Adapter } = adapterOn({ WAWebCollections: wanted });
    assert.strictEqual(Adapter.find("Collections"), wanted);
    assert.strictEqual(Adapter.moduleOf("Collections"), "WAWebCollections");
});

test("under another name it is found by what it can do, loaded modules first", () => {
    const wanted = collections();
    const { Adapter } = adapterOn({ WAWebScreenChat: { Chat: { render() {} } }, WAWebNewCollections: { default: wanted } });
    assert.strictEqual(Adapter.find("Collections"), wanted);
    assert.strictEqual(Adapter.moduleOf("Collections"), "WAWebNewCollections");
    // A module not loaded yet is required by name during the search.
    const late = adapterOn({ WAWebLateCollections: wanted }, []);
    assert.strictEqual(late.Adapter.find("Collections"), wanted);
    assert.ok(late.required.includes("WAWebLateCollections"));
});

test("a module with the right name but the wrong shape is not taken", () => {
    const { Adapter, MissingFeature } = adapterOn({ WAWebCollections: { Chat: collection() } });
    assert.strictEqual(Adapter.find("Collections"), null);
    assert.throws(() => Adapter.need("Collections"), (e) =>
        e instanceof MissingFeature && /WAWebCollections \(Chat, Msg, Contact\)/.test(e.message));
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
    setTimeout(() => { modules.WAWebCollections = wanted; }, 30);
    const [found] = await Adapter.when(["Collections"]);
    assert.strictEqual(found, wanted);
});
