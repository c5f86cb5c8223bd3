// The default web settings edited through vsadmin as a person would, then
// read back from the settings file: the general form, a pattern list (add,
// edit, delete), a host group with a member, the Intranet preset of the
// stored summaries, and a date range typed the wrong way round.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { addThenChangeEntry, clickAndSee, frame, startSite } from './lib.js';

let site;
before(async () => { site = await startSite(); });
after(async () => { await site?.stop(); });

// Julian day number of a date (1 January 2000 is 2451545).
const julian = (year, month, day) => Math.round(Date.UTC(year, month - 1, day) / 86400000) + 2440588;

test('the default web settings are edited through their forms and lists', () =>
  site.step('web-defaults', async (page) => {
    const show = (body, type) => body.goto(site.adminURL(`base=options&action=doedit&type=${type}&admin=1&defaults=1`));
    await site.openAdmin(page, 'base=options&action=edit&admin=1&defaults=1');
    const body = await frame(page, 'optBody');

    // General form.
    await body.fill('input[name="Organization"]', 'Browser Site');
    await body.selectOption('select[name="PathLen"]', '6');
    await clickAndSee(body, 'input[value="Save settings"]', 'The default settings are saved.');
    await clickAndSee(body, 'input[value="Continue"]', 'General settings');
    assert.equal(await body.inputValue('input[name="Organization"]'), 'Browser Site');

    // A pattern list: add, edit, delete.
    await show(body, 'exhost');
    await addThenChangeEntry(body, { mode: '1', text: '10.0.', shown: 'Starts with: 10.0.' },
      { mode: '3', text: '10.1.', shown: 'Contains: 10.1.' });
    assert.ok(site.readFile('data/admin/web.cfg').includes('\n3\n10.1.\n'), 'the edited entry is stored');
    await body.selectOption('select[name="optList"]', '0');
    await clickAndSee(body, 'input[value="Delete"]', 'Settings saved');
    await clickAndSee(body, 'input[value="Continue"]', '- N/A -');
    assert.equal(await body.locator('select[name="optList"]').count(), 0);

    // A host group with a member.
    await show(body, 'hostgrp');
    await clickAndSee(body, 'input[value="Add"]', 'Name of the host group');
    await body.fill('input[name="optName"]', 'Office');
    await body.fill('input[name="optValue"]', 'office');
    await body.check('input[name="optBox"]');
    await clickAndSee(body, 'input[value="Save settings"]', 'Settings saved');
    await clickAndSee(body, 'input[value="Continue"]', 'Office');
    await body.selectOption('select[name="optList"]', '0');
    await clickAndSee(body, 'input[value="Members"]', 'Members of the host group Office');
    await body.click('input[value="Add"]');
    await body.selectOption('select[name="optType"]', '2');
    await body.fill('input[name="optText"]', '.office.example');
    await clickAndSee(body, 'input[type="SUBMIT"]', 'Settings saved');
    await clickAndSee(body, 'input[value="Continue"]', 'Ends with: .office.example');

    // The summaries preset.
    await show(body, 'summaries');
    await body.selectOption('select[name="optConfig"]', 'Intranet');
    assert.ok(await body.isChecked('input[name="UserSummary"]'), 'Intranet checks Users');
    assert.ok(!(await body.isChecked('input[name="DomainSummary"]')), 'Intranet clears Domains');
    await clickAndSee(body, 'input[value="Save settings"]', 'The default settings are saved.');

    // Dates, the end before the start.
    await show(body, 'dates');
    await body.check('input[name="StartDate"]');
    for (const [name, value] of [['_startmonth', '3'], ['_startday', '1'], ['_startyear1', '20'], ['_startyear2', '24'],
      ['_endmonth', '1'], ['_endday', '15'], ['_endyear1', '20'], ['_endyear2', '24']])
      await body.selectOption(`select[name="${name}"]`, value);
    await body.check('input[name="EndDate"]');
    await clickAndSee(body, 'input[value="Save settings"]', 'The default settings are saved.');

    // The settings file on disk.
    const lines = site.readFile('data/admin/web.cfg').split('\n');
    assert.equal(lines[2], 'Browser Site');
    assert.equal(lines[7], '6');
    assert.deepEqual([lines[25], lines[26]], [String(julian(2024, 1, 15)), String(julian(2024, 3, 1))]);
    const on = ['Host', 'User', 'Page', 'Path', 'Referrer', 'Error', 'Browser', 'Platform', 'Date', 'DOW', 'Time',
      'Visit', 'Entry', 'Exit', 'Department', 'LocalKeyword', 'Directory', 'PageView', 'InitialReferrer', 'Traffic'];
    const order = ['Host', 'User', 'Domain', 'Page', 'Path', 'Referrer', 'Keyword', 'Error', 'Browser', 'Platform',
      'Date', 'DOW', 'Time', 'Visit', 'Entry', 'Exit', 'Robot', 'Ad', 'Department', 'LocalKeyword', 'Directory', 'Link',
      'Cookie', 'PageView', 'PageDelivery', 'ServerPerformance', 'InitialReferrer', 'Traffic'];
    assert.equal(lines[27], order.map((n) => (on.includes(n) ? '1' : '0')).join(''));
    assert.ok(lines.join('\n').includes('\n1\nOffice\noffice\n1\n1\n2\n.office.example\n'), 'host group and member stored');
    assert.equal(lines[29], '0', 'the pattern list is empty again');
  }));

test('a title in any script shows as typed, on its page and on the site page', () =>
  site.step('utf8-title', async (page) => {
    const title = 'Café Zürich 日本';
    await site.open(page, '/cgi-bin/sample/vscgi.cgi?base=options&action=edit');
    const body = await frame(page, 'optBody');
    await body.fill('input[name="Organization"]', title);
    await clickAndSee(body, 'input[value="Save settings"]', 'Settings saved');
    assert.equal(site.readFile('data/sample/sample.cfg', 'utf8').split('\n')[2], title, 'stored as UTF-8');
    await body.goto(site.url('/cgi-bin/sample/vscgi.cgi?base=options&action=doedit&type=general&admin=0&defaults=0'));
    assert.equal(await body.inputValue('input[name="Organization"]'), title);
    assert.equal((await body.locator('font[size="+2"]').first().innerText()).trim(), title);
    await site.openAdmin(page, 'base=site');
    const listed = (await page.locator('select[name="optReport"] option').allTextContents()).map((s) => s.trim());
    assert.ok(listed.includes(`${title} (sample)`), listed.join(", "));
  }));
