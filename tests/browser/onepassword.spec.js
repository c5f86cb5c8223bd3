// A protected site-wide report walked as its owner would in one visit: the
// password is typed once, at the first prompt, and every settings page of
// the side menu, a save and the update from the report's window follow
// without another prompt. A browser without the cookie that entry set is
// asked again.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { frame, scriptBudget, startSite, textOf } from './lib.js';

let site;
before(async () => { site = await startSite({ timeout: 3 * scriptBudget }); });
after(async () => { await site?.stop(); });

const report = 'siteweb';
const config = `data/${report}/${report}.cfg`;

test('one password entry walks the settings and the update of a protected report', () =>
  site.step('one-password-entry', async (page) => {
    const viewer = site.url(`/cgi-bin/${report}/vscgi.cgi`);
    // The owner sets a password and protects the settings and the update.
    await site.open(page, `/cgi-bin/${report}/vscgi.cgi?base=options&action=edit`);
    let body = await frame(page, 'optBody');
    await body.goto(`${viewer}?base=options&action=doedit&type=password&admin=0&defaults=0`);
    await body.fill('input[name="NewPassword"]', 'once-only');
    await body.fill('input[name="NewPassword2"]', 'once-only');
    await body.check('input[name="ProtectOptions"]');
    await body.check('input[name="ProtectUpdate"]');
    await body.click('input[value="Save settings"]');
    await body.locator('text=Settings saved').waitFor();

    // Every password prompt met from here on is counted.
    let entries = 0;
    const typePassword = async (scope) => {
      entries += 1;
      await scope.fill('input[name="password"]', 'once-only');
      await Promise.all([scope.waitForNavigation(), scope.click('input[type="SUBMIT"]')]);
    };

    // The settings: one prompt, then the frameset and its pages.
    await site.open(page, `/cgi-bin/${report}/vscgi.cgi?base=options&action=edit`);
    assert.equal(await page.locator('input[name="password"]').count(), 1, 'the settings ask for the password');
    await typePassword(page);
    body = await frame(page, 'optBody');
    await body.locator('input[name="Organization"]').waitFor();
    const side = await frame(page, 'optSide');
    const labels = await side.locator('a[onclick]').evaluateAll((links) => links.map((a) => a.innerText.trim()));
    assert.ok(labels.length >= 4, 'the side menu has its entries');
    for (const label of labels) {
      await Promise.all([body.waitForNavigation({ waitUntil: 'load' }),
        side.locator('a[onclick]', { hasText: label }).first().click()]);
      const text = await textOf(body);
      assert.ok(!/Type the password|Password required/i.test(text) || label === 'Password',
        `"${label}" opens without a prompt`);
      if (label !== 'Password')
        assert.equal(await body.locator('input[name="password"]').count(), 0, `"${label}" asks for no password`);
    }

    // A save without typing anything.
    await body.goto(`${viewer}?base=options&action=doedit&type=general&admin=0&defaults=0`);
    await body.fill('input[name="Organization"]', 'Walked once');
    await body.click('input[value="Save settings"]');
    await body.locator('text=Settings saved').waitFor();
    assert.equal(site.readFile(config).split('\n')[1], 'Walked once');

    // The update from the report's window starts without a prompt.
    await site.open(page, `/vistrel/${report}/index.html`);
    const top = await frame(page, 'rptTop');
    // The button waits while an update of the report still runs.
    await top.locator('input[value="Update"]:enabled').waitFor({ timeout: 60000 });
    await top.click('input[value="Update"]');
    await page.waitForFunction(() => {
      const f = window.frames.rptBody;
      try { return !!f && /base=status$/.test(f.location.href); } catch { return false; }
    }, null, { timeout: 60000, polling: 200 });
    assert.match(await textOf(await frame(page, 'rptBody')), /Updating the report|Starting the update/);
    assert.equal(entries, 1, 'the password was typed once');

    // Another browser, without that cookie, is asked again.
    await page.context().clearCookies();
    await site.open(page, `/cgi-bin/${report}/vscgi.cgi?base=options&action=doedit&type=general&admin=0&defaults=0`);
    assert.equal(await page.locator('input[name="password"]').count(), 1, 'a browser without the cookie is asked');
  }));
