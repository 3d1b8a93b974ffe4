// The page in a real browser: Debian's chromium, headless, as a phone (a
// narrow viewport with touch), against the built service on the simulated
// port. Every step is read back where it lands: the simulated register for
// what the page does, the page's own controls for what others do.
//   OSTRELD=<ostreld> OSTRELCTL=<ostrelctl> node --test page_test.mjs
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import {createRequire} from 'node:module';

import {chromium} from 'playwright-core';

import {Program, freePort, ostrelctl, request, until} from './program.mjs';

const require = createRequire(import.meta.url);
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

const kPhone = {viewport: {width: 390, height: 780}, hasTouch: true, isMobile: true,
                deviceScaleFactor: 2};

let browser;
let program;

function chromiumOnPath() {
  return execFileSync('sh', ['-c', 'command -v chromium'], {encoding: 'utf8'}).trim();
}

async function pairedPage(options = {}) {
  const context = await browser.newContext({...kPhone, ...options});
  const page = await context.newPage();
  await page.goto(program.url + '#token=' + program.token());
  await page.getByRole('switch', {name: 'Lamp'}).waitFor();
  return page;
}

async function touch(page, type, locator) {
  const cdp = await page.context().newCDPSession(page);
  const points = [];
  if (locator) {
    const box = await locator.boundingBox();
    points.push({x: box.x + box.width / 2, y: box.y + box.height / 2});
  }
  await cdp.send('Input.dispatchTouchEvent', {type, touchPoints: points});
  return cdp;
}

async function checked(locator, attribute = 'aria-checked') {
  return (await locator.getAttribute(attribute)) === 'true';
}

before(async () => {
  browser = await chromium.launch({executablePath: chromiumOnPath(), headless: true,
                                   args: ['--disable-gpu', '--disable-quic', '--no-first-run',
                                          '--disable-background-networking',
                                          '--disable-component-update', '--disable-sync']});
  program = await new Program().start(await freePort());
});

after(async () => {
  await browser?.close();
  await program?.stop();
});

