// Loads page-script modules (pieces of the script's one closure, engine/page/src) into a
// function of their own, with stubs for what they use of the modules not loaded, so a module
// runs under Node without a browser.
"use strict";
const fs = require("node:fs");
const path = require("node:path");

const SRC = path.join(__dirname, "..", "src");
// The modules every other one builds on: replies and errors, text and JSON, chat IDs.
const BASE = ["10-replies.js", "20-text.js", "30-ids.js"];

function load(files, stubs, names) {
    const code = files.map((f) => fs.readFileSync(path.join(SRC, f), "utf8")).join("\n");
    const keys = Object.keys(stubs);
    const body = '"use strict";\n' + code + "\nreturn { " + names.join(", ") + " };";
    return new Function(...keys, body)(...keys.map((k) => stubs[k]));
}

// The console lines the modules wrote, as {name, result} with result parsed.
function recorder() {
    const lines = [];
    const Emit = (name, jsonText) => lines.push({ name, result: jsonText ? JSON.parse(jsonText) : "" });
    return { lines, Emit };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

module.exports = { load, recorder, sleep, BASE };
