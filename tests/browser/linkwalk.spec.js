// Every page of the demo as a new user meets it: from the start page, the
// administration window, the site page, the new-report form, the default
// settings of every kind and the sample report's settings, every link, frame,
// image, script and form target is followed (same site only, nothing that
// removes or saves), and every entry of every settings side menu is clicked
// with its help page fetched. In the window of each site-wide report of the
// demo (web, proxy and FTP) every page of its list is shown and its Help
// pressed, and so on its options page. The walk fails on any answer that is
// not 200, any console error or script error, any settings page whose
// heading is not the label of the menu entry that opened it, and any page
// whose Help does not open its own help page.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

// The walk opens a few hundred pages: more time than a script's default.
process.env.VISTREL_BROWSER_TIMEOUT ??= '280';
const { frame, pressHelp, startSite } = await import('./lib.js');

let site;
before(async () => { site = await startSite(); });
after(async () => { await site?.stop(); });

// Addresses the walk never opens: they change reports or settings.
const changes = /[?&](base=(remove|removedata|create|newverify|abort|update)|action=(save|cleardata|titles_save))(&|$)/;

// Pages a person meets as windows (framesets, the pages the start page and
// the top frames open, report pages, exports and help): each has a title.
const titled = new RegExp([
  '/vistrel/(\\w+/)*(index|executive|settings|defaults|defaultsweb|new|hlp\\w*)\\.html$', '/vistrel/(\\w+/)?$',
  '[?&]base=(site|new|options)$', '[?&]base=export&',
].join('|'));

class Walk {
  constructor() {
    this.seen = new Set();
    this.queue = [];
    this.problems = new Set();
  }

  // Queues an address found on a page (from: where it was found).
  add(url, from) {
    let u;
    try { u = new URL(url, from); } catch { this.problems.add(`bad address ${url} on ${from}`); return; }
    if (!u.protocol.startsWith('http')) return;  // javascript:, mailto:
    u.hash = '';
    const key = u.toString();
    if (u.origin !== new URL(site.url('/')).origin || changes.test(u.search) || this.seen.has(key)) return;
    this.seen.add(key);
    this.queue.push({ url: key, from });
  }

  // Watches a tab: answers of 400 and above, console errors, script errors.
  watch(page) {
    page.on('response', (r) => {
      if (r.status() !== 200 && !(r.status() >= 300 && r.status() < 400))
        this.problems.add(`${r.status()} ${r.url()} (${r.request().frame()?.url() ?? ''})`);
    });
    page.on('console', (m) => { if (m.type() === 'error') this.problems.add(`console: ${m.text()} on ${m.location().url}`); });
    page.on('pageerror', (e) => this.problems.add(`script error: ${e.message} on ${page.url()}`));
  }

  // Every address a loaded frame (and its frames) names.
  async collect(scope) {
    for (const f of scope.childFrames ? [scope, ...allFrames(scope)] : [scope]) {
      const found = await f.evaluate(() => {
        const out = [];
        for (const e of document.querySelectorAll('a[href], area[href], link[href]')) out.push(e.href);
        for (const e of document.querySelectorAll('frame[src], iframe[src], img[src], script[src]')) out.push(e.src);
        for (const form of document.forms) out.push(form.action || document.URL);
        return out;
      }).catch(() => []);
      for (const url of found) this.add(url, f.url());
    }
  }
}

function allFrames(f) {
  return f.childFrames().flatMap((c) => [c, ...allFrames(c)]);
}

// The subtitle of a settings page: the second heading line.
async function heading(body) {
  const line = body.locator('font[size="+1"]').first();
  return (await line.count()) ? (await line.innerText()).trim() : '';
}

// Clicks every entry of the side menu of an options frameset in the body of
// the administration window; each page's heading must be the entry's label,
// and the help page it names must answer.
async function walkSideMenu(walk, page, frameset) {
  const side = await frame(frameset, 'optSide');
  const entries = await side.locator('a[onclick]').evaluateAll((links) => links.map((a) => a.innerText.trim()));
  assert.ok(entries.length > 0, `the side menu of ${frameset.url()} is empty`);
  for (const label of entries) {
    const body = await frame(frameset, 'optBody');
    await Promise.all([body.waitForNavigation({ waitUntil: 'load' }), side.locator('a[onclick]', { hasText: label }).first().click()]);
    const shown = await heading(body);
    if (shown !== label) walk.problems.add(`menu entry "${label}" of ${side.url()} opened the page "${shown}" (${body.url()})`);
    await walk.collect(body);
    const top = page.frames().find((f) => f.name() === 'rptTop');
    const help = top ? await top.evaluate(() => sHTMLUrl + '../' + sHelp) : '';
    if (help) walk.add(help, body.url());
  }
}

// The demo's site-wide reports and the letter of their kind in the names
// of their pages' help.
const siteWide = { siteweb: 'w', siteproxy: 'p', siteftp: 'f' };

// Presses Help in the top frame of a report window, whose page must name the
// help page given; the help window must answer 200 and its links join the walk.
async function helpAnswers(walk, top, name, where) {
  const named = await top.waitForFunction((n) => window.sHelp === n, name, { timeout: 5000 }).then(() => true, () => false);
  if (!named) {
    walk.problems.add(`${where} names the help ${await top.evaluate(() => window.sHelp)}, not ${name}`);
    return;
  }
  const { helpWindow, answer, url } = await pressHelp(top);
  if (answer.status() !== 200) walk.problems.add(`Help of ${where}: ${answer.status()} ${url}`);
  else await walk.collect(helpWindow.mainFrame());
  await helpWindow.close();
}

