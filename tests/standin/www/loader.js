// Module loader of the stand-in, shaped like the real page's: modules are declared with
// __d(name, deps, factory, flags); a factory takes seven parameters
// (global, require, importDefault, importNamespace, module, exports, dependencyMap) and puts
// its exports on module.exports. Factories run on the first require; a module whose
// dependencies have not arrived yet cannot be required. require("__debug").modulesMap lists
// what is declared, with exports that stay empty until the module is first required.
// __debug itself is declared by the application once its first bundle arrives.
(function () {
  "use strict";
  var entries = Object.create(null);

  function unknown(name) {
    return new Error('Requiring unknown module "' + name + '"');
  }

  function require(name) {
    var e = entries[name];
    if (!e) throw unknown(name);
    if (e.done) return e.module.exports;
    // Dependencies first: a missing one fails this require and leaves the module unrun.
    var deps = e.deps.map(function (d) { return require(d); });
    var module = { exports: e.exports };
    e.factory.call(null, window, require,
      function importDefault(n) { var m = require(n); return m && m.__esModule ? m.default : m; },
      function importNamespace(n) { return require(n); },
      module, module.exports, deps);
    e.module = module;
    e.exports = module.exports;
    e.done = true;
    return module.exports;
  }

  function define(name, deps, factory, flags) {
    if (entries[name]) return;
    entries[name] = { name: name, deps: deps || [], factory: factory, flags: flags || 0,
                      exports: {}, done: false, module: null };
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
    define("__debug", [], function (g, r, d, n, module) { module.exports = { modulesMap: modulesMap }; });
  };
  window.__d = define;
  window.require = require;
})();
