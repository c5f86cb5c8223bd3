// A site-wide report whose last tally left a member out, in a real browser:
// its pages, the page the viewer makes when the list is paged, the graph
// and the exports name the member and why; after a clean tally none does.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { renameSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { frame, scriptBudget, startSite, textOf } from './lib.js';

let site;
before(async () => { site = await startSite({ timeout: 3 * scriptBudget }); });
after(async () => { await site?.stop(); });

const slow = 120000;
const note = 'Left out of these figures: noted2 (no usable settings).';

test('the members a tally left out are named on every page until a clean tally', () =>
  site.step('tally-note', async (page) => {
    for (const [name, type] of [['noted1', '1'], ['noted2', '1'], ['notedsite', '101']]) {
      const answer = await site.adminPost(page, { base: 'create', report: name, type }, { timeout: slow, maxRedirects: 0 });
      assert.equal(answer.status(), 302, `${name} is created`);
    }
    // The engine's run of the site-wide report: 4 when it left members out.
    const tally = () => spawnSync(path.join(site.root, 'vistrel'), ['notedsite', '-update', '-quiet', '-dir', site.root],
      { cwd: site.root, timeout: slow }).status;
    const settings = path.join(site.root, 'data', 'noted2', 'noted2.cfg');
    renameSync(settings, `${settings}.away`);
    assert.equal(tally(), 4);

    const viewer = site.url('/cgi-bin/notedsite/vscgi.cgi');
    const walk = async (expected) => {
      const holds = (text, what) => (expected ? assert.ok(text.includes(note), `${what} names the member left out`)
        : assert.ok(!text.includes('Left out'), `${what} names nobody`));
      await site.open(page, '/vistrel/notedsite/index.html');
      const top = await frame(page, 'rptTop');
      let body = await frame(page, 'rptBody');
      await body.waitForURL(/\/notedsite\/Full\/bandwidth\.html$/);
      holds(await textOf(body), 'the bandwidth page');
      await Promise.all([body.waitForURL(/\/Full\/hit\.html$/), top.selectOption('select[name="optReport"]', 'hit.html')]);
      holds(await textOf(body), 'the hits page');

      // Paged by the viewer, one report a page.
      await body.evaluate((url) => { window.location.href = url; },
        `${viewer}?base=drilldown&type=hit&start=1&show=1&category=Full`);
      body = await frame(page, 'rptBody');
      await body.waitForURL(/\/notedsite\/dynamic\/sw\w{6}\.html$/);
      await body.locator('a:has-text("Next 1")').waitFor();
      const first = body.url();
      await Promise.all([body.waitForURL((u) => u.href !== first && /\/dynamic\/sw\w{6}\.html$/.test(u.href)),
        body.click('a:has-text("Next 1")')]);
      holds(await textOf(body), 'a page the viewer made');

      // The graph of that page.
      const [graph] = await Promise.all([page.context().waitForEvent('page'), top.click('input[value="Graph"]')]);
      await graph.waitForLoadState();
      holds(await graph.locator('body').innerText(), 'the graph page');
      await graph.close();

      // The exports.
      for (const [query, what] of [['type=hit&total=3&category=Full', 'the CSV export'],
        ['type=hit&format=2&category=Full', 'the RTF export'], ['type=bandwidth&format=1&category=Full', 'the HTML export'],
        ['type=dayofweek&format=2&category=Full', 'the day export']]) {
        const answer = await page.request.get(`${viewer}?base=export&${query}`);
        assert.equal(answer.status(), 200, what);
        holds(await answer.text(), what);
      }
    };
    await walk(true);

    // The member has its settings again: a clean tally, and no note anywhere.
    renameSync(`${settings}.away`, settings);
    assert.equal(tally(), 0);
    await walk(false);
  }));
