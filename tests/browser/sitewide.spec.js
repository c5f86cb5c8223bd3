// A site-wide web report in a real browser: made through vsadmin over a
// dozen web reports (the demo's two and ten made here), its window opened, the page and period switched in the
// top frame, a ranked page paged through, its graph drawn as bars, its rows
// exported as CSV and RTF, and an update run until the progress page hands
// the window back to the report.
import assert from 'node:assert/strict';
import { renameSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { frame, scriptBudget, startSite, textOf } from './lib.js';

let site;
before(async () => { site = await startSite({ timeout: 3 * scriptBudget }); });
after(async () => { await site?.stop(); });

// Creation runs the engine before it answers (over twelve members for the
// site-wide report): on a loaded machine that outlasts a browser action.
const slow = 120000;

const members = Array.from({ length: 10 }, (_, i) => `member${String(i + 1).padStart(2, '0')}`);

// Rank numbers of a ranked page's rows.
async function ranks(body) {
  const cells = await body.locator('td:text-matches("^\\\\d+\\\\.$")').allTextContents();
  return cells.map((s) => Number(s.replace('.', '')));
}

test('a site-wide web report: pages, periods, paging, graph, exports and update', () =>
  site.step('sitewide-report', async (page) => {
    // A creation answers with the new report's settings to go on to.
    const create = async (name, type) => {
      const answer = await site.adminPost(page, { base: 'create', report: name, type }, { timeout: slow, maxRedirects: 0 });
      assert.equal(answer.headers().location, site.url(`/cgi-bin/${name}/vscgi.cgi?base=options&action=edit&admin=1`),
        `${name} is created`);
    };
    for (const name of members) await create(name, '1');
    await create('overall', '101');

    // Its window: the bandwidth page of all dates, ten reports of twelve.
    await site.open(page, '/vistrel/overall/index.html');
    const top = await frame(page, 'rptTop');
    let body = await frame(page, 'rptBody');
    await body.waitForURL(/\/overall\/Full\/bandwidth\.html$/);
    assert.match(await textOf(body), /Reports shown: 10 of 12/);
    assert.deepEqual(await ranks(body), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);

    // Another page and another period from the top frame.
    const pages = await top.locator('select[name="optReport"] option').evaluateAll((o) => o.map((x) => x.value));
    assert.deepEqual(pages, ['bandwidth.html', 'browser.html', 'dow.html', 'hit.html', 'platform.html',
      'time.html', 'view.html', 'visit.html']);
    await Promise.all([body.waitForURL(/\/Full\/hit\.html$/), top.selectOption('select[name="optReport"]', 'hit.html')]);
    assert.match(await textOf(body), /Hits/);
    const periods = await top.locator('select[name="optPeriod"] option').evaluateAll((o) => o.map((x) => x.value));
    assert.equal(periods[0], 'Full');
    if (periods.length > 1) {
      await Promise.all([body.waitForURL(new RegExp(`/${periods[1]}/hit\\.html$`)),
        top.selectOption('select[name="optPeriod"]', periods[1])]);
      assert.match(await textOf(body), /Reports shown:/);
      await Promise.all([body.waitForURL(/\/Full\/hit\.html$/), top.selectOption('select[name="optPeriod"]', 'Full')]);
    }

    // The next page of the ranked list, made by the viewer.
    await Promise.all([body.waitForURL(/\/overall\/dynamic\/sw\w{6}\.html$/), body.click('a:has-text("Next 2")')]);
    assert.deepEqual(await ranks(body), [11, 12]);
    assert.match(await textOf(body), /Reports shown: 2 of 12/);
    await Promise.all([body.waitForNavigation(), body.click('a:has-text("First 10")')]);
    assert.deepEqual(await ranks(body), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);

    // The graph of the page: one bar per report shown.
    const [graph] = await Promise.all([page.context().waitForEvent('page'), top.click('input[value="Graph"]')]);
    await graph.waitForLoadState();
    await graph.locator('svg.vs-graph').first().waitFor();
    assert.equal(await graph.locator('svg.vs-graph[data-dataset="1"] rect.vs-bar').count(), 10);
    await graph.close();

    // Exports of all twelve rows: CSV and RTF.
    const viewer = site.url('/cgi-bin/overall/vscgi.cgi');
    const csv = await page.request.get(`${viewer}?base=export&type=hit&total=12&category=Full`);
    assert.equal(csv.status(), 200);
    const lines = (await csv.text()).trim().split('\n');
    assert.equal(lines.length, 13, 'a header and twelve rows');
    assert.match(lines[0], /^"Report name","Title","Hits","Percent"/);
    const rtf = await page.request.get(`${viewer}?base=export&type=hit&format=2&start=1&show=12&category=Full`);
    assert.equal(rtf.status(), 200);
    const rtfText = await rtf.text();
    assert.ok(rtfText.startsWith('{\\rtf1'), 'an RTF document');
    assert.equal((rtfText.match(/\{\\row \}/g) || []).length, 13, 'a heading row and twelve rows');

    // Update: the progress page, then the report again once the engine is done.
    const bodyAt = (pattern) => page.waitForFunction((source) => {
      const f = window.frames.rptBody;
      try { return !!f && new RegExp(source).test(f.location.href); } catch { return false; }
    }, pattern, { timeout: 60000, polling: 200 });
    await top.click('input[value="Update"]');
    await bodyAt('base=status$');
    assert.match(await textOf(await frame(page, 'rptBody')), /Updating the report/);
    await page.waitForFunction(() => {
      const f = window.frames.rptBody;
      return f && /\/Full\/bandwidth\.html$/.test(f.location.href);
    }, null, { timeout: 60000, polling: 500 });
    body = await frame(page, 'rptBody');
    assert.match(await textOf(body), /Reports shown: 10 of 12/);

    // An update whose engine cannot be started: the window says so, never
    // "Updating" for ever, and its link shows the report as it stands.
    const engine = path.join(site.root, 'vistrel');
    renameSync(engine, `${engine}.away`);
    try {
      await (await frame(page, 'rptTop')).click('input[value="Update"]');
      await bodyAt('base=status$');
      body = await frame(page, 'rptBody');
      await body.locator('text=the update never began').waitFor({ timeout: 30000 });
      assert.doesNotMatch(await textOf(body), /Updating the report/);
      await Promise.all([body.waitForURL(/\/overall\/Full\/bandwidth\.html$/),
        body.click('a:has-text("Show the report")')]);
      assert.match(await textOf(body), /Reports shown: 10 of 12/);
    } finally {
      renameSync(`${engine}.away`, engine);
    }
  }));
