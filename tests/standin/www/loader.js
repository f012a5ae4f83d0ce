// Module loader of the stand-in: modules are defined by name with __d and instantiated on
// their first require, the way the real application loads its code. require("__debug")
// exposes the map of defined modules.
(function () {
  "use strict";
  var definitions = Object.create(null);
  var instances = Object.create(null);

  function instantiate(name) {
    var def = definitions[name];
    if (!def) throw new Error('Requiring unknown module "' + name + '"');
    var module = { exports: {} };
    instances[name] = module;
    var deps = def.deps.map(function (d) { return require(d); });
    var out = def.factory.apply(null, [module.exports, module].concat(deps));
    if (out !== undefined) module.exports = out;
    return module;
  }

  function require(name) {
    var m = instances[name] || instantiate(name);
    return m.exports;
  }

  function define(name, deps, factory) {
    if (definitions[name]) return;
    definitions[name] = { deps: deps || [], factory: factory };
  }

  var modulesMap = new Proxy(Object.create(null), {
    ownKeys: function () { return Object.keys(definitions); },
    getOwnPropertyDescriptor: function (t, key) {
      if (!definitions[key]) return undefined;
      return { enumerable: true, configurable: true, value: this.get(t, key) };
    },
    has: function (t, key) { return key in definitions; },
    get: function (t, key) {
      if (!definitions[key]) return undefined;
      return {
        id: key,
        get exports() { return require(key); },
        get defined() { return true; }
      };
    }
  });

  define("__debug", [], function () { return { modulesMap: modulesMap }; });
  window.__d = define;
  window.require = require;
})();
