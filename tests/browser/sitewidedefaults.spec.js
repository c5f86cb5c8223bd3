// The default settings of site-wide web reports edited through vsadmin as a
// person would (the title, an include-list entry added and then changed, the
// locale), reached through the page of default settings and the side menu;
// then a site-wide report is created through the new-report form and starts
// with those settings. And the demo's site-wide reports of every kind, as the
// demo installs them, show a title in any script as typed and their times on
// the demo's 24-hour clock.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { addThenChangeEntry, clickAndSee, fillForm, frame, startSite, submitForm, textOf } from './lib.js';

let site;
before(async () => { site = await startSite(); });
after(async () => { await site?.stop(); });

// Opens a page of the side menu and waits for its subtitle in the body.
async function fromMenu(page, link, text) {
  const side = await frame(page, 'optSide');
  await side.click(`a:text-is("${link}")`);
  const body = await frame(page, 'optBody');
  await body.locator(`text=${text}`).first().waitFor();
  return body;
}

test('site-wide web defaults are edited and carried into a new site-wide report', () =>
  site.step('sitewide-defaults', async (page) => {
    // The page of default settings leads to the site-wide web defaults.
    await site.openAdmin(page, 'base=options');
    await Promise.all([page.waitForNavigation(), page.click('a:text-is("Default settings of site-wide web reports")')]);
    let body = await frame(page, 'optBody');
    assert.match(await textOf(body), /Default settings of new site-wide web reports/);

    // Title.
    await body.fill('input[name="Organization"]', 'All our shops');
    await clickAndSee(body, 'input[value="Save settings"]', 'The default settings are saved.');
    await clickAndSee(body, 'input[value="Continue"]', 'General settings');
    assert.equal(await body.inputValue('input[name="Organization"]'), 'All our shops');

    // An include-list entry: added, then changed.
    body = await fromMenu(page, 'Included Reports', 'Reports to include');
    assert.match(await textOf(body), /- N\/A -/);
    await addThenChangeEntry(body, { mode: '1', text: 'shop-', shown: 'Starts with: shop-' },
      { mode: '3', text: 'shop', shown: 'Contains: shop' });
    assert.doesNotMatch(await textOf(body), /Starts with/);

    // Locale: no alternate date format for site-wide reports.
    body = await fromMenu(page, 'Locale', 'Time format');
    assert.equal(await body.locator('select[name="LocaleAltDate"]').count(), 0);
    await fillForm(body, { LocaleTime: '2', LocaleDate: '3', LocaleCharSet: '1' });
    await clickAndSee(body, 'input[value="Save settings"]', 'The default settings are saved.');

    // The other two pages of the menu open too.
    await fromMenu(page, 'Password', 'Protect updating');
    await fromMenu(page, 'Excluded Reports', 'Reports to exclude');

    const defaults = 'data/admin/oweb.cfg';
    assert.equal(site.readFile(defaults), '101\nAll our shops\n2\n3\n1\n\n0\n0\n1\n3\nshop\n0\n');

    // A new site-wide web report starts from these defaults.
    await site.open(page, '/vistrel/admin/');
    body = await frame(page, 'rptBody');
    await Promise.all([body.waitForNavigation(), body.click('input[value="New report"]')]);
    await fillForm(body, { rptName: 'Overall', rptType: '101' });
    await submitForm(body);
    await body.waitForURL(/\/cgi-bin\/overall\/vscgi\.cgi\?base=options&action=edit&admin=1$/);
    assert.equal(site.readFile('data/overall/overall.cfg'), site.readFile(defaults));
    const general = await frame(body, 'optBody');
    await general.locator('input[name="Organization"]').waitFor();
    assert.equal(await general.inputValue('input[name="Organization"]'), 'All our shops');
    assert.match(await textOf(general), /All our shops/);
    const side = await frame(body, 'optSide');
    await side.click('a:text-is("Included Reports")');
    const list = await frame(body, 'optBody');
    await list.locator('text=Contains: shop').first().waitFor();

    // The site page lists it under the title it took over.
    await site.open(page, '/vistrel/admin/');
    body = await frame(page, 'rptBody');
    const option = body.locator('select[name="optReport"] option');
    // Beside the demo's sample reports.
    assert.deepEqual((await option.allTextContents()).map((s) => s.trim()).filter((s) => !/\((\w+demo|sample|site(web|proxy|ftp))\)$/.test(s)),
      ['All our shops (overall)']);
  }));

test('the demo\'s site-wide reports show a title in any script and a 24-hour clock', () =>
  site.step('sitewide-locale', async (page) => {
    for (const name of ['siteweb', 'siteproxy', 'siteftp']) {
      const title = `Ελληνικά 日本語 ${name}`;
      await site.open(page, `/cgi-bin/${name}/vscgi.cgi?base=options&action=edit`);
      const general = await frame(page, 'optBody');
      await general.fill('input[name="Organization"]', title);
      await clickAndSee(general, 'input[value="Save settings"]', 'The settings are saved.');

      // Its pages follow from the next update, which hands the window back
      // to the report when it ends (at once, over the demo's few reports).
      await site.open(page, `/vistrel/${name}/index.html`);
      await (await frame(page, 'rptTop')).click('input[value="Update"]');
      await page.waitForFunction((shown) => {
        const f = window.frames.rptBody;
        try { return /\/Full\/bandwidth\.html$/.test(f.location.href) && f.document.body.innerText.includes(shown); } catch { return false; }
      }, title, { timeout: 60000, polling: 300 }).catch(async () => {
        throw new Error(`${name} does not show its title as typed: ${(await textOf(await frame(page, 'rptBody'))).slice(0, 80)}`);
      });
      const body = await frame(page, 'rptBody');
      assert.equal((await body.locator('font[size="+2"]').first().innerText()).trim(), title, name);
      const footer = await textOf(body);
      assert.match(footer, / at \d\d:\d\d by /, `${name}: ${footer}`);
      assert.doesNotMatch(footer, /\d (AM|PM) by /, name);
    }
  }));