describe('the page on a phone', () => {
  test('a tap on a switch drives its line and the switch shows it', async () => {
    const page = await pairedPage();
    const lamp = page.getByRole('switch', {name: 'Lamp'});
    assert.equal(await checked(lamp), false);
    await lamp.tap();
    await until('bit 0 high in the register', () => program.line(0) === 1);
    await until('the switch checked', () => checked(lamp));
    await lamp.tap();
    await until('bit 0 low again', () => program.line(0) === 0);
    await page.context().close();
  });

  test('a held button holds its line past the renewal time and lets go on release', async () => {
    const page = await pairedPage();
    const horn = page.getByRole('button', {name: 'Horn'});
    const cdp = await touch(page, 'touchStart', horn);
    await until('bit 1 high while held', () => program.line(1) === 1);
    await until('the button pressed', () => checked(horn, 'aria-pressed'));
    // Longer than a hold lasts without renewal: the page renews it.
    await new Promise((r) => setTimeout(r, 3000));
    assert.equal(program.line(1), 1, 'the line stays high while the finger stays');
    await cdp.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
    await until('bit 1 low after the release', () => program.line(1) === 0);
    await page.context().close();
  });

  test('a latched button lights its indicator and keeps it after the release', async () => {
    const page = await pairedPage();
    const gate = page.getByRole('button', {name: 'Gate'});
    const cdp = await touch(page, 'touchStart', gate);
    await until('bit 2 high while held', () => program.line(2) === 1);
    await cdp.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
    await until('bit 2 low after the release', () => program.line(2) === 0);
    await until('the indicator stays lit', () => checked(gate, 'aria-pressed'));
    await page.context().close();
  });

  test('choosing a group member makes it the one high line of its group', async () => {
    const page = await pairedPage();
    const group = page.getByRole('radiogroup', {name: 'Group 1'});
    const left = group.getByRole('radio', {name: 'Left'});
    const right = group.getByRole('radio', {name: 'Right'});
    assert.equal(await checked(left), true, 'the first member is chosen at the start-up');
    await right.tap();
    await until('bit 4 high, bit 3 low', () => program.line(4) === 1 && program.line(3) === 0);
    await until('the radios follow', async () => (await checked(right)) && !(await checked(left)));
    await left.tap();
    await until('bit 3 high again', () => program.line(3) === 1 && program.line(4) === 0);
    await page.context().close();
  });

  test('every line with a mode or a caption has its control, in bit order', async () => {
    const page = await pairedPage();
    const names = await page.locator('#lines [data-bit]').evaluateAll(
        (controls) => controls.map((c) => [c.dataset.bit, c.getAttribute('role') || 'button',
                                           c.textContent]));
    assert.deepEqual(names, [['0', 'switch', 'Lamp'], ['1', 'button', 'Horn'],
                             ['2', 'button', 'Gate'], ['3', 'radio', 'Left'],
                             ['4', 'radio', 'Right'], ['5', 'checkbox', 'Door'],
                             ['7', 'radio', 'Fan']]);
    const door = page.getByRole('checkbox', {name: 'Door'});
    assert.equal(await door.getAttribute('aria-readonly'), 'true');
    await page.context().close();
  });

  test('a click from ostrelctl appears on the page without a reload', async () => {
    const page = await pairedPage();
    const lamp = page.getByRole('switch', {name: 'Lamp'});
    const before = await checked(lamp);
    await page.evaluate(() => { window.notReloaded = true; });
    const answer = await ostrelctl('click', '0');
    assert.equal(answer.status, 0, answer.stderr);
    await until('the switch follows the bus', async () => (await checked(lamp)) !== before);
    assert.equal(await page.evaluate(() => window.notReloaded), true);
    await ostrelctl('click', '0');
    await page.context().close();
  });

  test('the session outlives a reload, and the token leaves the address bar', async () => {
    const page = await pairedPage();
    assert.equal(new URL(page.url()).hash, '', 'the fragment is dropped at once');
    await page.reload();
    const lamp = page.getByRole('switch', {name: 'Lamp'});
    await lamp.waitFor();
    await lamp.tap();
    await until('bit 0 high after the reload', () => program.line(0) === 1);
    await lamp.tap();
    await until('bit 0 low again', () => program.line(0) === 0);
    await page.context().close();
  });

  test('a page without the token is told it is not paired', async () => {
    const context = await browser.newContext(kPhone);
    const page = await context.newPage();
    await page.goto(program.url);
    await page.getByRole('heading', {name: 'This phone is not paired'}).waitFor();
    assert.equal(await page.locator('#lines [data-bit]').count(), 0);
    await context.close();
  });

  test('a hold is let go when its page closes', async () => {
    const page = await pairedPage();
    const horn = page.getByRole('button', {name: 'Horn'});
    await touch(page, 'touchStart', horn);
    await until('bit 1 high while held', () => program.line(1) === 1);
    await page.close();
    await until('bit 1 low once the page is gone', () => program.line(1) === 0, 4000);
    await page.context().close();
  });

  test('a hold is let go when its phone drops off the network', async () => {
    const page = await pairedPage();
    const horn = page.getByRole('button', {name: 'Horn'});
    const cdp = await touch(page, 'touchStart', horn);
    await until('bit 1 high while held', () => program.line(1) === 1);
    await page.context().setOffline(true);
    // No release and no renewal reach the program now: only the hold's time
    // ends it (2 s after the latest renewal; the bound leaves room for a
    // loaded machine, the exact time is the hold book's test).
    await until('bit 1 low without a renewal', () => program.line(1) === 0, 4000);
    await cdp.detach();
    await page.context().close();
  });

  test('axe finds no serious or critical violation, light and dark', async () => {
    for (const colorScheme of ['light', 'dark']) {
      const page = await pairedPage({colorScheme});
      await page.evaluate(axeSource);
      const result = await page.evaluate(() => window.axe.run(document));
      const bad = result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
      assert.deepEqual(bad.map((v) => `${v.id}: ${v.help}`), [], colorScheme);
      const out = process.env.OSTREL_SCREENSHOTS;
      if (out)
        await page.screenshot({path: path.join(out, `web-${colorScheme}.png`)});
      await page.context().close();
    }
  });

  test('the page shows when it is disconnected and comes back by itself', async () => {
    const page = await pairedPage();
    await program.stop();
    await page.getByText('Disconnected from Ostrel').waitFor();
    await program.start(program.port);
    await until('the status line clears', async () =>
      (await page.locator('#status').textContent()) === '');
    const lamp = page.getByRole('switch', {name: 'Lamp'});
    await lamp.tap();
    await until('bit 0 high through the new connection', () => program.line(0) === 1);
    await lamp.tap();
    await until('bit 0 low again', () => program.line(0) === 0);
    await page.context().close();
  });
});

