// The voting page in a real headless Chromium with a phone's user agent, and the desktop page.
import { chromium } from 'playwright-core';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';

const [base, out, serverPid, code] = process.argv.slice(2);
const phone = {
  userAgent: 'Mozilla/5.0 (iPhone; CPU iPhone OS 16_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.0 Mobile/15E148 Safari/604.1',
  viewport: { width: 390, height: 844 },
  deviceScaleFactor: 2,
  isMobile: true,
  hasTouch: true,
};

async function waitForServer() {
  for (let i = 0; i < 100; i++) {
    try { if ((await fetch(base + '/ui/ping')).status === 204) return; } catch {}
    await sleep(100);
  }
  throw new Error('urnix did not start');
}

let failures = 0;
let current = null; // the page under test, for a picture of a failure
async function check(name, fn) {
  try { await fn(); console.log('ok   ' + name); }
  catch (e) {
    failures++;
    console.log('FAIL ' + name + '\n     ' + (e && e.message));
    if (current) {
      const alert = await current.locator('.swal2-popup').textContent().catch(() => '');
      if (alert) console.log('     alert on screen: ' + alert);
      await current.screenshot({ path: out + '/failure-' + failures + '.png' }).catch(() => {});
    }
  }
}

// Waits for the alert, checks it and closes it.
async function alertShows(page, title, text) {
  const popup = page.locator('.swal2-popup');
  await popup.waitFor({ state: 'visible', timeout: 10000 });
  assert.equal(await page.locator('.swal2-title').textContent(), title);
  const body = await page.locator('.swal2-html-container').textContent();
  if (text instanceof RegExp) assert.match(body, text); else assert.equal(body, text);
  await page.locator('.swal2-confirm').click();
  await popup.waitFor({ state: 'hidden', timeout: 10000 });
}

// Polls a field's value from here: the page's policy forbids the evaluated predicates that
// waitForFunction would run inside it.
async function waitValue(page, selector, wanted, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await page.inputValue(selector);
    if (wanted(v)) return v;
    if (Date.now() > end) throw new Error(selector + ' kept the value ' + JSON.stringify(v));
    await sleep(50);
  }
}

async function search(page, matricula) {
  await page.fill('#edtMatricula', matricula);
  await page.click('#btnPesquisar');
}

