// What every browser script shares: an install directory of its own laid out
// as the demo's (scripts/demo-install.sh), lighttpd serving it on a free
// loopback port with the repository's configuration, and Debian's chromium
// driven headless through playwright-core with an empty profile. Everything
// it starts is bounded in time and taken down again at the end, also when a
// script fails or is interrupted.
//
//   import { startSite, fillForm, submitForm, frame, textOf } from './lib.js';
//   const site = await startSite();             // VISTREL_BUILD_DIR names the build
//   await site.step('usage page', async (page) => {
//     await site.openAdmin(page, { base: 'bogus' });
//     ...                                       // a failure leaves a screenshot
//   });
//   await site.stop();
//
// A new script is a file NAME.spec.js beside this one (node:test, as
// frontdoor.spec.js); the optimised build's ctest runs it as browser_NAME.
// By hand: VISTREL_BUILD_DIR=build-release node tests/browser/NAME.spec.js
// after npm ci in tests/browser.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceDir = path.resolve(here, '..', '..');

// playwright-core comes from VISTREL_BROWSER_MODULES (the directory where the
// test command ran npm ci) or else from this directory's node_modules.
function loadPlaywright() {
  const from = path.resolve(process.env.VISTREL_BROWSER_MODULES || here);
  try {
    return createRequire(path.join(from, 'package.json'))('playwright-core');
  } catch (e) {
    throw new Error(`playwright-core is not installed under ${from}: run npm ci there (${e.message})`);
  }
}

export const chromiumPath = process.env.VISTREL_CHROMIUM || '/usr/bin/chromium';
const chromiumArgs = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];
const lighttpdPath = existsSync('/usr/sbin/lighttpd') ? '/usr/sbin/lighttpd' : 'lighttpd';

// Limits: one browser action, and one whole script.
export const actionTimeout = 15000;
export const scriptBudget = Number(process.env.VISTREL_BROWSER_TIMEOUT || 180) * 1000;
const scriptTimeout = scriptBudget;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function accepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

// Everything still running or lying around, for the exit hooks.
const live = new Set();

function cleanUpNow() {
  for (const site of live) site.killNow();
}
process.once('exit', cleanUpNow);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => {
    cleanUpNow();
    process.exit(128 + (os.constants.signals[signal] || 1));
  });
}

class Site {
  constructor() {
    this.work = mkdtempSync(path.join(os.tmpdir(), 'vistrel-browser-'));
    this.server = null;
    this.context = null;
    this.failures = 0;
    this.artifacts = process.env.VISTREL_BROWSER_OUT || path.join(process.cwd(), 'browser-failures');
    live.add(this);
  }

  // The install directory, ending with '/'.
  get root() { return this.installDir; }

  // An address on this site: a path such as '/vistrel/hlpindex.html'.
  url(pathname = '/') { return `${this.baseURL}${pathname}`; }

  // vsadmin's address, with a query from an object or a string.
  adminURL(query = '') {
    const q = typeof query === 'string' ? query : new URLSearchParams(query).toString();
    return `${this.baseURL}/cgi-bin/admin/vsadmin.cgi${q ? `?${q}` : ''}`;
  }

  // Posts a form of changes to vsadmin as its own pages do: the fields with a
  // token minted from the install's secret by the install's vstoken.
  adminPost(page, fields, options = {}) {
    const token = execFileSync(path.join(this.installDir, 'vstoken'), [this.installDir, 'admin']).toString().trim();
    return page.request.post(this.adminURL(), { form: { ...fields, vstoken: token }, ...options });
  }

  // A file of the install directory (relative to it), as text.
  readFile(relative, encoding = 'latin1') {
    return readFileSync(path.join(this.installDir, relative), encoding);
  }

  writeFile(relative, text, encoding = 'latin1') {
    writeFileSync(path.join(this.installDir, relative), text, encoding);
  }

  // Switches option editing of the main configuration (its tenth line) on
  // or off; vsadmin reads it afresh on every request.
  setOptionsDisabled(disabled) {
    const lines = this.readFile('Vistrel.cfg').split('\n');
    lines[9] = disabled ? '1' : '0';
    this.writeFile('Vistrel.cfg', lines.join('\n'));
  }

