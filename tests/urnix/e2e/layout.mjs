// The phone page's geometry in a real headless Chromium at the widths operators' phones have:
// the sign-in and voting screens span the screen, the last panel reaches its bottom, fields
// keep the layout's heights, labels stay above their fields, one font, nothing scrolls
// sideways, and the registration field stays in sight above a keyboard. A picture of each.
import { chromium } from 'playwright-core';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';

const [base, out, , code] = process.argv.slice(2);
const SIZES = [[320, 568], [360, 740], [390, 844], [412, 915]];
const FONT = /^Arial, Helvetica, sans-serif$/;

let failures = 0;
async function check(name, fn) {
  try { await fn(); console.log('ok   ' + name); }
  catch (e) { failures++; console.log('FAIL ' + name + '\n     ' + (e && e.message)); }
}

async function waitForServer() {
  for (let i = 0; i < 100; i++) {
    try { if ((await fetch(base + '/ui/ping')).status === 204) return; } catch {}
    await sleep(100);
  }
  throw new Error('urnix did not start');
}

// Boxes of the named elements, the viewport and the page's scroll size.
function measure(page, ids) {
  return page.evaluate((ids) => {
    const box = (el) => { const r = el.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; };
    const out = { vw: window.innerWidth, vh: window.innerHeight,
                  sw: document.documentElement.scrollWidth, boxes: {}, fonts: {} };
    for (const id of ids) {
      const el = document.getElementById(id);
      if (!el) continue;
      out.boxes[id] = box(el);
      out.fonts[id] = getComputedStyle(el).fontFamily;
      if (el.classList.contains('urnix-label')) {
        // The text itself, which is what may touch a field below it.
        const range = document.createRange();
        range.selectNodeContents(el);
        const r = range.getBoundingClientRect();
        out.boxes[id].textBottom = r.height ? r.bottom : r.top;
      }
    }
    return out;
  }, ids);
}

const near = (a, b, what) => assert.ok(Math.abs(a - b) <= 1, `${what}: ${a} where ${b} was wanted`);

function spansAndFills(m, top, client, w, h) {
  assert.equal(m.vw, w);
  assert.ok(m.sw <= m.vw, `the page scrolls sideways: ${m.sw} > ${m.vw}`);
  for (const id of top) {
    near(m.boxes[id].x, 0, id + ' left');
    near(m.boxes[id].w, w, id + ' width');
  }
  const last = m.boxes[client];
  near(last.w, w, client + ' width');
  near(last.y + last.h, h, client + ' bottom');
}

function labelsAbove(m, pairs) {
  for (const [label, field] of pairs) {
    const l = m.boxes[label], f = m.boxes[field];
    assert.ok(l.textBottom <= f.y + 0.5, `${label}'s text ends at ${l.textBottom}, ${field} starts at ${f.y}`);
    assert.ok(l.y + l.h <= f.y + 0.5, `${label} (to ${l.y + l.h}) overlaps ${field} (from ${f.y})`);
  }
}

function oneFont(fonts) {
  for (const [id, font] of Object.entries(fonts)) assert.match(font, FONT, id + ' is set in ' + font);
}

// A keyboard takes about two fifths of the screen: the field and its button stay above it.
async function keyboardLeaves(page, w, h, ids) {
  await page.focus('#' + ids[0]);
  const shown = Math.round(h * 0.6);
  await page.setViewportSize({ width: w, height: shown });
  await page.evaluate((id) => document.getElementById(id).scrollIntoView({ block: 'nearest' }), ids[0]);
  const m = await measure(page, ids);
  for (const id of ids) {
    const b = m.boxes[id];
    assert.ok(b.y >= 0 && b.y + b.h <= shown, `${id} at ${b.y}..${b.y + b.h} is under a keyboard that leaves ${shown} px`);
  }
  await page.setViewportSize({ width: w, height: h });
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
}

