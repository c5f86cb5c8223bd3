// A sample web report's settings through its viewer stand-in: a password is
// set; "edit" is then refused with a wrong password and opens with the
// right one, which stands for the rest of the visit; a browser without that
// visit's cookie is asked on every page, a save without the password is
// refused and changes nothing, and the password typed at the prompt that
// follows saves what was typed, in the same frame.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { frame, startSite, textOf } from './lib.js';

let site;
before(async () => { site = await startSite(); });
after(async () => { await site?.stop(); });

const config = 'data/sample/sample.cfg';

test('a report password guards editing and saving', () =>
  site.step('web-report-password', async (page) => {
    const viewer = site.url('/cgi-bin/sample/vscgi.cgi');
    await site.open(page, '/cgi-bin/sample/vscgi.cgi?base=options&action=edit');
    let body = await frame(page, 'optBody');
    await body.goto(`${viewer}?base=options&action=doedit&type=password&admin=0&defaults=0`);
    await body.fill('input[name="NewPassword"]', 's3cret');
    await body.fill('input[name="NewPassword2"]', 's3cret');
    await body.check('input[name="ProtectOptions"]');
    await body.click('input[value="Save settings"]');
    await body.locator('text=Settings saved').waitFor();
    assert.match(site.readFile(config).split('\n')[19], /^\$(y|6)\$/, 'a salted modern password hash is stored');

    // edit: the password page, a wrong password, then the right one.
    await site.open(page, '/cgi-bin/sample/vscgi.cgi?base=options&action=edit');
    assert.equal(await page.locator('input[name="password"]').count(), 1, 'edit asks for the password');
    await page.fill('input[name="password"]', 'wrong');
    await Promise.all([page.waitForNavigation(), page.click('input[type="SUBMIT"]')]);
    assert.equal(await page.locator('frame[name="optBody"]').count(), 0, 'a wrong password opens nothing');
    assert.equal(await page.locator('input[name="password"]').count(), 1, 'the password is asked again');
    await page.fill('input[name="password"]', 's3cret');
    await Promise.all([page.waitForNavigation(), page.click('input[type="SUBMIT"]')]);
    assert.ok(!page.url().includes('s3cret'), 'the password does not travel in the address');
    // The password typed once opens the settings page of the frameset too.
    body = await frame(page, 'optBody');
    await body.locator('input[name="Organization"]').waitFor();
    assert.equal(await body.locator('input[name="password"]').count(), 0, 'no second entry in the same visit');

    // A browser without the visit's cookie: the settings page itself shows
    // nothing of a protected report until the password is typed for it.
    await page.context().clearCookies();
    await body.goto(`${viewer}?base=options&action=doedit&type=general&admin=0&defaults=0`);
    await body.locator('input[name="password"]').waitFor();
    assert.equal(await body.locator('input[name="Organization"]').count(), 0, 'no settings without the password');
    await body.fill('input[name="password"]', 's3cret');
    await Promise.all([body.waitForNavigation(), body.click('input[type="SUBMIT"]')]);
    assert.equal(await body.locator('input[name="Organization"]').count(), 1, 'the right password opens the settings');
    await page.context().clearCookies();

    // A save without the password is refused and changes nothing.
    const before = site.readFile(config);
    await body.fill('input[name="Organization"]', 'Changed');
    await body.click('input[value="Save settings"]');
    await body.locator('text=Nothing has been saved yet').waitFor();
    await body.locator('input[name="password"]').first().waitFor();
    assert.equal(await body.locator('text=Settings saved').count(), 0, 'the save is refused');
    assert.equal(site.readFile(config), before, 'the settings file is unchanged');
    assert.equal(await body.locator('input[type="TEXT" i][name="Organization"]').count(), 0, 'no settings form');

    // The password typed there saves the title as typed, in the body frame
    // of the same options frameset: no second frameset inside it.
    await body.fill('input[name="password"]', 's3cret');
    await Promise.all([body.waitForNavigation(), body.click('input[type="SUBMIT"]')]);
    await body.locator('text=Settings saved').waitFor();
    assert.equal(await body.locator('frameset, frame').count(), 0, 'no frameset inside the body frame');
    assert.equal(page.frames().filter((f) => f.name() === 'optBody').length, 1);
    assert.equal(site.readFile(config).split('\n')[2], 'Changed');

    // With the password typed in the form it is saved.
    await page.context().clearCookies();
    await body.goto(`${viewer}?base=options&action=doedit&type=general&admin=0&defaults=0`);
    await body.fill('input[name="password"]', 's3cret');
    await Promise.all([body.waitForNavigation(), body.click('input[type="SUBMIT"]')]);
    await body.fill('input[name="Organization"]', 'Changed');
    await body.fill('input[name="password"]', 's3cret');
    await body.click('input[value="Save settings"]');
    await body.locator('text=Settings saved').waitFor();
    assert.equal(site.readFile(config).split('\n')[2], 'Changed');

    // From the site page of the administration window: the password prompt
    // and the settings behind it run in its body frame without a script
    // error (its top frame is the administration's own).
    await page.context().clearCookies();
    await site.open(page, '/vistrel/admin/');
    const admin = await frame(page, 'rptBody');
    await admin.selectOption('select[name="optReport"]', 'sample');
    await Promise.all([admin.waitForNavigation(), admin.click('input[value="Edit report"]')]);
    await admin.fill('input[name="password"]', 's3cret');
    await Promise.all([admin.waitForNavigation(), admin.click('input[type="SUBMIT"]')]);
    // Its settings page follows without a second entry.
    body = await frame(admin, 'optBody');
    await body.locator('input[name="Organization"]').waitFor();
    assert.equal(await body.locator('input[name="password"]').count(), 0, 'no second entry from the administration');
    assert.equal(await body.inputValue('input[name="Organization"]'), 'Changed');
  }));
