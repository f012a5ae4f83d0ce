// Module loader of the stand-in, shaped like the real page's: modules are declared with
// __d(name, deps, factory, flags); a factory takes seven parameters (global, require,
// importDefault, importNamespace, module, exports, esExports). A module whose flags carry the
// ES-module bit (32, as the client's 98) puts its exports on esExports, and require answers
// that object (so "default" is a member of it); the others (the client's 66) on exports.
// Factories run on the first require; a module whose dependencies have not arrived yet cannot
// be required ('Requiring unknown module "X"'). require("__debug").modulesMap lists what is
// declared, with exports that stay empty until the module is first required. __debug itself
// is declared by the application once its first bundle arrives.
(function () {
  "use strict";
  var ES_MODULE = 32;
  var entries = Object.create(null);

  function unknown(name) {
    return new Error('Requiring unknown module "' + name + '"');
  }

  function require(name) {
    var e = entries[name];
    if (!e) throw unknown(name);
    if (e.done) return e.exports;
    // Dependencies first: a missing one fails this require and leaves the module unrun.
    e.deps.forEach(function (d) { require(d); });
    var module = { exports: {} };
    var esExports = {};
    e.factory.call(null, window, require,
      function importDefault(n) {
        var m = require(n);
        return m && Object.prototype.hasOwnProperty.call(m, "default") ? m.default : m;
      },
      function importNamespace(n) { return require(n); },
      module, module.exports, esExports);
    e.exports = e.flags & ES_MODULE ? esExports : module.exports;
    e.done = true;
    return e.exports;
  }

  function define(name, deps, factory, flags) {
    if (entries[name]) return;
    entries[name] = { name: name, deps: deps || [], factory: factory, flags: flags || 0,
                      exports: {}, done: false };
  }

  // Only the application declares __debug, when its first bundle arrives.
  window.__standinDebugModule = function () {
    var modulesMap = new Proxy(Object.create(null), {
      ownKeys: function () { return Object.keys(entries); },
      getOwnPropertyDescriptor: function (t, key) {
        if (!entries[key]) return undefined;
        return { enumerable: true, configurable: true, value: this.get(t, key) };
      },
      has: function (t, key) { return key in entries; },
      get: function (t, key) {
        var e = entries[key];
        if (!e) return undefined;
        return {
          factory: e.factory,
          get defaultExport() { return e.done ? e.exports.default : undefined; },
          get exports() { return e.exports; }
        };
      }
    });
    define("__debug", [], function () {}, 0);
    entries.__debug.exports = { modulesMap: modulesMap };
    entries.__debug.done = true;
  };
  window.__d = define;
  window.require = require;
})();