await waitForServer();
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
try {
  const context = await browser.newContext({
    userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Mobile Safari/537.36',
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true,
  });
  const page = await context.newPage();
  await page.goto(base + '/');
  await page.waitForSelector('body[data-form="TAcessoForm"]');

  const signIn = ['UnimURLFrame1', 'pnlAcesso', 'lblOperador', 'edtOperador', 'lblSenha', 'edtSenha', 'btnEntrar'];
  for (const [w, h] of SIZES) {
    await check(`sign-in screen at ${w} x ${h}`, async () => {
      await page.setViewportSize({ width: w, height: h });
      const m = await measure(page, signIn);
      spansAndFills(m, ['UnimURLFrame1'], 'pnlAcesso', w, h);
      near(m.boxes.edtOperador.h, 36, 'edtOperador height');
      near(m.boxes.edtSenha.h, 36, 'edtSenha height');
      labelsAbove(m, [['lblOperador', 'edtOperador'], ['lblSenha', 'edtSenha']]);
      oneFont({ lblOperador: m.fonts.lblOperador, edtOperador: m.fonts.edtOperador, btnEntrar: m.fonts.btnEntrar });
      await page.screenshot({ path: `${out}/layout-acesso-${w}.png` });
      await keyboardLeaves(page, w, h, ['edtOperador']);
    });
  }

  await check('the sign-in refusal is set in the page font', async () => {
    await page.setViewportSize({ width: 390, height: 844 });
    await page.fill('#edtOperador', 'mesa1');
    await page.fill('#edtSenha', 'nao-e-esta');
    await page.click('#btnEntrar');
    const popup = page.locator('.swal2-popup');
    await popup.waitFor({ state: 'visible', timeout: 10000 });
    assert.equal(await page.locator('.swal2-title').textContent(), 'Operador ou senha inválidos');
    for (const sel of ['.swal2-popup', '.swal2-title', '.swal2-html-container', '.swal2-confirm'])
      assert.match(await page.$eval(sel, (el) => getComputedStyle(el).fontFamily), FONT, sel);
    await sleep(600); // the alert's animation ends
    await page.screenshot({ path: `${out}/layout-acesso-alerta-390.png` });
    await page.locator('.swal2-confirm').click();
    await popup.waitFor({ state: 'hidden', timeout: 10000 });
  });

  await page.fill('#edtOperador', 'mesa1');
  await page.fill('#edtSenha', code);
  await page.click('#btnEntrar');
  await page.waitForSelector('body[data-form="TMainmForm"]', { timeout: 15000 });
  await page.fill('#edtMatricula', '1002');
  await page.click('#btnPesquisar');
  for (let i = 0; i < 100 && !(await page.inputValue('#edtNome')); i++) await sleep(50);

  const voting = ['UnimURLFrame1', 'pnlAssociado', 'UnimPanel3', 'UnimPanel1', 'lblMatricula', 'edtMatricula',
                  'btnPesquisar', 'lblNome', 'edtNome', 'lblDataCad', 'edtDataCad', 'lblCpf', 'edtCpf',
                  'lblEmpresa_Razao', 'edtEmpresa', 'edtVotar', 'lblQtd', 'lblVotantes'];
  for (const [w, h] of SIZES) {
    await check(`voting screen at ${w} x ${h}`, async () => {
      await page.setViewportSize({ width: w, height: h });
      const m = await measure(page, voting);
      spansAndFills(m, ['UnimURLFrame1', 'pnlAssociado', 'UnimPanel3'], 'UnimPanel1', w, h);
      // The controls keep their places and sizes from the left, as on a 320-px phone.
      near(m.boxes.edtMatricula.x, 14, 'edtMatricula left');
      near(m.boxes.edtMatricula.w, 208, 'edtMatricula width');
      near(m.boxes.edtVotar.w, 248, 'edtVotar width');
      for (const id of ['edtMatricula', 'edtNome', 'edtDataCad', 'edtCpf', 'edtEmpresa'])
        near(m.boxes[id].h, 36, id + ' height');
      near(m.boxes.edtNome.w, 300, 'edtNome width');
      labelsAbove(m, [['lblMatricula', 'edtMatricula'], ['lblNome', 'edtNome'], ['lblDataCad', 'edtDataCad'],
                      ['lblCpf', 'edtCpf'], ['lblEmpresa_Razao', 'edtEmpresa']]);
      oneFont({ lblNome: m.fonts.lblNome, edtNome: m.fonts.edtNome, edtMatricula: m.fonts.edtMatricula,
                lblQtd: m.fonts.lblQtd, edtVotar: m.fonts.edtVotar });
      await page.screenshot({ path: `${out}/layout-votacao-${w}.png` });
      await keyboardLeaves(page, w, h, ['edtMatricula', 'btnPesquisar']);
    });
  }

  await check('the banner is centred on the screen', async () => {
    await page.setViewportSize({ width: 390, height: 844 });
    const frame = page.frameLocator('#UnimURLFrame1');
    const r = await frame.locator('h1').first().evaluate((el) => {
      const b = el.getBoundingClientRect();
      const t = document.createRange(); t.selectNodeContents(el);
      const tb = t.getBoundingClientRect();
      return { w: b.width, mid: (tb.left + tb.right) / 2 };
    });
    near(r.mid, 195, 'the heading\'s middle');
  });

  await check('the vote alert is set in the page font', async () => {
    await page.click('#edtVotar');
    const popup = page.locator('.swal2-popup');
    await popup.waitFor({ state: 'visible', timeout: 10000 });
    assert.equal(await page.locator('.swal2-title').textContent(), 'Sucesso');
    for (const sel of ['.swal2-popup', '.swal2-title', '.swal2-html-container', '.swal2-confirm'])
      assert.match(await page.$eval(sel, (el) => getComputedStyle(el).fontFamily), FONT, sel);
    await sleep(600);
    await page.screenshot({ path: `${out}/layout-alerta-390.png` });
    await page.locator('.swal2-confirm').click();
  });
} finally {
  await browser.close();
}
if (failures) { console.log(failures + ' check(s) failed'); process.exit(1); }
console.log('all layout checks passed');