// Each page of each site-wide report's list, of all dates, and its options
// page: their Help pressed. Returns the help pages opened.
async function walkSiteWide(walk, page) {
  const opened = new Set();
  for (const [name, letter] of Object.entries(siteWide)) {
    await site.open(page, `/vistrel/${name}/index.html`);
    const top = await frame(page, 'rptTop');
    const body = await frame(page, 'rptBody');
    await body.waitForURL(/\/Full\/bandwidth\.html$/);
    const pages = await top.locator('select[name="optReport"] option').evaluateAll((o) => o.map((x) => x.value));
    for (const shown of pages) {
      if (!body.url().endsWith(`/Full/${shown}`))
        await Promise.all([body.waitForURL((u) => u.pathname.endsWith(`/Full/${shown}`)), top.selectOption('select[name="optReport"]', shown)]);
      await body.waitForLoadState('load');
      await walk.collect(body);
      const help = `hlpo${letter}${shown}`;
      await helpAnswers(walk, top, help, body.url());
      opened.add(help);
    }
    await Promise.all([body.waitForNavigation({ waitUntil: 'load' }), top.click('input[value="Options"]')]);
    await walk.collect(body);
    await helpAnswers(walk, top, 'hlpoaconfig.html', body.url());
    opened.add('hlpoaconfig.html');
  }
  return opened;
}

test('every link, form target, image and menu entry of the demo answers', () =>
  site.step('link-walk', async (page) => {
    const walk = new Walk();
    walk.watch(page);

    // The administration window, its buttons and the pages behind them.
    await site.open(page, '/vistrel/admin/');
    const top = await frame(page, 'rptTop');
    await walk.collect(page.mainFrame());
    for (const button of ['Reports', 'New report', 'Default settings']) {
      const body = await frame(page, 'rptBody');
      await Promise.all([body.waitForNavigation({ waitUntil: 'load' }), top.click(`input[value="${button}"]`)]);
      await walk.collect(body);
      const help = await top.evaluate(() => sHTMLUrl + '../' + sHelp);
      walk.add(help, body.url());
    }

    // Each kind's default settings from the choices page, menu and all.
    let body = await frame(page, 'rptBody');
    const kinds = await body.locator('a[href*="action=edit"]').evaluateAll((links) => links.map((a) => a.href));
    assert.ok(kinds.length >= 3, 'the choices page offers the kinds');
    for (const kind of kinds) {
      await site.open(page, '/vistrel/admin/');
      body = await frame(page, 'rptBody');
      await body.goto(kind);
      if (await body.locator('frame[name="optSide"]').count()) await walkSideMenu(walk, page, body);
      else await walk.collect(body);
    }

    // The sample report: listed on the site page, its settings through Edit,
    // its pages through View.
    await site.open(page, '/vistrel/admin/');
    body = await frame(page, 'rptBody');
    await body.selectOption('select[name="optReport"]', 'sample');
    await Promise.all([body.waitForNavigation({ waitUntil: 'load' }), body.click('input[value="Edit report"]')]);
    await walkSideMenu(walk, page, body);
    await site.open(page, '/vistrel/admin/');
    body = await frame(page, 'rptBody');
    await body.selectOption('select[name="optReport"]', 'sample');
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), body.click('input[value="View report"]')]);
    await walk.collect(page.mainFrame());

    // The site-wide reports' pages and their help: eight pages of the web
    // kind, six of the proxy kind and five of the FTP kind, and the options.
    const helped = await walkSiteWide(walk, page);
    assert.equal(helped.size, 20, [...helped].join(' '));

    // The engine's report windows: every page of every period their top
    // frame offers, and the addresses behind its buttons.
    for (const name of ['webdemo', 'proxydemo', 'ftpdemo', 'sample']) {
      await site.open(page, `/vistrel/${name}/index.html`);
      const top = await frame(page, 'rptTop');
      await walk.collect(page.mainFrame());
      const values = (select) => top.locator(`select[name="${select}"] option`).evaluateAll((o) => o.map((x) => x.value));
      const pages = await values('optReport');
      const periods = await values('optPeriod');
      assert.ok(name === 'sample' || periods.length > 1, `${name} offers the months it holds`);
      for (const period of periods)
        for (const p of pages) if (p !== '-archive-') walk.add(site.url(`/vistrel/${name}/${period}/${p}`), top.url());
      for (const link of await top.evaluate(() => [sEdit, sHTMLUrl + '../' + sHelp, sAdmin])) walk.add(link, top.url());
    }

    // Then everything those pages named, and what those name in turn.
    walk.add(site.url('/vistrel/'), site.url('/'));
    walk.add(site.url('/favicon.ico'), site.url('/'));
    for (let visited = 0; walk.queue.length; ++visited) {
      assert.ok(visited < 2000, 'the walk ends');
      const { url, from } = walk.queue.shift();
      const answer = await page.goto(url).catch((e) => { walk.problems.add(`${url} (on ${from}): ${e.message}`); });
      if (!answer) continue;
      if (answer.status() !== 200) walk.problems.add(`${answer.status()} ${url} (on ${from})`);
      if ((answer.headers()['content-type'] || '').startsWith('text/html')) {
        await page.waitForLoadState('load');
        // A page a person opens as a window of its own has a title; a help
        // page leads back to the help index.
        if (titled.test(url) && !(await page.title()).trim()) walk.problems.add(`no title: ${url} (on ${from})`);
        if (/\/hlp(?!index)\w*\.html$/.test(url) && !(await page.locator('a[href$="hlpindex.html"]').count()))
          walk.problems.add(`no way back to the help index: ${url}`);
        await walk.collect(page.mainFrame());
      }
    }
    assert.ok(walk.problems.size === 0, `the walk met:\n  ${[...walk.problems].join('\n  ')}`);
  }));
