// The welcome screen's three presentations, from the dossier found on disk.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';

const LEAD = 'Le dossier de démonstration Atelier Corvel est un CLI fictif. Aucune donnée client n’y figure.';

async function welcome(page) {
  return page.evaluate(() => ({
    button: document.getElementById('btn-demo').textContent,
    lead: document.getElementById('welcome-lead').textContent,
    hint: document.getElementById('welcome-hint').textContent,
    hintHidden: document.getElementById('welcome-hint').hidden,
    appHidden: document.getElementById('app').hidden,
    focused: document.activeElement.id,
  }));
}

test('without the bridge the welcome screen keeps the document’s wording', async (t) => {
  const s = await openPage(t, { mode: 'fixture' });
  assert.deepEqual(await welcome(s.page), {
    button: 'Ouvrir le dossier démo Atelier Corvel', lead: LEAD, hint: '', hintHidden: true,
    appHidden: true, focused: 'btn-demo',
  });
});

test('with no dossier on disk the first presentation stays and dossier_status is asked once', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  const w = await welcome(s.page);
  assert.equal(w.button, 'Ouvrir le dossier démo Atelier Corvel');
  assert.equal(w.hintHidden, true);
  assert.deepEqual(s.calls, [{ cmd: 'dossier_status', args: {} }]);
});

test('a dossier on disk without exercise offers to take the dossier up again', async (t) => {
  const s = await openPage(t, { mode: 'native', before: (d) => d.request('demo_open') });
  const w = await welcome(s.page);
  assert.equal(w.button, 'Reprendre le dossier Atelier Corvel');
  assert.equal(w.lead, LEAD);
  assert.equal(w.hintHidden, false);
  assert.equal(w.hint, 'Linux · ' + s.dispatcher.xdgDataHome + '/orvanti-tessel/demo');
});

test('a dossier with an exercise in progress offers to take the exercise up again', async (t) => {
  const s = await openPage(t, {
    mode: 'native',
    before: async (d) => {
      const bundle = (await d.request('demo_open')).ok;
      const reply = await d.request('exercise_draft_start', { capability_id: bundle.capabilities[0].id });
      assert.ok(reply.ok, JSON.stringify(reply));
    },
  });
  const w = await welcome(s.page);
  assert.equal(w.button, 'Reprendre l’exercice en cours');
  assert.equal(w.lead, 'Un exercice humain est déjà ouvert dans ce dossier. Le reprendre n’en fait pas un succès.');
  assert.equal(w.hintHidden, false);
});

test('a refused or odd dossier_status leaves the first presentation', async (t) => {
  for (const fake of [
    async () => { throw 'panne'; },
    async () => ({ demo_exists: 'true', in_progress: true, path: '/x', platform: 'linux' }),
  ]) {
    const s = await openPage(t, { mode: 'fake', fake });
    const w = await welcome(s.page);
    assert.equal(w.button, 'Ouvrir le dossier démo Atelier Corvel');
    assert.equal(w.hintHidden, true);
    await s.close();
  }
});

test('the hint names Windows only for that platform and shows the path as text', async (t) => {
  const s = await openPage(t, {
    mode: 'fake',
    fake: async () => ({ demo_exists: true, in_progress: false, path: 'C:\\<b>x</b>', platform: 'windows' }),
  });
  const w = await welcome(s.page);
  assert.equal(w.hint, 'Windows · C:\\<b>x</b>');
  assert.equal(await s.page.locator('#welcome-hint b').count(), 0);
});

test('while the welcome screen waits, laying the workspace out unseen leaves no trace', async (t) => {
  for (const mode of ['fixture', 'native']) {
    const s = await openPage(t, { mode, internals: true });
    await s.page.waitForFunction(() => window.__tessel.warmingUp === false);
    const after = await s.page.evaluate(async () => {
      const served = new DOMParser().parseFromString(await (await fetch('index.html')).text(), 'text/html');
      const live = document.getElementById('app');
      return {
        unchanged: live.outerHTML === served.getElementById('app').outerHTML,
        appHidden: live.hidden,
        focused: document.activeElement.id,
        announced: document.getElementById('live').textContent,
      };
    });
    assert.deepEqual(after, { unchanged: true, appHidden: true, focused: 'btn-demo', announced: '' }, mode);
    assert.equal(s.calls.filter((c) => c.cmd !== 'dossier_status').length, 0, mode);
  }
});
