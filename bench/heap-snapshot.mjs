// Heap snapshots of the WhatsApp Web page through Chromium's remote debugging, and their
// comparison.
//
//   node --experimental-websocket bench/heap-snapshot.mjs take <port> <out.heapsnapshot> [url-part]
//   node bench/heap-snapshot.mjs diff <before.heapsnapshot> <after.heapsnapshot> [rows=25]
//
// "take" collects garbage first, so what the file holds is what the page keeps alive. "diff"
// sums each snapshot by constructor (objects) or node type (strings, code, arrays) and prints
// what grew most, in count and in bytes.
import fs from "node:fs";

async function take(port, out, urlPart) {
  const list = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
  const target = list.find((t) => t.type === "page" && (!urlPart || t.url.includes(urlPart)));
  if (!target) throw new Error(`no page target${urlPart ? ` with "${urlPart}"` : ""} on port ${port}`);
  const ws = new WebSocket(target.webSocketDebuggerUrl);
  await new Promise((ok, fail) => { ws.onopen = ok; ws.onerror = () => fail(new Error("no websocket")); });
  let next = 0;
  const waiting = new Map();
  const file = fs.openSync(out, "w");
  ws.onmessage = (m) => {
    const msg = JSON.parse(m.data);
    if (msg.method === "HeapProfiler.addHeapSnapshotChunk") fs.writeSync(file, msg.params.chunk);
    else if (msg.id !== undefined && waiting.has(msg.id)) {
      const { ok, fail } = waiting.get(msg.id);
      waiting.delete(msg.id);
      msg.error ? fail(new Error(msg.error.message)) : ok(msg.result);
    }
  };
  const call = (method, params = {}) => new Promise((ok, fail) => {
    const id = ++next;
    waiting.set(id, { ok, fail });
    ws.send(JSON.stringify({ id, method, params }));
  });
  await call("HeapProfiler.enable");
  await call("HeapProfiler.collectGarbage");
  const usage = await call("Runtime.getHeapUsage");
  await call("HeapProfiler.takeHeapSnapshot", { reportProgress: false });
  fs.closeSync(file);
  ws.close();
  console.log(`js heap in use ${(usage.usedSize / 1048576).toFixed(1)} MB of ${(usage.totalSize / 1048576).toFixed(1)} MB`);
}

function summarize(path) {
  const snap = JSON.parse(fs.readFileSync(path, "utf8"));
  const meta = snap.snapshot.meta;
  const fields = meta.node_fields;
  const types = meta.node_types[0];
  const width = fields.length;
  const iType = fields.indexOf("type"), iName = fields.indexOf("name"), iSize = fields.indexOf("self_size");
  const sums = new Map();
  let total = 0;
  for (let i = 0; i < snap.nodes.length; i += width) {
    const type = types[snap.nodes[i + iType]];
    const key = type === "object" || type === "closure" ? `${type} ${snap.strings[snap.nodes[i + iName]]}` : type;
    const size = snap.nodes[i + iSize];
    const s = sums.get(key) || { count: 0, bytes: 0 };
    s.count += 1;
    s.bytes += size;
    total += size;
    sums.set(key, s);
  }
  return { sums, total };
}

function diff(before, after, rows) {
  const a = summarize(before), b = summarize(after);
  const keys = new Set([...a.sums.keys(), ...b.sums.keys()]);
  const out = [];
  for (const k of keys) {
    const x = a.sums.get(k) || { count: 0, bytes: 0 }, y = b.sums.get(k) || { count: 0, bytes: 0 };
    out.push({ k, dc: y.count - x.count, db: y.bytes - x.bytes, count: y.count });
  }
  out.sort((p, q) => q.db - p.db);
  console.log(`snapshot total ${(a.total / 1048576).toFixed(2)} MB -> ${(b.total / 1048576).toFixed(2)} MB`);
  console.log("growth by kind (bytes, count, count after):");
  for (const r of out.slice(0, rows))
    console.log(`  ${String(r.db).padStart(10)}  ${String(r.dc).padStart(7)}  ${String(r.count).padStart(7)}  ${r.k.slice(0, 80)}`);
}

const [cmd, ...args] = process.argv.slice(2);
try {
  if (cmd === "take") await take(args[0], args[1], args[2]);
  else if (cmd === "diff") diff(args[0], args[1], Number(args[2] || 25));
  else throw new Error("usage: take <port> <out> [url-part] | diff <before> <after> [rows]");
} catch (e) {
  console.error(`heap-snapshot: ${e.message}`);
  process.exit(1);
}