  async layOut(buildDir) {
    for (let attempt = 0; attempt < 5; ++attempt) {
      const port = await freePort();
      this.baseURL = `http://127.0.0.1:${port}`;
      this.installDir = path.join(this.work, `install${attempt}`) + '/';
      execFileSync('bash', [path.join(sourceDir, 'scripts', 'demo-install.sh'), this.installDir, this.baseURL, buildDir],
        { stdio: ['ignore', 'ignore', 'inherit'], timeout: 240000 });
      if (await this.startServer(port)) return;
    }
    throw new Error('lighttpd did not start on a free loopback port');
  }

  async startServer(port) {
    const conf = path.join(this.installDir, 'logs', 'lighttpd.conf');
    const server = spawn(lighttpdPath, ['-D', '-f', conf], { stdio: ['ignore', 'ignore', 'inherit'] });
    let exited = false;
    server.once('exit', () => { exited = true; });
    server.once('error', () => { exited = true; });
    this.server = server;
    for (let i = 0; i < 100 && !exited; ++i) {
      if (await accepts(port)) return true;
      await sleep(50);
    }
    await this.stopServer();
    return false;  // the port was taken meanwhile: another one
  }

  async stopServer() {
    const server = this.server;
    this.server = null;
    if (!server || server.exitCode !== null || server.signalCode !== null) return;
    const gone = new Promise((resolve) => server.once('exit', resolve));
    server.kill('SIGTERM');
    const timer = setTimeout(() => server.kill('SIGKILL'), 5000);
    await gone;
    clearTimeout(timer);
  }

  async launch() {
    const { chromium } = loadPlaywright();
    if (!existsSync(chromiumPath)) throw new Error(`${chromiumPath} is missing (scripts/setup.sh installs chromium)`);
    this.profile = path.join(this.work, 'profile');
    mkdirSync(this.profile);
    this.context = await chromium.launchPersistentContext(this.profile, {
      executablePath: chromiumPath,
      headless: true,
      args: chromiumArgs,
      timeout: 30000,
      viewport: { width: 1024, height: 768 },
    });
    this.context.setDefaultTimeout(actionTimeout);
    this.context.setDefaultNavigationTimeout(actionTimeout);
  }

  // A new tab. Dialogs (alert, confirm) are accepted and their texts kept in
  // page.dialogs; script errors are kept in page.scriptErrors and answers of
  // 400 and above in page.badAnswers.
  async newPage() {
    const page = await this.context.newPage();
    page.dialogs = [];
    page.scriptErrors = [];
    page.badAnswers = [];
    page.on('dialog', (dialog) => {
      page.dialogs.push(dialog.message());
      dialog.accept().catch(() => {});
    });
    page.on('pageerror', (error) => page.scriptErrors.push(error.message));
    page.on('response', (response) => {
      if (response.status() >= 400) page.badAnswers.push(`${response.status()} ${response.url()}`);
    });
    return page;
  }

  // Runs one named check in a new tab. A check fails when fn throws or a
  // script error happened on the page (unless allowScriptErrors); a failed
  // check leaves a screenshot and the page's HTML in the artifacts directory
  // and throws again.
  async step(name, fn, { allowScriptErrors = false } = {}) {
    const page = await this.newPage();
    try {
      await fn(page);
      if (!allowScriptErrors && page.scriptErrors.length)
        throw new Error(`script errors on the page:\n  ${page.scriptErrors.join('\n  ')}`);
    } catch (e) {
      this.failures++;
      const where = await screenshot(page, name, this.artifacts);
      const extra = page.badAnswers.length ? `\nanswers of 400 and above:\n  ${page.badAnswers.join('\n  ')}` : '';
      e.message = `${name}: ${e.message}${extra}${where ? `\nscreenshot: ${where}` : ''}`;
      throw e;
    } finally {
      await page.close().catch(() => {});
    }
  }

  // Opens vsadmin with a query in a page (or a frame) and returns the
  // answer; an answer of 400 or above throws.
  async openAdmin(pageOrFrame, query = '') {
    return open(pageOrFrame, this.adminURL(query));
  }

  async open(pageOrFrame, pathname) {
    return open(pageOrFrame, this.url(pathname));
  }

