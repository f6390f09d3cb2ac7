// Clicks and keys on the rows and cards of the overview, assets and actions spaces and on the
// sources of the dock: where they lead and which note they bring.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';
import { NATIVE, dockShows, lastCall, nativeClaims, openDemo, shownSpace, texts } from './spaces_support.mjs';

test('native: clicks and keys on rows, cards and sources route to the dock and the spaces', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  await openDemo(s);
  const { page } = s;

  // An asset row of a document: its note in the dock, the assets space stays.
  await page.click('.space-btn[data-space="assets"]');
  await page.click(`#assets-root tr[data-id="${NATIVE.release}"]`);
  await dockShows(s, await nativeClaims(s, NATIVE.release, 'explain'));
  await shownSpace(s, 'assets');

  // A role card from the keyboard (Space).
  await page.focus('#assets-root .role-card');
  await page.keyboard.press(' ');
  await dockShows(s, await nativeClaims(s, NATIVE.oriel, 'explain'));
  await shownSpace(s, 'assets');

  // A capability row from the keyboard (Enter): the dependencies space of that mission.
  await page.focus(`#assets-root tr[data-id="${NATIVE.docs}"]`);
  await page.keyboard.press('Enter');
  await shownSpace(s, 'deps');
  assert.deepEqual(lastCall(s, 'graph_for_capability').args, { id: NATIVE.docs });

  // Overview: a mission row goes to the dependencies space, the primary card to the exercises space.
  await page.click('.space-btn[data-space="overview"]');
  await page.click(`#overview-root .mission-list tr[data-id="${NATIVE.maintain}"] td:nth-child(2)`);
  await shownSpace(s, 'deps');
  assert.deepEqual(lastCall(s, 'graph_for_capability').args, { id: NATIVE.maintain });
  await page.click('.space-btn[data-space="overview"]');
  await page.click('#overview-root .decision.is-ok button');
  await shownSpace(s, 'deps');
  assert.deepEqual(lastCall(s, 'graph_for_capability').args, { id: NATIVE.docs });
  await page.click('.space-btn[data-space="overview"]');
  await page.click('#overview-root .decision.is-primary button');
  await shownSpace(s, 'exercises');
  assert.deepEqual(lastCall(s, 'graph_for_capability').args, { id: NATIVE.publish });

  // Actions: cards derived from the overview select their subject, from the keyboard too.
  await page.click('.space-btn[data-space="actions"]');
  assert.deepEqual(await texts(s, '#actions-root .action-group h2'), ['Blocages', 'Inconnus']);
  await page.focus(`#actions-root .action-item[data-id="${NATIVE.github}"]`);
  await page.keyboard.press('Enter');
  await dockShows(s, await nativeClaims(s, NATIVE.github, 'explain'));
  await shownSpace(s, 'actions');

  // Sources: an element opens the assets space, a mission its dependencies.
  await page.click(`#velisse-root .source-btn[data-source-id="${NATIVE.github}"]`);
  await shownSpace(s, 'assets');
  await page.click('.space-btn[data-space="overview"]');
  await page.click(`#overview-root .mission-list tr[data-id="${NATIVE.publish}"]`);
  await shownSpace(s, 'deps');
  await dockShows(s, await nativeClaims(s, NATIVE.publish, 'explain'));
  await page.click(`#velisse-root .source-btn[data-source-id="${NATIVE.publish}"]`);
  await shownSpace(s, 'deps');
  assert.deepEqual(lastCall(s, 'velisse_explain').args, { subject_id: NATIVE.publish, act: 'explain' });
});

test('fixture: sources route the note under the dock’s act', async (t) => {
  const s = await openPage(t, { mode: 'fixture' });
  await openDemo(s);
  const { page } = s;
  await page.click('#velisse-root .source-btn[data-source-id="dep_github"]');
  await shownSpace(s, 'assets');
  await dockShows(s, [
    'README.md nomme le piège : Oriel et Ysane partagent le compte GitHub personnel.',
    'RELEASE.md omet cette dépendance.',
    'Le jeton n’est pas dans le dossier documentaire — et ne doit pas y entrer.',
  ]);
  await page.click('#velisse-acts [data-velisse-act="compare"]');
  await dockShows(s, [
    'État actuel : la publication tient encore, avec une fausse alternative sur le compte GitHub personnel.',
    'Scénario « rôle manquant » : mission bloquée.',
    'Lecture projetée après correction : mission maintenue si le compte d’organisation existe vraiment. C’est un modèle, pas une prédiction.',
  ]);
  await page.click('#velisse-root .source-btn[data-source-id="role_oriel"]');
  await page.click('#velisse-acts [data-velisse-act="explain"]');
  await dockShows(s, [
    'Oriel figure dans le dossier Atelier Corvel.',
    'Ce que cet élément permet réellement de reprendre n’est établi que par un exercice.',
  ]);
  await page.click('#velisse-root .source-btn[data-source-id="cap_publish"]');
  await shownSpace(s, 'deps');
  assert.doesNotMatch(await page.textContent('#app'), /%/);
});


test('a mission row answered after the user has moved on leaves them in the space they chose', async (t) => {
  const reference = await openPage(t, { mode: 'fixture', internals: true });
  let release = null;
  const held = new Promise((resolve) => { release = resolve; });
  let holdSheet = false;
  const s = await openPage(t, {
    mode: 'fake',
    internals: true,
    fake: async (cmd, args) => {
      if (cmd === 'mission_sheet' && holdSheet) {
        await held;
        return { capability_id: args.capability_id, version: 1 };
      }
      return reference.page.evaluate(([c, a]) => window.__tessel.invoke(c, a), [cmd, args ?? {}]);
    },
  });
  await openDemo(s);
  const { page } = s;
  const row = page.locator('#overview-root .mission-list tr[data-id]').first();
  const id = await row.getAttribute('data-id');
  holdSheet = true;
  await row.locator('td:nth-child(2)').click();
  await page.waitForFunction(() => window.__tessel.state.selectedCapabilityId !== null);
  await page.click('.space-btn[data-space="assets"]');
  release();
  await page.waitForFunction((want) => window.__tessel.state.sheet?.capability_id === want, id);
  await shownSpace(s, 'assets');
  assert.equal(await page.locator('#space-deps').isHidden(), true);
});
