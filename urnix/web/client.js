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

  // The client events are read, never run: the page's policy allows no code from text. The
  // styling routines write two forms, an inline style before the control is built and CSS
  // classes once it is drawn; anything else is reported and left out.
  const STYLE_EVENT = /^function beforeInit\(sender, config\)\s*\{\s*config\.style = "([^"]*)";\s*\}$/;
  const CLASS_EVENT = /^function (?:painted|afterrender)\(sender, eOpts\)\s*\{\s*sender\.addCls\("([^"]*)"\)\s*\}$/;

  function runBeforeInit(def) {
    const cfg = { style: '' };
    for (const line of def.uniEvents) {
      const ev = parseEvent(line);
      if (!ev || ev.name !== 'beforeInit') continue;
      const m = STYLE_EVENT.exec(ev.body);
      if (m) cfg.style = m[1];
      else console.warn('client event not understood', def.name, ev.name);
    }
    return cfg;
  }

  function runDrawn(def, el) {
    for (const line of def.extEvents) {
      const ev = parseEvent(line);
      if (!ev || (ev.name !== 'painted' && ev.name !== 'afterrender')) continue;
      const m = CLASS_EVENT.exec(ev.body);
      if (m) m[1].split(/\s+/).filter(Boolean).forEach((c) => el.classList.add(c));
      else console.warn('client event not understood', def.name, ev.name);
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
      // The server replaced the screen (the operator signed in): build the new one, then
      // show what this event said.
      const fresh = res.reload ? await start() : null;
      await apply(res.state);
      if (fresh) await apply(fresh);
    }).catch((e) => console.error(e));
    return queue;
  }

  // Where the layout puts a control. Aligned controls span their parent's width (a mobile form
  // stretches to the phone's screen), and the one aligned to the client area fills the height
  // left below it; the others keep their own place and size. A field's box is always the
  // layout's: a styling routine's height sets the size of a label's text, never of a field.
  function placeControl(def, s) {
    const field = def.kind === 'edit' || def.kind === 'dataedit';
    s.left = def.left + 'px';
    s.top = def.top + 'px';
    s.width = def.width + 'px';
    if (field || !s.height) s.height = def.height + 'px';
    if (def.align === 'top' || def.align === 'client') {
      s.left = '0px';
      s.width = '100%';
    }
    if (def.align === 'client') s.height = 'calc(100% - ' + def.top + 'px)';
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
        el.type = def.password ? 'password' : 'text';
        el.className = 'urnix-edit';
        el.autocomplete = def.password ? 'current-password' : 'off';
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
    if (cfg.style) s.cssText = cfg.style;
    placeControl(def, s);
    if (def.color) s.backgroundColor = def.color;
    if (def.kind === 'panel' && def.border) el.classList.add('urnix-border');
    for (const ev of def.serverEvents) {
      if (ev === 'click') el.addEventListener('click', () => post(def.name, 'click'));
      if (ev === 'change') el.addEventListener('input', () => post(def.name, 'change'));
      if (ev === 'changevalue') el.addEventListener('change', () => post(def.name, 'changevalue'));
      if (ev === 'enter') {
        el.addEventListener('keydown', (e) => {
          if (e.key === 'Enter') { e.preventDefault(); post(def.name, 'enter'); }
        });
      }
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
    // A file the server offers (the report): downloaded, the page stays.
    if (state.open) {
      const a = document.createElement('a');
      a.href = state.open;
      a.download = '';
      document.body.appendChild(a);
      a.click();
      a.remove();
    }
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
    root.replaceChildren();
    for (const k of Object.keys(defs)) { delete defs[k]; delete elements[k]; }
    const page = document.createElement('div');
    page.className = 'urnix-form';
    page.id = form.className;
    if (form.mobile) {
      // A mobile form is drawn at its design size and stretched to the phone's screen.
      page.classList.add('urnix-mobile');
      page.style.minWidth = form.width + 'px';
      page.style.minHeight = form.height + 'px';
    } else {
      page.style.width = form.width + 'px';
      page.style.height = form.height + 'px';
    }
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
    document.body.dataset.form = form.className;
    return res.state;
  }

  // The open page tells the server it is still there; a silent page's session ends.
  const keepAliveMs = Math.max(1, Number(config.keepAlive) || 100) * 1000;
  setInterval(() => {
    fetch('/ui/keepalive', { method: 'POST', credentials: 'same-origin' })
      .then((res) => { if (res.status === 410) location.reload(); })
      .catch(() => {});
  }, keepAliveMs);

  // The server ends the session when the page goes away.
  window.addEventListener('pagehide', () => navigator.sendBeacon('/ui/close'));
  queue = start().then((state) => apply(state)).catch((e) => console.error(e));
})();