await waitForServer();
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
try {
  const context = await browser.newContext(phone);
  const page = await context.newPage();
  current = page;
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  // The page's policy allows no script from text and no foreign resource: any violation, or a
  // client event the page could not read, is a fault.
  page.on('console', (m) => {
    const t = m.text();
    if (/Content Security Policy|not understood/.test(t)) errors.push(t);
  });
  await page.goto(base + '/');
  await page.waitForSelector('body[data-ready="1"]');

  await check('sign-in screen first, with the policy on the page', async () => {
    assert.equal(await page.locator('#TAcessoForm').count(), 1);
    assert.equal(await page.locator('#TMainmForm').count(), 0);
    assert.equal(await page.$eval('#edtOperador', (el) => el.type), 'text');
    assert.equal(await page.$eval('#edtSenha', (el) => el.type), 'password');
    const b = await page.$eval('#btnEntrar', (el) => [...el.classList]);
    assert.ok(b.includes('Botao_Base') && b.includes('Botao_Azul'), String(b));
    const res = await page.request.head(base + '/');
    assert.match(res.headers()['content-security-policy'], /script-src 'self'/);
    await page.screenshot({ path: out + '/acesso.png', fullPage: true });
  });

  await check('a wrong password is refused', async () => {
    await page.fill('#edtOperador', 'mesa1');
    await page.fill('#edtSenha', 'nao-e-esta');
    await page.click('#btnEntrar');
    await alertShows(page, 'Operador ou senha inválidos', 'Confira o nome e a senha com o responsável pela votação');
    assert.equal(await page.locator('#TAcessoForm').count(), 1);
  });

  await check('the operator and password, then Enter, open the voting screen', async () => {
    await page.fill('#edtOperador', 'mesa1');
    await page.fill('#edtSenha', code);
    await page.press('#edtSenha', 'Enter');
    await page.waitForSelector('body[data-form="TMainmForm"]', { timeout: 15000 });
  });

  await check('title and form', async () => {
    assert.equal(await page.title(), 'KelmoWeb - Voto Online');
    assert.equal(await page.locator('#TMainmForm').count(), 1);
  });

  await check('label styles from beforeInit are applied', async () => {
    const st = await page.$eval('#lblMatricula', (el) => {
      const cs = getComputedStyle(el);
      return { fontSize: cs.fontSize, color: cs.color, height: cs.height, text: el.textContent };
    });
    assert.deepEqual(st, { fontSize: '12px', color: 'rgb(0, 0, 0)', height: '12px', text: 'Matrícula' });
    // The registration field is a plain text field: not styled.
    assert.equal(await page.$eval('#edtMatricula', (el) => el.style.fontSize), '');
  });

  await check('button classes from painted and icons from Font Awesome', async () => {
    for (const id of ['#btnPesquisar', '#edtVotar']) {
      const b = await page.$eval(id, (el) => ({
        cls: [...el.classList],
        bg: getComputedStyle(el).backgroundColor,
        iconFont: getComputedStyle(el.querySelector('i')).fontFamily,
        iconBefore: getComputedStyle(el.querySelector('i'), '::before').content,
        iconSize: getComputedStyle(el.querySelector('i')).fontSize,
      }));
      assert.ok(b.cls.includes('Botao_Base') && b.cls.includes('Botao_Azul'), id + ' ' + b.cls);
      assert.equal(b.bg, 'rgb(30, 111, 217)');
      assert.match(b.iconFont, /FontAwesome/);
      assert.notEqual(b.iconBefore, 'none');
      assert.equal(b.iconSize, '30px');
    }
    await page.evaluate(() => document.fonts.ready);
    assert.ok(await page.evaluate(() => document.fonts.check('30px FontAwesome')));
    assert.match(await page.locator('#edtVotar').textContent(), /Votar/);
  });

  await check('fresh screen: empty tally and member fields', async () => {
    assert.equal(await page.locator('#lblQtd').textContent(), '');
    assert.equal(await page.locator('#lblVotantes').textContent(), '');
    assert.equal(await page.inputValue('#edtNome'), '');
  });

  await check('no digits asks for the registration', async () => {
    await search(page, 'abc');
    await alertShows(page, 'Informe a matrícula', 'Informe o numero da matrícula ');
    assert.equal(await page.inputValue('#edtNome'), '');
  });

  await check('unknown registration', async () => {
    await search(page, '9999');
    await alertShows(page, 'Não Encontado', 'Matrícula não encontrada na lista de aptos para votar');
  });

  await check('search shows the member', async () => {
    await search(page, '1001');
    await waitValue(page, '#edtNome', (v) => v !== '');
    assert.equal(await page.inputValue('#edtNome'), 'João da Silva');
    assert.equal(await page.inputValue('#edtDataCad'), '14/03/1975');
    assert.equal(await page.inputValue('#edtCpf'), '123.456.789-09');
    assert.equal(await page.inputValue('#edtEmpresa'), 'Indústria Metalúrgica Paulista Ltda');
  });

  await check('vote, tally, then already registered', async () => {
    await page.click('#edtVotar');
    await alertShows(page, 'Sucesso', 'O voto foi registrado com sucesso');
    assert.equal(await page.locator('#lblQtd').textContent(), 'Quant.: 4');
    assert.equal(await page.locator('#lblVotantes').textContent(), 'Votos.: 1  -  25%');
    await page.screenshot({ path: out + '/mobile.png', fullPage: true });
    await page.click('#edtVotar');
    await alertShows(page, 'Voto ja Registrado',
      /^Ja registramos o voto para este associado em \d\d\/\d\d\/\d{4} {2}as \d\d:\d\d:\d\d por mesa1 \(iPhone, Safari 16\)$/);
  });

  await check('a supervisor downloads the closing report and stays on the page', async () => {
    const [download] = await Promise.all([
      page.waitForEvent('download', { timeout: 15000 }),
      page.click('#btnRelatorio'),
    ]);
    assert.match(download.suggestedFilename(), /^relatorio-\d{8}-\d{6}\.pdf$/);
    const file = await download.path();
    const head = (await import('node:fs')).readFileSync(file).subarray(0, 5).toString();
    assert.equal(head, '%PDF-');
    assert.equal(await page.locator('#TMainmForm').count(), 1);
  });

  await check('emptying the field blanks the member', async () => {
    await page.fill('#edtMatricula', '');
    await waitValue(page, '#edtNome', (v) => v === '');
  });

  await check('member data is shown as text, never as markup', async () => {
    await search(page, '3001');
    await waitValue(page, '#edtNome', (v) => v !== '');
    assert.equal(await page.inputValue('#edtNome'), '<b>Negrito</b><img src=x onerror=window.pwned=1>');
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    assert.equal(await page.locator('#UnimPanel3 img').count(), 0);
  });

  const desktop = await browser.newContext({ userAgent: 'Mozilla/5.0 (X11; Linux x86_64) Chrome/120 Safari/537.36' });
  const dpage = await desktop.newPage();
  await dpage.goto(base + '/');
  await dpage.waitForSelector('body[data-ready="1"]');
  await check('desktop browsers get the empty desktop page', async () => {
    assert.equal(await dpage.locator('#TMainForm').count(), 1);
    assert.equal(await dpage.locator('#UniButton1').textContent(), 'Iniciar');
    assert.equal(await dpage.locator('#edtMatricula').count(), 0);
  });

  await check('past the sessions of an address, a sign-in is told the server is busy', async () => {
    // Pages alone hold nothing: any number of them load.
    const pages = [];
    for (let i = 0; i < 3; i++) {
      const p = await (await browser.newContext(phone)).newPage();
      const res = await p.goto(base + '/');
      assert.equal(res.status(), 200);
      await p.waitForSelector('body[data-ready="1"]');
      pages.push(p);
    }
    // The first page's session and two more fill the address's three.
    // One after another: sent at once, which of them comes last is the server's draw.
    for (const p of pages) {
      await p.fill('#edtOperador', 'mesa1');
      await p.fill('#edtSenha', code);
      await p.click('#btnEntrar');
      if (p !== pages[2]) await p.waitForSelector('body[data-form="TMainmForm"]', { timeout: 15000 });
    }
    const last = pages[2];
    const popup = last.locator('.swal2-popup');
    await popup.waitFor({ state: 'visible', timeout: 10000 });
    assert.equal(await last.locator('.swal2-title').textContent(), 'Servidor ocupado');
    await sleep(600); // the alert's animation ends
    await last.screenshot({ path: out + '/ocupado.png', fullPage: true });
    assert.equal(await last.locator('#TAcessoForm').count(), 1);
  });

  await check('no script errors on the page', async () => assert.deepEqual(errors, []));

  // Last: the server goes away, and the page says so and keeps trying.
  await check('lost server shows the connection failure texts', async () => {
    process.kill(Number(serverPid), 'SIGKILL');
    await sleep(300);
    await page.click('#edtVotar');
    const overlay = page.locator('#urnix-offline');
    await overlay.waitFor({ state: 'visible', timeout: 10000 });
    assert.equal(await overlay.textContent(), 'Connection ErrorRetrying...');
  });

} finally {
  await browser.close();
}
if (failures) { console.log(failures + ' check(s) failed'); process.exit(1); }
console.log('all browser checks passed');
