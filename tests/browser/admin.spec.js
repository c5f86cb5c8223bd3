// The administration window in a real browser: a report is created through
// the new-report form (a refused name first) and the window goes on to its
// own settings; it shows on the site page beside the demo's sample report
// with the title of its settings, opens its first page, is refused removal
// while a request writes its pages, and is removed again with everything it
// had, back on the site page; its name can then be made again.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { fillForm, frame, submitForm, startSite, textOf } from './lib.js';

let site;
before(async () => { site = await startSite(); });
after(async () => { await site?.stop(); });

const reportFiles = ['data/shop', 'data/shop/shop.cfg', 'html/shop/Full', 'html/shop/index.html',
  'cgi-bin/shop/vscgi.cgi', 'cgi-bin/shop/vscgi.cfg'];

test('create a report through the form, see it on the site page, remove it', () =>
  site.step('admin-create-remove', async (page) => {
    // The demo's sample reports (three of traffic, three site-wide) are there already.
    await site.open(page, '/vistrel/admin/');
    let body = await frame(page, 'rptBody');
    const listed = async () => (await body.locator('select[name="optReport"] option').allTextContents()).map((s) => s.trim());
    const samples = await listed();
    assert.equal(samples.length, 7);
    assert.ok(samples.includes('Sample web report, no logs (sample)'));
    assert.match(await textOf(body), /Total Reports: 7/);

    // The New button of the site page, then a name the check refuses.
    await Promise.all([body.waitForNavigation(), body.click('input[value="New report"]')]);
    await fillForm(body, { rptName: 'shop/..', rptType: '1' });
    await submitForm(body);
    assert.match(await textOf(body), /Errors: This name cannot be used: it is empty/);
    assert.equal(await body.inputValue('input[name="rptName"]'), 'shop/..');

    // A good name: creation, then straight on to the new report's own
    // settings.
    await fillForm(body, { rptName: 'Shop', rptType: '1' });
    await submitForm(body);
    await body.waitForURL(/\/cgi-bin\/shop\/vscgi\.cgi\?base=options&action=edit&admin=1$/);
    await frame(body, 'optBody');
    for (const file of reportFiles) assert.ok(existsSync(path.join(site.root, file)), `${file} is made`);
    assert.match(site.readFile('html/shop/Full/executive.html'), /No logs have been analysed/);

    // The site page lists it under the title of its settings.
    await site.open(page, '/vistrel/admin/');
    body = await frame(page, 'rptBody');
    assert.deepEqual((await listed()).filter((s) => !samples.includes(s)), ['Web site (shop)']);
    assert.match(await textOf(body), /Total Reports: 8/);

    // View without a choice is refused; with one it opens the report's page.
    await body.click('input[value="View report"]');
    assert.deepEqual(page.dialogs, ['Please choose the report to view first.']);
    await body.selectOption('select[name="optReport"]', 'shop');
    await Promise.all([page.waitForURL(site.url('/vistrel/shop/index.html')), body.click('input[value="View report"]')]);
    assert.match(await textOf(await frame(page, 'rptBody')), /No logs have been analysed for this report yet/);

    // Remove while a request of the report's viewer writes its pages (its
    // shared lock held here for longer than a removal waits): refused with
    // a page saying so, the report whole.
    await site.open(page, '/vistrel/admin/');
    body = await frame(page, 'rptBody');
    const writer = spawn('flock', ['--no-fork', '-s', path.join(site.root, 'data', 'shop'), 'sleep', '60'],
      { stdio: 'ignore' });
    try {
      await new Promise((resolve) => { setTimeout(resolve, 300); });
      await body.selectOption('select[name="optReport"]', 'shop');
      await Promise.all([body.waitForNavigation({ timeout: 30000 }), body.click('input[value="Remove report"]')]);
      assert.match(await textOf(body), /Report not removed/);
      assert.match(await textOf(body), /The report shop is in use by other requests, so it was not removed/);
      for (const file of reportFiles) assert.ok(existsSync(path.join(site.root, file)), `${file} stays`);
    } finally {
      writer.kill();
    }
    await new Promise((resolve) => {
      if (writer.exitCode !== null || writer.signalCode !== null) resolve();
      else writer.once('exit', resolve);
    });

    // Remove, confirmed: back on the site page, everything gone.
    await site.open(page, '/vistrel/admin/');
    body = await frame(page, 'rptBody');
    await body.selectOption('select[name="optReport"]', 'shop');
    page.dialogs.length = 0;
    await Promise.all([body.waitForNavigation(), body.click('input[value="Remove report"]')]);
    assert.deepEqual(page.dialogs, ['Remove the data of Web site (shop)?']);
    await body.waitForURL(/vsadmin\.cgi\?base=site$/);
    assert.deepEqual(await listed(), samples);
    for (const dir of ['data/shop', 'html/shop', 'cgi-bin/shop'])
      assert.ok(!existsSync(path.join(site.root, dir)), `${dir} is removed`);

    // The name can be made again.
    const again = await site.adminPost(page, { base: 'create', report: 'shop', type: '1' }, { maxRedirects: 0 });
    assert.equal(again.status(), 302, 'shop is made again');
    for (const file of reportFiles) assert.ok(existsSync(path.join(site.root, file)), `${file} is made again`);
  }));
