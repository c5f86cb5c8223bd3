// The locale page of every kind, of a report and of the defaults, opened as
// a person opens it: each select shows the value the settings file holds
// (also a value left unset, as shipped defaults hold it), and a save after
// changing only the clock changes only the clock's line of the file.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startSite, submitForm } from './lib.js';

let site;
before(async () => { site = await startSite(); });
after(async () => { await site?.stop(); });

// Where each settings file keeps its locale, line by line (from 0).
const web = { LocaleTime: 10, LocaleDate: 11, LocaleAltDate: 12, LocaleCharSet: 13 };
const proxy = { LocaleTime: 6, LocaleDate: 7, LocaleAltDate: 8, LocaleCharSet: 9 };
const ftp = proxy;
const sitewide = { LocaleTime: 2, LocaleDate: 3, LocaleCharSet: 4 };

const doedit = 'base=options&action=doedit&type=locale';
const defaults = (kind, file, lines) =>
  ({ name: `defaults ${kind}`, file: `data/admin/${file}`, lines, url: site.adminURL(`${doedit}&admin=1&defaults=${kind}`) });
const report = (name, lines) =>
  ({ name, file: `data/${name}/${name}.cfg`, lines, url: site.url(`/cgi-bin/${name}/vscgi.cgi?${doedit}&admin=0&defaults=0`) });

// Stored locales: unset, and a set of values none of which is the first
// of its list.
const stored = [
  { LocaleTime: '0', LocaleDate: '0', LocaleAltDate: '0', LocaleCharSet: '0' },
  { LocaleTime: '1', LocaleDate: '3', LocaleAltDate: '2', LocaleCharSet: '5' },
];

test('every locale page shows what is stored and a save changes only what was changed', () =>
  site.step('locale', async (page) => {
    const targets = [
      defaults(1, 'web.cfg', web), defaults(2, 'proxy.cfg', proxy), defaults(3, 'ftp.cfg', ftp),
      defaults(101, 'oweb.cfg', sitewide), defaults(102, 'oproxy.cfg', sitewide), defaults(103, 'oftp.cfg', sitewide),
      report('webdemo', web), report('proxydemo', proxy), report('ftpdemo', ftp),
      report('siteweb', sitewide), report('siteproxy', sitewide), report('siteftp', sitewide),
    ];
    for (const t of targets) {
      for (const values of stored) {
        const what = `${t.name} holding ${JSON.stringify(values)}`;
        const lines = site.readFile(t.file).split('\n');
        for (const [field, at] of Object.entries(t.lines)) lines[at] = values[field];
        site.writeFile(t.file, lines.join('\n'));

        await page.goto(t.url);
        for (const [field, at] of Object.entries(t.lines))
          assert.equal(await page.inputValue(`select[name="${field}"]`), lines[at], `${what}: ${field}`);
        assert.equal(await page.locator('select').count(), Object.keys(t.lines).length, what);

        const clock = values.LocaleTime === '2' ? '1' : '2';
        await page.selectOption('select[name="LocaleTime"]', clock);
        await submitForm(page);
        const want = [...lines];
        want[t.lines.LocaleTime] = clock;
        assert.deepEqual(site.readFile(t.file).split('\n'), want, what);
      }
    }
  }));
