// A report of each kind analysed from the browser alone, as a new user does
// it: created through the new-report form, a log file named in its settings,
// Update pressed in its window until the progress page hands the window back
// to the report with the log's figures; then a month of its data archived and
// removed, the rest removed through its options, and Update again. Every page
// on the way has a title, and the report window's top frame leads to the
// settings, the update, the help and back to the administration.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { fillForm, frame, scriptBudget, startSite, submitForm, textOf } from './lib.js';

let site;
before(async () => { site = await startSite({ timeout: 2 * scriptBudget }); });
after(async () => { await site?.stop(); });

// The engine runs in the background: on a loaded machine longer than one
// browser action.
const slow = 90000;

const kinds = [
  { name: 'shopweb', type: '1', log: 'web', visits: 'Visits' },
  { name: 'cacheproxy', type: '2', log: 'proxy', visits: 'Sessions' },
  { name: 'filesftp', type: '3', log: 'ftp', visits: 'Sessions' },
];

// Waits until the report window's body frame is at an address; watched
// from outside the page, whose window is replaced on the way.
async function bodyAt(page, pattern) {
  const deadline = Date.now() + slow;
  for (;;) {
    const body = page.frames().find((f) => f.name() === 'rptBody' && f.parentFrame() === page.mainFrame());
    if (body && new RegExp(pattern).test(body.url())) return;
    if (Date.now() > deadline) throw new Error(`the body frame never reached ${pattern} (at ${body?.url()})`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The hits of "Full" on the executive summary in the body frame.
async function fullHits(body) {
  const cells = await body.locator('tr:has(td:text-is("Full")) td').allTextContents();
  return cells.length > 1 ? Number(cells[1]) : 0;
}

async function titleOf(scope) {
  return (await scope.evaluate(() => document.title)).trim();
}

// Presses Update in the report window and waits for the report again: its
// window shows the progress page while the engine runs, and the executive
// summary written by the run once it has ended (a short run may end before
// the window shows its progress). The progress page, asked afterwards, is
// the ended one, which sends a watching window back to the report.
async function update(page, name) {
  // The addresses the body frame goes to from the press on.
  const visited = [];
  const onNavigation = (f) => { if (f.name() === 'rptBody') visited.push(f.url()); };
  page.on('framenavigated', onNavigation);
  try {
    const top = await frame(page, 'rptTop');
    await top.click('input[value="Update"]');
    const deadline = Date.now() + slow;
    for (;;) {
      const asked = visited.findIndex((u) => /base=update/.test(u));
      const back = asked >= 0 && visited.slice(asked + 1).some((u) => /\/Full\/executive\.html$/.test(u));
      const body = page.frames().find((f) => f.name() === 'rptBody' && f.parentFrame() === page.mainFrame());
      if (back && body && /\/Full\/executive\.html$/.test(body.url()) &&
          await body.evaluate(() => document.readyState === 'complete').catch(() => false)) break;
      if (Date.now() > deadline) throw new Error(`the update never ended (the body went to ${visited.join(', ')})`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  } finally {
    page.off('framenavigated', onNavigation);
  }
  const progress = await page.request.get(site.url(`/cgi-bin/${name}/vscgi.cgi?base=status`));
  const text = await progress.text();
  assert.match(text, /Updating the report/);
  assert.match(text, new RegExp(`parent\\.location = "${site.url(`/vistrel/${name}/index.html`)}"`));
  return frame(page, 'rptBody');
}

for (const kind of kinds) {
  test(`a ${kind.log} report created, analysed, cleared and analysed again in the browser`, () =>
    site.step(`update-${kind.log}`, async (page) => {
      // The new-report form of the administration window.
      await site.open(page, '/vistrel/admin/');
      assert.ok(await titleOf(page), 'the administration window has a title');
      const top = await frame(page, 'rptTop');
      let body = await frame(page, 'rptBody');
      await Promise.all([body.waitForNavigation(), top.click('input[value="New report"]')]);
      assert.ok(await titleOf(body), 'the new-report form has a title');
      assert.match(await textOf(body), /letters, digits, '-' and '\.'/, 'the form gives the naming rule');
      // An empty name is refused as empty.
      await fillForm(body, { rptName: '', rptType: kind.type });
      await submitForm(body);
      assert.match(await textOf(body), /it is empty/);
      assert.ok(await titleOf(body), 'the form shown again has a title');
      await fillForm(body, { rptName: kind.name, rptType: kind.type });
      await submitForm(body);

      // Its settings, where the creation leads: a log file added to its
      // list of logs.
      await body.waitForURL(new RegExp(`/cgi-bin/${kind.name}/vscgi\\.cgi\\?base=options&action=edit&admin=1$`),
        { timeout: slow });
      const side = await frame(body, 'optSide');
      let options = await frame(body, 'optBody');
      await Promise.all([options.waitForNavigation(), side.locator('a', { hasText: 'Log files' }).click()]);
      await Promise.all([options.waitForNavigation(), options.click('input[value="Add"]')]);
      await options.fill('input[name="optText"]', `${site.root}logs/samples/${kind.log}.log`);
      await Promise.all([options.waitForNavigation(), options.click('input[type="SUBMIT"]')]);
      assert.match(await textOf(options), /Settings saved/);

      // Its window: nothing analysed yet, and the way to do it.
      await site.open(page, `/vistrel/${kind.name}/index.html`);
      assert.ok(await titleOf(page), 'the report window has a title');
      let report = await frame(page, 'rptBody');
      assert.match(await textOf(report), /No logs have been analysed for this report yet/);
      assert.ok(await titleOf(report), 'the executive summary has a title');
      const bar = await frame(page, 'rptTop');
      for (const button of ['Options', 'Update', 'Help', 'Administration'])
        assert.equal(await bar.locator(`input[value="${button}"]`).count(), 1, `the top frame offers ${button}`);

      // Update: the progress page, then the report with the log's figures.
      report = await update(page, kind.name);
      const hits = await fullHits(report);
      assert.ok(hits > 0, `the report holds the log's hits (${await textOf(report)})`);
      assert.match(await textOf(report), new RegExp(kind.visits));
      const periods = await (await frame(page, 'rptTop')).locator('select[name="optPeriod"] option')
        .evaluateAll((o) => o.map((x) => x.value));
      assert.ok(periods.length > 1, 'the top frame offers the months of the log');
      // A month of the log from the top frame: its own figures.
      await Promise.all([bodyAt(page, `/${periods[1]}/executive\\.html$`),
        (await frame(page, 'rptTop')).selectOption('select[name="optPeriod"]', periods[1])]);
      report = await frame(page, 'rptBody');
      const monthCells = await report.locator('td').allTextContents();
      assert.ok(monthCells.includes(periods[1]), 'the month page shows its month');

      // Options: the choices page in the body frame; one month removed,
      // archived first (the box is ticked when the page opens). The window
      // comes back without the month, and its menu leads to the archive,
      // where the month's page is kept.
      const removePage = async () => {
        await Promise.all([bodyAt(page, 'base=options'),
          (await frame(page, 'rptTop')).click('input[value="Options"]')]);
        const body = await frame(page, 'rptBody');
        await Promise.all([body.waitForNavigation(), body.click('text=Remove report data')]);
        return body;
      };
      report = await removePage();
      assert.ok(await report.isChecked('input[name="optArchive"]'), 'archiving is offered first');
      await report.selectOption('select[name="optMonth"]', periods[1]);
      page.dialogs.length = 0;
      await Promise.all([page.waitForNavigation({ waitUntil: 'load' }),
        report.click('input[value="Remove selected months"]')]);
      assert.equal(page.dialogs.length, 1, 'the archiving and removal is confirmed first');
      assert.match(page.dialogs[0], /^Archive and remove the data of /);
      const topNow = await frame(page, 'rptTop');
      const left = await topNow.locator('select[name="optPeriod"] option').evaluateAll((o) => o.map((x) => x.value));
      assert.ok(!left.includes(periods[1]), `the month is gone (${left})`);
      assert.equal(left.length, periods.length - 1, 'the other months stay');
      assert.equal(await topNow.locator('select[name="optReport"] option[value="-archive-"]').count(), 1,
        'the menu leads to the archive');
      const archived = await page.request.get(site.url(`/vistrel/${kind.name}/archive/${periods[1]}.html`));
      assert.equal(archived.status(), 200);
      assert.match(await archived.text(), new RegExp(kind.visits), 'the archived copy is the month\'s page');
      const archive = await page.request.get(site.url(`/vistrel/${kind.name}/archive/index.html`));
      assert.match(await archive.text(), new RegExp(`SRC="${periods[1]}\\.html" NAME="rptBody"`));

      // The rest of its data removed.
      report = await removePage();
      // The months are removed as they are, without an archive of them.
      await report.uncheck('input[name="optArchive"]');
      page.dialogs.length = 0;
      // The window is at the report's frameset already: it loads it again.
      await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), report.click('input[value="Remove all"]')]);
      assert.equal(page.url(), site.url(`/vistrel/${kind.name}/index.html`));
      assert.equal(page.dialogs.length, 1, 'the removal is confirmed first');
      assert.match(await titleOf(page), /^Vistrel report/, 'the window keeps its title');
      report = await frame(page, 'rptBody');
      assert.equal(await fullHits(report), 0, 'no figures are left');

      // Update again: the same figures as before.
      report = await update(page, kind.name);
      assert.equal(await fullHits(report), hits, 'the update reads the log again');

      // Administration: back to the administration window.
      await Promise.all([page.waitForURL(site.url('/vistrel/admin/index.html')),
        (await frame(page, 'rptTop')).click('input[value="Administration"]')]);
      body = await frame(page, 'rptBody');
      assert.match(await textOf(body), new RegExp(kind.name));
    }));
}
