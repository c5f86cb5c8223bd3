// vsadmin's front door in a real browser behind lighttpd: the demo's index
// page and its tracked link, the usage page for requests it does not know
// (by address and by a posted form), the page shown while editing is
// switched off, and a settings side page loading its choice into the body
// frame of an options frameset.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { fillForm, frame, frameText, startSite, submitForm, textOf } from './lib.js';

const usage = 'Incorrect usage. Please inform your system administrator.';

let site;
before(async () => { site = await startSite(); });
after(async () => { await site?.stop(); });

test('the index page links to vsadmin and its tracked link lands on the help page', () =>
  site.step('index', async (page) => {
    await site.open(page, '/vistrel/');
    assert.equal(await page.title(), 'Vistrel demo');
    // Its ways into the administration and into the sample report's settings
    // open in their windows, under the top bar with Help and the way back.
    for (const { link, body, back } of [
      { link: 'Default settings of new reports', body: site.adminURL({ base: 'options' }), back: 'Reports' },
      { link: 'Create a report', body: site.adminURL({ base: 'new' }), back: 'Reports' },
      { link: 'Settings of the sample web report', body: site.url('/cgi-bin/sample/vscgi.cgi?base=options&action=edit'),
        back: 'Administration' },
    ]) {
      await site.open(page, '/vistrel/');
      await Promise.all([page.waitForNavigation(), page.getByRole('link', { name: link }).click()]);
      assert.ok((await page.title()).trim(), `${link}: the window has a title`);
      const top = await frame(page, 'rptTop');
      for (const button of ['Help', back])
        assert.equal(await top.locator(`input[value="${button}"]`).count(), 1, `${link}: the top bar offers ${button}`);
      assert.equal((await frame(page, 'rptBody')).url(), body, `${link}: the body`);
    }
    await site.open(page, '/vistrel/');

    await Promise.all([page.waitForURL(site.url('/vistrel/hlpindex.html')), page.getByRole('link', { name: 'A tracked link' }).click()]);
    assert.equal(await page.title(), 'Vistrel help');
    assert.match(await textOf(page), /The site page lists every report/);
  }));

test('requests vsadmin does not know get the usage page', () =>
  site.step('usage', async (page) => {
    for (const query of [{ base: 'bogus' }, '', { base: 'SITE' }, { base: 'site ' }]) {
      const answer = await site.openAdmin(page, query);
      assert.equal(answer.status(), 200);
      assert.match(answer.headers()['content-type'], /^text\/html/);
      assert.equal((await textOf(page)).trim(), usage, `query ${JSON.stringify(query)}`);
    }
  }));

// A form of our own that posts to vsadmin, as the option pages' forms do,
// served as /vistrel/NAME (a new name for each form: the browser keeps pages).
function formPage(name, fields) {
  const inputs = fields.map((field) => `<INPUT TYPE="TEXT" NAME="${field}">`).join('\n');
  site.writeFile(`html/${name}`, `<HTML><BODY>\n<FORM METHOD="POST" ACTION="${site.adminURL()}">\n${inputs}\n` +
    '<INPUT TYPE="SUBMIT" VALUE="Go">\n</FORM>\n</BODY></HTML>\n');
  return `/vistrel/${name}`;
}

test('a posted request vsadmin does not know gets the usage page', () =>
  site.step('usage-post', async (page) => {
    await site.open(page, formPage('usageform.html', ['base', 'rptName']));
    await fillForm(page, { base: 'report', rptName: 'a&b=c' });
    const answer = await submitForm(page, { button: 'Go' });
    assert.equal(answer.request().method(), 'POST');
    assert.equal((await textOf(page)).trim(), usage);
  }));

test('with editing switched off, changes get the editing-disabled page', () =>
  site.step('disabled', async (page) => {
    site.setOptionsDisabled(true);
    try {
      await site.openAdmin(page, { base: 'new' });
      const text = await textOf(page);
      assert.match(text, /Editing is switched off/);
      assert.match(text, /Reports and their settings cannot be changed in this installation\./);

      await site.open(page, formPage('newform.html', ['base', 'rptName', 'rptType']));
      await fillForm(page, { base: 'newverify', rptName: 'fresh', rptType: '1' });
      await submitForm(page);
      assert.equal(page.url(), site.adminURL());
      assert.match(await textOf(page), /Editing is switched off/);
    } finally {
      site.setOptionsDisabled(false);
    }
  }));

test('a settings side page loads the chosen settings page into the body frame', () =>
  site.step('side-frame', async (page) => {
    // The frameset holds what the side pages read: the CGI address, the
    // programs' extension, and whether these are default settings.
    const body = site.adminURL('base=options&action=doedit&type=general&admin=1&defaults=2');
    site.writeFile('html/optframes.html', `<HTML><HEAD><SCRIPT LANGUAGE="JavaScript">
var sCGIUrl = '${site.url('/cgi-bin/admin/')}'; var sExt = 'cgi'; var bAdmin = 1; var bDefaults = 1;
var sHelp = ''; function SetHelp( sType ) { sHelp = sType; }
</SCRIPT></HEAD>
<FRAMESET COLS="25%,*">
<FRAME NAME="optSide" SRC="proxyside.html">
<FRAME NAME="optBody" SRC="${body.replace(/&/g, '&amp;')}">
</FRAMESET></HTML>
`);
    await site.open(page, '/vistrel/optframes.html');
    const side = await frame(page, 'optSide');
    assert.match(await frameText(page, 'optSide'), /Proxy report settings/);
    const bodyFrame = await frame(page, 'optBody');
    await Promise.all([bodyFrame.waitForNavigation(), side.getByRole('link', { name: 'General' }).click()]);
    const shown = new URL(bodyFrame.url());
    assert.equal(shown.pathname, '/cgi-bin/admin/vsadmin.cgi');
    assert.deepEqual(Object.fromEntries(shown.searchParams),
      { base: 'options', action: 'doedit', type: 'general', admin: '1', defaults: '2' });
    assert.equal(await page.evaluate(() => window.sHelp), 'general');
  }));