  async stop() {
    clearTimeout(this.watchdog);
    if (this.context) await this.context.close().catch(() => {});
    this.context = null;
    await this.stopServer();
    // An engine run that a page started in the background may still be
    // writing its last files for a moment after the page saw it end; on a
    // loaded machine that moment can outlast the retries, so what still
    // runs from this install is stopped before the last try.
    try {
      rmSync(this.work, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    } catch {
      await this.stopProgramsOfInstall();
      rmSync(this.work, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
    }
    live.delete(this);
  }

  // The processes whose program lies in this install (the engine, started
  // in the background by vsadmin, outlives the request that started it).
  async stopProgramsOfInstall() {
    const inside = (p) => p === this.work || p.startsWith(this.work + path.sep);
    for (const pid of readdirSync('/proc').filter((n) => /^[0-9]+$/.test(n))) {
      let exe = '';
      try { exe = readlinkSync(`/proc/${pid}/exe`); } catch { continue; }
      if (inside(exe)) {
        try { process.kill(Number(pid), 'SIGKILL'); } catch { /* already gone */ }
      }
    }
    await new Promise((done) => setTimeout(done, 200));
  }

  // From the exit hook: no waiting possible any more.
  killNow() {
    if (this.server && this.server.exitCode === null) this.server.kill('SIGKILL');
    try { rmSync(this.work, { recursive: true, force: true }); } catch { /* nothing left to do */ }
  }
}

// Lays out an install directory from the programs of a build directory
// (VISTREL_BUILD_DIR, or build-release of the source tree), serves it and
// starts the browser. The whole script is bounded by VISTREL_BROWSER_TIMEOUT
// seconds (180 by default; a script that runs the engine over many reports
// asks for more with `timeout`, in milliseconds): past that it is stopped with
// status 1.
export async function startSite({ buildDir = process.env.VISTREL_BUILD_DIR || path.join(sourceDir, 'build-release'),
  timeout = scriptTimeout } = {}) {
  const site = new Site();
  site.watchdog = setTimeout(() => {
    console.error(`browser script stopped after ${timeout / 1000} s`);
    process.exit(1);  // the exit hook takes the server and the files down
  }, timeout);
  site.watchdog.unref();
  try {
    if (!existsSync(path.join(buildDir, 'vsadmin'))) throw new Error(`no vsadmin in ${buildDir}`);
    await site.layOut(path.resolve(buildDir));
    await site.launch();
  } catch (e) {
    await site.stop();
    throw e;
  }
  return site;
}

async function open(pageOrFrame, url) {
  const response = await pageOrFrame.goto(url);
  if (response && response.status() >= 400) throw new Error(`${url} answered ${response.status()}`);
  return response;
}

// The visible text of a page, a frame or a locator.
export async function textOf(scope) {
  if (typeof scope.goto === 'function') return scope.locator('body').innerText();  // a page or a frame
  return scope.innerText();  // a locator
}

// A frame of a page (or of a frame) by name, once it has loaded.
export async function frame(scope, name) {
  const page = typeof scope.page === 'function' ? scope.page() : scope;
  const parent = scope.mainFrame ? scope.mainFrame() : scope;
  const element = parent.locator(`frame[name="${name}"], iframe[name="${name}"]`).first();
  await element.waitFor({ state: 'attached' });
  const src = (await element.getAttribute('src')) || '';
  const deadline = Date.now() + actionTimeout;
  for (;;) {
    const found = page.frames().find((f) => f.name() === name && f.parentFrame() === parent);
    // A frame starts out blank before it goes to its address.
    if (found && (found.url() !== 'about:blank' || src === '' || src === 'about:blank')) {
      await found.waitForLoadState('load');
      return found;
    }
    if (Date.now() > deadline) throw new Error(`no frame named ${name}`);
    await sleep(50);
  }
}

// Presses the Help button of the top frame (rptTop) of a report window and
// waits for the help window it opens. Returns the window, the answer to its
// address and that address; the caller closes the window.
export async function pressHelp(top) {
  const url = await top.evaluate(() => new URL(sHelp.indexOf('/') >= 0 ? sHelp : sHTMLUrl + '../' + sHelp, document.URL).href);
  const context = top.page().context();
  const answered = context.waitForEvent('response', (r) => r.url() === url);
  const [helpWindow] = await Promise.all([context.waitForEvent('page'), top.click('input[value="Help"]')]);
  const answer = await answered;
  await helpWindow.waitForLoadState('load');
  return { helpWindow, answer, url };
}

// The visible text of a named frame.
export async function frameText(scope, name) {
  return textOf(await frame(scope, name));
}

// Fills the fields of a form by name: text and password fields, text areas,
// selects (by value, or several values from an array), check boxes and
// radio buttons (true/false, or the value of the radio button to choose).
// form is a selector within the scope; the first form by default.
export async function fillForm(scope, fields, { form = 'form' } = {}) {
  const within = scope.locator(form).first();
  for (const [name, value] of Object.entries(fields)) {
    const field = within.locator(`[name="${name}"]`);
    if (await field.count() === 0) throw new Error(`the form has no field ${name}`);
    const first = field.first();
    const tag = await first.evaluate((e) => e.tagName.toLowerCase());
    const type = ((await first.getAttribute('type')) || '').toLowerCase();
    if (tag === 'select') {
      await first.selectOption(Array.isArray(value) ? value.map(String) : String(value));
    } else if (type === 'checkbox') {
      await first.setChecked(Boolean(value));
    } else if (type === 'radio') {
      await within.locator(`[name="${name}"][value="${value}"]`).check();
    } else {
      await first.fill(String(value));
    }
  }
}

// Submits a form of a page or frame and waits until the answer has loaded
// there: with the button whose value (caption) is given, or else with the
// form's first submit button, or else through form.submit(). Returns the
// answer. When the form targets another frame, pass that frame (or page) as
// answerIn.
export async function submitForm(scope, { button, form = 'form', answerIn = scope } = {}) {
  const within = scope.locator(form).first();
  const answer = answerIn.waitForNavigation({ waitUntil: 'load' });
  answer.catch(() => {});
  if (button !== undefined) {
    await within.locator(`input[type="submit" i][value="${button}"], input[type="button" i][value="${button}"], button:has-text("${button}")`).first().click();
  } else {
    const submit = within.locator('input[type="submit" i], button[type="submit" i]');
    if (await submit.count()) await submit.first().click();
    else await within.evaluate((f) => f.submit());
  }
  return answer;
}

// Clicks a control of a page or frame and waits until it shows a text.
export async function clickAndSee(scope, selector, text) {
  await scope.click(selector);
  await scope.locator(`text=${text}`).first().waitFor();
}

// On the list page of a pattern list (a frame of the options window) adds
// the first entry, { mode, text, shown }, then changes it through the edit
// page to the second; the edit page must show the entry it changes. Ends on
// the list page showing the changed entry.
export async function addThenChangeEntry(body, added, changed) {
  await body.click('input[value="Add"]');
  await body.selectOption('select[name="optType"]', added.mode);
  await body.fill('input[name="optText"]', added.text);
  await clickAndSee(body, 'input[type="SUBMIT"]', 'Settings saved');
  await clickAndSee(body, 'input[value="Continue"]', added.shown);
  await body.selectOption('select[name="optList"]', '0');
  await clickAndSee(body, 'input[value="Edit"]', 'Replace');
  if (await body.inputValue('input[name="optText"]') !== added.text) throw new Error('the edit page shows another entry');
  if (await body.inputValue('select[name="optType"]') !== added.mode) throw new Error('the edit page shows another mode');
  await body.fill('input[name="optText"]', changed.text);
  await body.selectOption('select[name="optType"]', changed.mode);
  await clickAndSee(body, 'input[value="Replace"]', 'Settings saved');
  await clickAndSee(body, 'input[value="Continue"]', changed.shown);
}

// Saves a screenshot of the page as NAME.png (and its HTML beside it) in a
// directory, VISTREL_BROWSER_OUT or browser-failures/ in the current one by
// default. Returns the picture's path, or nothing if none could be taken.
export async function screenshot(page, name, dir = process.env.VISTREL_BROWSER_OUT || path.join(process.cwd(), 'browser-failures')) {
  try {
    mkdirSync(dir, { recursive: true });
    const base = path.join(dir, name.replace(/[^A-Za-z0-9._-]+/g, '_'));
    await page.screenshot({ path: `${base}.png`, fullPage: true, timeout: 5000 });
    const frames = page.frames().map((f) => `<!-- frame ${f.name() || '(top)'}: ${f.url()} -->`).join('\n');
    writeFileSync(`${base}.html`, `${frames}\n${await page.content()}`);
    return `${base}.png`;
  } catch {
    return undefined;
  }
}
