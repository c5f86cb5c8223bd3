// The default settings of site-wide web reports edited through vsadmin as a
// person would (the title, an include-list entry added and then changed, the
// locale), reached through the page of default settings and the side menu;
// then a site-wide report is created through the new-report form and starts
// with those settings.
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
    await Promise.all([body.waitForNavigation(), body.click('text=Edit its settings')]);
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
