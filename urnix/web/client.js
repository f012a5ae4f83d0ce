// Urnix page: builds the form the server defines, applies each control's client events,
// posts the controls' events to the server and shows what comes back.
(function () {
  'use strict';
  const config = JSON.parse(document.getElementById('urnix-config').textContent);
  const root = document.getElementById('urnix-root');
  const elements = {};   // control name -> element
  const defs = {};       // control name -> definition
  let queue = Promise.resolve();
  // Every event carries the next number: the server applies a number once, so an event sent
  // again after a lost answer is neither lost nor applied twice.
  let seq = 0;

  // While the server cannot be reached the page says so and keeps trying.
  const offline = document.createElement('div');
  offline.id = 'urnix-offline';
  const offlineText = document.createElement('div');
  offlineText.textContent = config.connectionError;
  const retryText = document.createElement('div');
  retryText.textContent = config.retrying;
  offline.append(offlineText, retryText);
  document.body.appendChild(offline);

  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  async function call(method, url, body) {
    for (;;) {
      let res;
      try {
        res = await fetch(url, {
          method,
          credentials: 'same-origin',
          headers: body ? { 'Content-Type': 'application/json' } : {},
          body: body ? JSON.stringify(body) : undefined,
        });
      } catch (e) {
        offline.style.display = 'flex';
        await sleep(2000);
        continue;
      }
      offline.style.display = 'none';
      if (res.status === 410) { // the session is gone: start a new one
        location.reload();
        return new Promise(() => {});
      }
      if (!res.ok) throw new Error('HTTP ' + res.status);
      return res.json();
    }
  }

  function parseEvent(line) {
    const at = line.indexOf('=');
    return at < 0 ? null : { name: line.slice(0, at), body: line.slice(at + 1) };
  }

  function compile(body) {
    // eslint-disable-next-line no-new-func
    return new Function('return (' + body + ');')();
  }

  function runBeforeInit(def) {
    const cfg = { style: '' };
    for (const line of def.uniEvents) {
      const ev = parseEvent(line);
      if (ev && ev.name === 'beforeInit') compile(ev.body)(null, cfg);
    }
    return cfg;
  }

  function runDrawn(def, el) {
    const sender = {
      addCls(cls) { String(cls).split(/\s+/).filter(Boolean).forEach((c) => el.classList.add(c)); },
      el,
    };
    for (const line of def.extEvents) {
      const ev = parseEvent(line);
      if (ev && (ev.name === 'painted' || ev.name === 'afterrender')) compile(ev.body)(sender, {});
    }
  }

  function valuesOfFields() {
    const values = {};
    for (const [name, def] of Object.entries(defs)) {
      if (def.kind === 'edit' && !def.readOnly) values[name] = elements[name].value;
    }
    return values;
  }

  function post(control, event) {
    const values = valuesOfFields();
    const body = { control, event, values, seq: ++seq };
    queue = queue.then(async () => {
      const res = await call('POST', '/ui/event', body);
      await apply(res.state);
    }).catch((e) => console.error(e));
    return queue;
  }

  function build(def) {
    let el;
    // The kinds come from the server's table of control classes.
    switch (def.kind) {
      case 'frame':
        el = document.createElement('iframe');
        el.className = 'urnix-frame';
        el.setAttribute('sandbox', '');
        el.srcdoc = def.html;
        break;
      case 'edit':
        el = document.createElement('input');
        el.type = 'text';
        el.className = 'urnix-edit';
        el.autocomplete = 'off';
        break;
      case 'dataedit':
        el = document.createElement('input');
        el.type = 'text';
        el.readOnly = true;
        el.tabIndex = -1;
        el.className = 'urnix-dbedit';
        break;
      case 'button':
        el = document.createElement('button');
        el.type = 'button';
        el.className = 'urnix-button';
        break;
      case 'label':
        el = document.createElement('div');
        el.className = 'urnix-label';
        break;
      default:
        el = document.createElement('div');
        el.className = def.kind === 'panel' ? 'urnix-panel' : 'urnix-other';
    }
    el.classList.add('urnix-control');
    el.id = def.name;
    el.dataset.cls = def.cls;
    const cfg = runBeforeInit(def);
    const s = el.style;
    s.left = def.left + 'px';
    s.top = def.top + 'px';
    s.width = def.width + 'px';
    s.height = def.height + 'px';
    if (def.color) s.backgroundColor = def.color;
    if (def.kind === 'panel' && def.border) el.classList.add('urnix-border');
    if (def.align === 'client') s.height = 'calc(100% - ' + def.top + 'px)';
    if (cfg.style) s.cssText += ';' + cfg.style;
    for (const ev of def.serverEvents) {
      if (ev === 'click') el.addEventListener('click', () => post(def.name, 'click'));
      if (ev === 'change') el.addEventListener('input', () => post(def.name, 'change'));
      if (ev === 'changevalue') el.addEventListener('change', () => post(def.name, 'changevalue'));
    }
    return el;
  }

  function setCaption(def, el, caption) {
    if (def.htmlCaption) {
      // Captions made by the server's styling routines: icon markup and the caption text.
      if (el.dataset.caption !== caption) { el.innerHTML = caption; el.dataset.caption = caption; }
    } else {
      el.textContent = caption;
    }
  }

  async function apply(state) {
    for (const [name, st] of Object.entries(state.controls)) {
      const def = defs[name];
      const el = elements[name];
      if (!def || !el) continue;
      if (def.kind === 'dataedit') el.value = st.value || ''; // plain text, never markup
      // Editable fields belong to the operator: an answer to an older event must not undo typing.
      else if (def.kind === 'label' || def.kind === 'button') setCaption(def, el, st.caption);
    }
    for (const a of state.alerts) {
      await Swal.fire({
        icon: a.icon, title: a.title, text: a.text,
        timer: a.timer > 0 ? a.timer : undefined,
        confirmButtonText: a.confirmButtonText,
        showCancelButton: a.showCancelButton,
        cancelButtonText: a.cancelButtonText,
        width: 500, padding: 20, background: '#fff',
        allowOutsideClick: false, allowEscapeKey: true, allowEnterKey: true,
        confirmButtonColor: '#3085d6', cancelButtonColor: '#aaa',
      });
    }
  }

  async function start() {
    const res = await call('GET', '/ui/form');
    const form = res.form;
    const page = document.createElement('div');
    page.className = 'urnix-form';
    page.id = form.className;
    page.style.width = form.width + 'px';
    page.style.height = form.height + 'px';
    if (form.color) page.style.backgroundColor = form.color;
    if (form.font) page.style.fontFamily = form.font;
    root.appendChild(page);
    for (const def of form.controls) {
      defs[def.name] = def;
      const el = build(def);
      elements[def.name] = el;
      (def.parent ? elements[def.parent] : page).appendChild(el);
    }
    for (const def of form.controls) runDrawn(def, elements[def.name]);
    document.body.dataset.ready = '1';
    queue = queue.then(() => apply(res.state));
  }

  // The server ends the session when the page goes away.
  window.addEventListener('pagehide', () => navigator.sendBeacon('/ui/close'));
  start().catch((e) => console.error(e));
})();
