// A dossier that cannot be opened: the welcome screen stays and says why, the page shows none of
// its built-in data as the dossier, the attempt changes nothing on disk, and once the cause is
// mended the same button opens the dossier of the disk.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, statfsSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { dispatchOnce, openPage, sharedDataHome } from './harness.mjs';

const PREFIX = 'Impossible d’ouvrir le dossier : ';

const demoDir = (home) => path.join(home, 'orvanti-tessel', 'demo');

// Every entry under the data home, with the bytes and modification time of each file, but SQLite's
// index file and an empty log, which any reader of the database makes and which hold nothing.
function diskState(home) {
  const entries = {};
  const walk = (dir) => {
    for (const name of readdirSync(dir).sort()) {
      const full = path.join(dir, name);
      const info = statSync(full);
      if (name.endsWith('-shm') || (name.endsWith('-wal') && info.size === 0)) continue;
      const key = path.relative(home, full);
      if (info.isDirectory()) {
        entries[key] = 'folder';
        walk(full);
      } else {
        const bytes = createHash('sha256').update(readFileSync(full)).digest('hex');
        entries[key] = { bytes, mtime: info.mtimeMs };
      }
    }
  };
  walk(home);
  return entries;
}

// A file system of 1 MiB of its own as the data home, or null when this machine cannot mount one.
function smallDisk(t) {
  const home = mkdtempSync(path.join(process.env.TESSEL_TEST_TMP || os.tmpdir(), 'tessel-disk-'));
  let mounted = false;
  t.after(() => {
    // Lazily, so that a dispatcher still running cannot keep it mounted.
    if (mounted) execFileSync('umount', ['-l', home]);
    rmSync(home, { recursive: true, force: true });
  });
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=1m', 'tmpfs', home], { stdio: 'pipe' });
  } catch {
    return null;
  }
  mounted = true;
  return home;
}

function fillDisk(home) {
  const free = statfsSync(home);
  writeFileSync(path.join(home, 'remplissage'), Buffer.alloc(Number(free.bavail) * Number(free.bsize)));
}

function emptyDisk(home) {
  rmSync(path.join(home, 'remplissage'));
}

// Each cause: `arrange` makes it in a data home of its own and gives that home (null when this
// machine cannot), `mend` takes it away as the operator would, `message` is the native text behind
// the prefix.
const CAUSES = [
  {
    name: 'a dossier file that is not a database',
    arrange(t) {
      const home = sharedDataHome(t);
      mkdirSync(demoDir(home), { recursive: true });
      writeFileSync(path.join(demoDir(home), 'dossier.sqlite'), '# Notes de passation\n\nPas une base.\n');
      return home;
    },
    message: 'sqlite : file is not a database',
    mend(home) {
      rmSync(path.join(demoDir(home), 'dossier.sqlite'));
    },
  },
  {
    name: 'a dossier folder that cannot be made (a file in the place of its parent)',
    arrange(t) {
      const home = sharedDataHome(t);
      writeFileSync(path.join(home, 'orvanti-tessel'), 'un fichier, pas un dossier\n');
      return home;
    },
    message: 'Not a directory',
    mend(home) {
      rmSync(path.join(home, 'orvanti-tessel'));
    },
  },
  {
    name: 'a full disk under the dossier',
    async arrange(t) {
      const home = smallDisk(t);
      if (!home) return null;
      assert.ok((await dispatchOnce([{ cmd: 'demo_open' }], { xdgDataHome: home }))[0].ok);
      fillDisk(home);
      return home;
    },
    message: 'sqlite : disk I/O error',
    mend: emptyDisk,
  },
  {
    name: 'a full disk at the first opening',
    arrange(t) {
      const home = smallDisk(t);
      if (home) fillDisk(home);
      return home;
    },
    message: 'sqlite : database or disk is full',
    // The database file that the creation had made stays, empty, with its folders; the next
    // opening makes the dossier in it.
    leaves: ['orvanti-tessel', 'orvanti-tessel/demo', 'orvanti-tessel/demo/dossier.sqlite'],
    mend: emptyDisk,
  },
];

async function welcomeState(page) {
  return page.evaluate(() => {
    const t = window.__tessel;
    const failure = document.getElementById('welcome-failure');
    const rect = failure.getBoundingClientRect();
    return {
      welcomeShown: !document.getElementById('welcome').hidden,
      appHidden: document.getElementById('app').hidden,
      failure: failure.hidden ? null : failure.textContent,
      failureInView: rect.height > 0 && rect.top >= 0 && rect.bottom <= window.innerHeight
        && rect.left >= 0 && rect.right <= window.innerWidth,
      focused: document.activeElement.id,
      describedBy: document.activeElement.getAttribute('aria-describedby'),
      live: document.getElementById('live').textContent,
      builtIn: t.FIX !== null,
      capabilities: t.state.capabilities.length,
    };
  });
}

for (const viewport of [{ width: 1440, height: 920 }, { width: 1100, height: 720 }]) {
  for (const cause of CAUSES) {
    test(`${viewport.width} wide, ${cause.name}: the welcome screen says why, then opens once mended`, async (t) => {
      const home = await cause.arrange(t);
      if (!home) {
        t.skip('this machine cannot mount a small file system');
        return;
      }
      const before = diskState(home);
      const s = await openPage(t, { xdgDataHome: home, internals: true, viewport });
      await s.page.click('#btn-demo');
      await s.page.waitForFunction(() => !document.getElementById('welcome-failure').hidden);

      await s.page.screenshot({ path: s.artifactPath('refused.png') });
      const expected = PREFIX + cause.message;
      assert.deepEqual(await welcomeState(s.page), {
        welcomeShown: true, appHidden: true, failure: expected, failureInView: true,
        focused: 'btn-demo', describedBy: 'welcome-failure', live: expected,
        builtIn: false, capabilities: 0,
      });
      const after = diskState(home);
      for (const left of cause.leaves || []) {
        assert.equal(before[left], undefined, left);
        delete after[left];
      }
      assert.deepEqual(after, before, 'the failed opening changed the disk');

      // Pressed again with the cause still there, it says so again and still shows nothing.
      await s.page.evaluate(() => { document.getElementById('live').textContent = ''; });
      await s.page.click('#btn-demo');
      await s.page.waitForFunction(() => document.getElementById('live').textContent !== '');
      assert.equal((await welcomeState(s.page)).failure, expected);
      assert.equal((await welcomeState(s.page)).builtIn, false);

      cause.mend(home);
      await s.page.click('#btn-demo');
      await s.page.waitForFunction(() => !document.getElementById('app').hidden);
      const opened = await welcomeState(s.page);
      assert.equal(opened.failure, null);
      assert.equal(opened.builtIn, false);
      assert.equal(await s.page.textContent('#dossier-chip'), 'Atelier Corvel');
      assert.equal(opened.live, 'Dossier Atelier Corvel ouvert.');
      // The missions shown are the stored ones.
      const stored = (await s.dispatcher.request('capability_list')).ok.map((c) => c.id).sort();
      const shown = await s.page.evaluate(() => window.__tessel.state.capabilities.map((c) => c.id).sort());
      assert.deepEqual(shown, stored);
      assert.equal(stored.length > 0, true);
      await s.close();
    });
  }
}