describe('ostrelctl web', () => {
  test('prints the address with the token, which pairs a phone', async () => {
    const answer = await ostrelctl('web');
    assert.equal(answer.status, 0, answer.stderr);
    assert.equal(answer.stdout, `${program.url}#token=${program.token()}\n`,
                 'one line, and no QR code when not on a terminal');
    const context = await browser.newContext(kPhone);
    const page = await context.newPage();
    await page.goto(answer.stdout.trim());
    await page.getByRole('switch', {name: 'Lamp'}).waitFor();
    await context.close();
  });

  test('draws the QR code on a terminal', async () => {
    const shown = execFileSync('script', ['-qec', `${process.env.OSTRELCTL} web`, '/dev/null'],
                               {encoding: 'utf8'});
    assert.match(shown, /#token=/);
    assert.match(shown, /\x1b\[97;40m[\u2588\u2580\u2584 ]+\x1b\[0m/);
    assert.ok(shown.split('\n').length > 20, 'a code of 21 modules or more');
  });

  test('--new-token ends the sessions made with the old one', async () => {
    const page = await pairedPage();
    const old = program.token();
    const answer = await ostrelctl('web', '--new-token');
    assert.equal(answer.status, 0, answer.stderr);
    assert.notEqual(program.token(), old);
    assert.ok(answer.stdout.includes('#token=' + program.token()));
    // The open page's stream ends, and it is told it is not paired.
    await page.getByRole('heading', {name: 'This phone is not paired'}).waitFor();
    const state = await page.request.get(program.url + 'api/state');
    assert.equal(state.status(), 401);
    await page.context().close();
  });

  test('a second instance on a taken address runs on without a page, and web exits 3',
       async () => {
    const second = new Program({address: 632});
    try {
      await second.start(program.port, {expectPage: false});
      assert.match(second.err, /the address is taken/);
      assert.equal(second.err.match(/cannot serve the page/g).length, 1, 'said once');
      const get = await ostrelctl('--port', 'simulated632', 'get', '0');
      assert.equal(get.status, 0, get.stderr);
      const web = await ostrelctl('--port', 'simulated632', 'web');
      assert.equal(web.status, 3);
      assert.match(web.stderr, /serves no web page/);
    } finally {
      await second.stop();
    }
  });
});

describe('the page over HTTPS', () => {
  test('a self-signed pair serves the page, and the cookie is Secure', async () => {
    const secure = new Program({address: 632});
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2',
                             '-subj', '/CN=localhost', '-addext', 'subjectAltName=IP:127.0.0.1',
                             '-keyout', path.join(secure.dir, 'key.pem'),
                             '-out', path.join(secure.dir, 'cert.pem')], {stdio: 'ignore'});
    secure.config = ['cert_file = cert.pem', 'key_file = key.pem'];
    try {
      await secure.start(await freePort());
      assert.match(secure.err, /serving the page on https:/);
      const address = (await ostrelctl('--port', 'simulated632', 'web')).stdout.trim();
      assert.ok(address.startsWith(`https://127.0.0.1:${secure.port}/#token=`), address);
      const context = await browser.newContext({...kPhone, ignoreHTTPSErrors: true});
      const page = await context.newPage();
      const paired = page.waitForResponse((r) => r.url().endsWith('/api/pair'));
      await page.goto(address);
      const cookie = await (await paired).headerValue('set-cookie');
      assert.match(cookie, new RegExp(`^ostrel-${secure.port}=.*; Secure`));
      const lamp = page.getByRole('switch', {name: 'Lamp'});
      await lamp.tap();
      await until('bit 0 high over HTTPS', () => secure.line(0) === 1);
      await context.close();
      const plain = await request(secure.port, {path: '/', headers: {Host: '127.0.0.1'}})
        .catch(() => ({status: 0}));
      assert.ok(!(plain.status >= 200 && plain.status < 300), 'no plain HTTP beside it');
    } finally {
      await secure.stop();
    }
  });
});

describe('what the page refuses', () => {
  test('an API request without the token is 401', async () => {
    const host = `127.0.0.1:${program.port}`;
    for (const target of ['/api/state', '/api/events']) {
      const answer = await request(program.port, {path: target, headers: {Host: host}});
      assert.equal(answer.status, 401, target);
    }
    const wrong = await request(program.port, {path: '/api/state',
                                               headers: {Host: host,
                                                         Authorization: 'Bearer ' + 'x'.repeat(43)}});
    assert.equal(wrong.status, 401);
  });

  test('a POST from a foreign Origin is 403 and changes nothing', async () => {
    const host = `127.0.0.1:${program.port}`;
    const levels = program.register();
    const answer = await request(program.port, {
      method: 'POST', path: '/api/bits/0/click',
      headers: {Host: host, Origin: 'http://evil.example', Authorization: 'Bearer ' + program.token()}});
    assert.equal(answer.status, 403);
    assert.doesNotMatch(answer.text, /Access-Control/i, 'no CORS header ever');
    assert.equal(program.register(), levels);
  });

  test('a foreign Host is refused, the page itself too', async () => {
    for (const target of ['/', '/api/state']) {
      const answer = await request(program.port, {
        path: target, headers: {Host: `evil.example:${program.port}`,
                                Authorization: 'Bearer ' + program.token()}});
      assert.equal(answer.status, 421, target);
    }
  });

  test('a script changes state with the bearer token, never with the cookie alone', async () => {
    const host = `127.0.0.1:${program.port}`;
    const paired = await request(program.port, {method: 'POST', path: '/api/pair',
                                                headers: {Host: host}, body: program.token()});
    assert.equal(paired.status, 204);
    const cookie = paired.text.match(/Set-Cookie: ([^;]+)/)[1];
    const byCookie = await request(program.port, {method: 'POST', path: '/api/bits/0/click',
                                                  headers: {Host: host, Cookie: cookie}});
    assert.equal(byCookie.status, 403);
    assert.equal(program.line(0), 0);
    const byBearer = await request(program.port, {
      method: 'POST', path: '/api/bits/0/click',
      headers: {Host: host, Authorization: 'Bearer ' + program.token()}});
    assert.equal(byBearer.status, 204);
    await until('bit 0 high by the bearer token', () => program.line(0) === 1);
    await request(program.port, {method: 'POST', path: '/api/bits/0/click',
                                 headers: {Host: host, Authorization: 'Bearer ' + program.token()}});
  });

  test('the page is served whole in under 60 KB', async () => {
    const page = await pairedPage();
    const files = ['/', '/page.js', '/page.css', '/manifest.webmanifest', '/icon.png', '/icon.svg'];
    let total = 0;
    for (const file of files) {
      const answer = await page.request.get(program.url.replace(/\/$/, '') + file);
      assert.equal(answer.status(), 200, file);
      total += (await answer.body()).length;
    }
    assert.ok(total < 60 * 1024, `${total} bytes`);
    await page.context().close();
  });
});
