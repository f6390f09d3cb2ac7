// The overview, assets, actions and transmission spaces and the Velisse dock: against the real
// dispatcher (native), from the built-in data (fixture), and on scripted replies (fake).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { callsSettled, dispatchOnce, openPage, submitDialog } from './harness.mjs';
import {
  ACTS, NATIVE, claimTexts, dockShows, lastCall, nativeClaims, openDemo, panelRows, shownSpace, shownTexts, texts,
} from './spaces_support.mjs';

test('native: the overview of the demo dossier counts missions taken over, never a percentage', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  await openDemo(s);
  const { page } = s;

  assert.equal(await page.textContent('#overview-root .indicator .headline'), '1 mission sur 6 reprise avec succès');
  assert.deepEqual(await texts(s, '#overview-root .decision h3'),
    ['Publier une version de corvel-cli', 'Restaurer la documentation', 'Faire reprendre la maintenance']);
  assert.deepEqual(await page.$$eval('#overview-root .decision', (els) => els.map((el) => el.className)),
    ['decision is-primary is-open', 'decision is-ok', 'decision is-blocked']);
  assert.deepEqual(await texts(s, '#overview-root .decision .badge'), ['Non démontrée', 'Reprise démontrée', 'Blocage']);
  assert.deepEqual(await texts(s, '#overview-root .decision button'),
    ['Préparer l’exercice', 'Voir la mission', 'Voir la mission']);

  assert.ok((await texts(s, '#overview-root .panel h2')).includes('Les 6 missions sélectionnées'));
  assert.deepEqual(await texts(s, '#overview-root .mission-list tbody tr td:first-child'), [
    'Publier une version de corvel-cli', 'Restaurer la documentation', 'Faire reprendre la maintenance',
    'Construire corvel-cli en local', 'Exécuter corvel check', 'Transmettre le dossier à un mainteneur',
  ]);
  assert.equal((await texts(s, '#overview-root .mission-list tbody tr'))[1].includes('Exercice réussi, résultat encore actuel.'), true);

  const panels = await page.$$eval('#overview-root .panel', (els) => els.map((el) => ({
    title: el.querySelector('h2').textContent,
    items: [...el.querySelectorAll('[role="listitem"]')].map((li) => li.textContent),
  })));
  assert.deepEqual(panels.slice(1), [
    { title: 'Blocages ouverts', items: ['Faire reprendre la maintenance — Fausse alternative : toutes les branches exigent « compte GitHub personnel » (deux rôles peuvent dépendre du même compte personnel).'] },
    { title: 'Dépendances critiques non vérifiées', items: ['compte GitHub personnel — feuille requise encore au statut Declared seulement'] },
  ]);
  assert.match(await page.textContent('#overview-root'), /Missions non éprouvées : elles restent listées\. Aucun pourcentage ne les masque\./);
  assert.match(await page.textContent('#overview-root .note-method'), /^Les badges Déclaré, Observé, Testé et Relu/);
  assert.equal(await page.$('#overview-root .live-banner'), null);
  assert.doesNotMatch(await page.textContent('#app'), /%/);
  assert.equal(await page.textContent('#dossier-chip'), 'Atelier Corvel');
});

test('native: the assets space lists every family of the dossier', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  await openDemo(s);
  await s.page.click('.space-btn[data-space="assets"]');
  const tables = await s.page.$$eval('#assets-root .panel', (els) => els.map((el) => ({
    title: el.querySelector('h2').textContent,
    rows: [...el.querySelectorAll('tbody tr')].map((tr) => [...tr.cells].map((td) => td.textContent)),
  })));
  assert.deepEqual(tables.map((p) => p.title),
    ['Capacités', 'Savoir-faire', 'Actifs numériques et documents', 'Dépendances techniques']);
  assert.equal(tables[0].rows.length, 6);
  assert.deepEqual(tables[0].rows[0], ['Publier une version de corvel-cli',
    'Une version de corvel-cli est publiée (tag + artefacts) par une personne qui n\'est pas le créateur.', 'Déclaré']);
  assert.deepEqual(tables[1].rows, [['procédure de release incomplète', 'Suivre testdata/corvel/RELEASE.md', 'Déclaré']]);
  assert.deepEqual(tables[2].rows.map((r) => r.slice(0, 2)).sort(), [
    ['RELEASE.md', 'testdata/corvel/RELEASE.md'], ['corvel-cli', 'testdata/corvel'], ['tag git v0.4.2', 'testdata/corvel'],
  ]);
  assert.deepEqual(tables[3].rows.map((r) => r.slice(0, 2)), [
    ['compte GitHub personnel', 'compte personnel unique, non transféré à un mainteneur'],
    ['machine de build', 'poste local'],
  ]);

  const roles = await shownTexts(s, '#assets-root .role-card');
  assert.equal(roles.length, 2);
  assert.match(roles[0], /^Oriel \(créateur\) Déclaré Responsabilité Créateur de corvel-cli/iu);
  assert.match(roles[0], /Relais Ysane \(relais\) Accès requis compte GitHub personnel$/iu);
  assert.match(roles[1], /Relais Aucun relais identifié Accès requis compte GitHub personnel$/iu);
});

test('native: an export writes the file whose path the notice shows', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  await openDemo(s);
  await s.page.click('.space-btn[data-space="transmission"]');
  assert.match(await s.page.textContent('#transmission-root .pack-paper'), /Destinataire Développeur de maintenance — mainteneur/);
  assert.deepEqual(await texts(s, '#transmission-root .pack-side .panel p'),
    ['Transfert éventuel d\'un secret : procédure séparée, hors pack documentaire.']);
  await s.page.click('#btn-export-pack');
  const notice = await (await s.page.waitForSelector('#transmission-root .export-path')).textContent();
  const match = /^Pack écrit : (.+) — lisible sans Tessel, secrets exclus\.$/.exec(notice);
  assert.ok(match, notice);
  assert.ok(match[1].startsWith(s.dispatcher.xdgDataHome), match[1]);
  assert.ok(existsSync(match[1]));
  assert.match(readFileSync(match[1], 'utf8'), /^#/);
  assert.equal(await s.page.textContent('#live'), notice);
  assert.equal(lastCall(s, 'transmission_export').cmd, 'transmission_export');
});

test('native: the notice tells when the written file has become older than the preview, and the export writes what the preview shows', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  await openDemo(s);
  const { page } = s;
  const inPreview = async (text) => (await page.textContent('#transmission-root .pack-lists')).includes(text);
  const notice = () => page.textContent('#transmission-root .export-path');
  const exportPack = async () => {
    await page.click('#btn-export-pack');
    await page.waitForFunction(() => /lisible sans Tessel/.test(document.querySelector('#transmission-root .export-path')?.textContent));
    return /^Pack écrit : (.+) — lisible sans Tessel, secrets exclus\.$/.exec(await notice())[1];
  };
  // Another window interrupts an exercise that this one has not read yet.
  const dossier = { xdgDataHome: s.dispatcher.xdgDataHome };
  const [, started] = await dispatchOnce([
    { cmd: 'demo_open' }, { cmd: 'exercise_draft_start', args: { capability_id: NATIVE.docs } }], dossier);
  await dispatchOnce([
    { cmd: 'demo_open' }, { cmd: 'exercise_interrupt', args: { run_id: started.ok.run.id, reason: 'Ailleurs' } }], dossier);

  await page.click('.space-btn[data-space="transmission"]');
  assert.equal(await inPreview('Ailleurs'), false);
  const file = await exportPack();
  const written = readFileSync(file, 'utf8');
  assert.match(written, /Ailleurs/);
  // The preview under the notice is the pack written.
  assert.equal(await inPreview('Ailleurs'), true);

  // This window's own exercise changes the dossier: the file stays as it was, and says so.
  await page.click('.space-btn[data-space="exercises"]');
  await page.click('#btn-start-ex');
  await page.waitForSelector('#h-workshop');
  await page.click('#btn-interrupt');
  await page.fill('#interrupt-reason', 'Fin de journée');
  await submitDialog(page, 'dlg-interrupt');
  await page.waitForSelector('#btn-resume-ex');
  const stored = (await s.dispatcher.request('exercise_list')).ok;
  assert.deepEqual(stored.filter((x) => x.run.state === 'interrupted').map((x) => x.events.at(-1).payload.reason).sort(),
    ['Ailleurs', 'Fin de journée']);
  await page.click('.space-btn[data-space="transmission"]');
  assert.equal(await inPreview('Fin de journée'), true);
  const outdated = `Pack écrit : ${file} — ce fichier est plus ancien que l’aperçu : le dossier a changé depuis l’export.`;
  assert.equal(await notice(), outdated);
  assert.equal(await page.$eval('#btn-export-pack', (b) => document.getElementById(b.getAttribute('aria-describedby')).textContent), outdated);
  assert.equal(await page.$eval('.export-path', (el) => getComputedStyle(el).color), 'rgb(138, 106, 22)');
  assert.equal(readFileSync(file, 'utf8'), written);

  // Written again, the file holds the preview, and the notice is the written one's.
  assert.equal(await exportPack(), file);
  assert.match(readFileSync(file, 'utf8'), /Fin de journée/);
  assert.equal(s.calls.filter((c) => c.cmd === 'transmission_export').length, 2);
});

// The transmission space's two lists as shown: [included, excluded].
function packShown(s) {
  return s.page.$$eval('#transmission-root .pack-lists [role="list"]',
    (lists) => lists.map((list) => [...list.querySelectorAll('[role="listitem"]')].map((item) => item.textContent)));
}

test('native: an exercise begun after an export makes the notice tell the file older with no export of its own, and the pack shown follows an interruption and a resumption', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  await openDemo(s);
  const { page } = s;
  // Goes to a space; once the page has the replies of every call it made before, the transmission
  // space is to show the dossier's pack as the dispatcher reads it now.
  const goTo = async (space) => {
    await page.click(`.space-btn[data-space="${space}"]`);
    await shownSpace(s, space);
  };
  const packIsStored = async (label) => {
    await callsSettled(page);
    const stored = (await s.dispatcher.request('transmission_preview')).ok;
    assert.deepEqual(await packShown(s), [stored.included, stored.excluded], label);
    return stored.included;
  };
  const outdated = (file) => `Pack écrit : ${file} — ce fichier est plus ancien que l’aperçu : le dossier a changé depuis l’export.`;
  await goTo('transmission');
  await page.click('#btn-export-pack');
  await page.waitForFunction(() => /lisible sans Tessel/.test(document.querySelector('#transmission-root .export-path')?.textContent));
  const file = /^Pack écrit : (.+) — lisible sans Tessel/.exec(await page.textContent('#transmission-root .export-path'))[1];
  const written = readFileSync(file, 'utf8');

  await goTo('exercises');
  await page.click('#btn-start-ex');
  await page.waitForSelector('#h-workshop');
  await goTo('transmission');
  await packIsStored('after the start');
  assert.equal(await page.textContent('#transmission-root .export-path'), outdated(file));
  assert.equal(s.calls.filter((c) => c.cmd === 'transmission_export').length, 1);
  assert.equal(readFileSync(file, 'utf8'), written);

  await goTo('exercises');
  await page.click('#btn-interrupt');
  await submitDialog(page, 'dlg-interrupt');
  await page.waitForSelector('#btn-resume-ex');
  await goTo('transmission');
  const paused = await packIsStored('after the interruption');
  await goTo('exercises');
  await page.click('#btn-resume-ex');
  await page.waitForSelector('#h-workshop');
  const running = (await s.dispatcher.request('exercise_list')).ok.filter((x) => x.run.state === 'in_progress');
  assert.equal(running.length, 1);
  await goTo('transmission');
  // The resumption changes the stored pack, so that a pack left as the interruption gave it shows.
  assert.notDeepEqual(await packIsStored('after the resumption'), paused);
  assert.equal(await page.textContent('#transmission-root .export-path'), outdated(file));
  assert.equal(s.calls.filter((c) => c.cmd === 'transmission_export').length, 1);
});

test('native: each Velisse act asks the dispatcher and shows its sourced claims', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  await openDemo(s);
  assert.deepEqual(await texts(s, '#velisse-acts button'), ACTS.map(([, label]) => label));
  await dockShows(s, await nativeClaims(s, NATIVE.publish, 'explain'));
  for (const [act, label] of ACTS.slice(1).concat([ACTS[0]])) {
    await s.page.click(`#velisse-acts [data-velisse-act="${act}"]`);
    await dockShows(s, await nativeClaims(s, NATIVE.publish, act));
    assert.deepEqual(await s.page.$$eval('#velisse-acts [aria-pressed="true"]', (els) => els.map((el) => el.textContent)), [label]);
    assert.deepEqual(lastCall(s, 'velisse_explain').args, { subject_id: NATIVE.publish, act });
  }
  // compare: three established and assumed claims on the mission, one to verify on the account.
  await s.page.click('#velisse-acts [data-velisse-act="compare"]');
  await dockShows(s, await nativeClaims(s, NATIVE.publish, 'compare'));
  assert.deepEqual(await texts(s, '#velisse-root .claim .kind'),
    ['Établi dans le dossier', 'Établi dans le dossier', 'Supposé', 'À vérifier']);
  assert.deepEqual(await texts(s, '#velisse-root .source-btn'),
    ['Publier une version de corvel-cli', 'Publier une version de corvel-cli', 'Publier une version de corvel-cli', 'compte GitHub personnel']);
});

test('fixture: the same spaces are drawn from the built-in data, in review', async (t) => {
  const s = await openPage(t, { mode: 'fixture' });
  await openDemo(s);
  const { page } = s;
  assert.equal(await page.textContent('#dossier-chip'), 'Atelier Corvel · relecture');
  assert.equal(await page.textContent('#overview-root .indicator .headline'), '1 mission sur 6 reprise avec succès');
  assert.deepEqual(await texts(s, '#overview-root .decision h3'),
    ['Publier une version de corvel-cli', 'Restaurer la documentation', 'Faire reprendre la maintenance']);
  assert.equal(await page.$$eval('#overview-root .mission-list tbody tr', (rows) => rows.length), 6);
  assert.deepEqual(await texts(s, '#overview-root .panel [role="listitem"]'), [
    'Faire reprendre la maintenance — Deux personnes dépendent du même compte GitHub personnel. L’alternative n’en est pas une.',
    'Compte GitHub personnel — feuille requise encore au statut Declared seulement',
  ]);
  assert.doesNotMatch(await page.textContent('#app'), /%/);

  await page.click('.space-btn[data-space="assets"]');
  const roles = await shownTexts(s, '#assets-root .role-card');
  assert.match(roles[0], /^Oriel Observé .* Relais Ysane Accès requis Compte GitHub personnel$/iu);
  assert.match(roles[1], /Relais Aucun relais identifié Accès requis Compte GitHub personnel$/iu);
  assert.deepEqual((await panelRows(s, '#assets-root', 'Actifs numériques et documents')).sort(), [
    ['README.md', 'testdata/corvel/README.md', 'Observé'],
    ['RELEASE.md', 'testdata/corvel/RELEASE.md', 'Observé'],
    ['Sources corvel-cli 0.4.2', 'testdata/corvel/', 'Observé'],
  ]);

  await page.click('.space-btn[data-space="actions"]');
  assert.deepEqual(await texts(s, '#actions-root .action-group h2'), ['Blocages', 'Inconnus', 'Renouvellements', 'Secondaire']);
  assert.deepEqual(await texts(s, '#actions-root .action-item strong'), [
    'Séparer le compte GitHub personnel', 'Documenter la règle d’arbitrage du tag', 'Qui détient le jeton si Oriel est absent ?',
    'Renouveler l’exercice « Restaurer la documentation »', 'Clarifier les exceptions dans la fiche de mission',
  ]);

  await page.click('.space-btn[data-space="transmission"]');
  assert.match(await page.textContent('#transmission-root .pack-paper'), /Destinataire Ysane — développeuse de maintenance — mainteneur/);
  await page.click('#btn-export-pack');
  assert.equal(await (await page.waitForSelector('#transmission-root .export-path')).textContent(),
    'Pack écrit : (relecture navigateur) transmission-pack.md — lisible sans Tessel, secrets exclus.');

  // Sources route the note: an element stays in the assets space, a mission opens its dependencies.
  await dockShows(s, [
    'RELEASE.md décrit quatre étapes pour publier 0.4.2 et n’indique pas le jeton de tag.',
    'Oriel et Ysane dépendent du même compte GitHub personnel — fausse alternative.',
    'Ysane pourrait construire le binaire si le poste de Oriel reste disponible.',
    'Un compte d’organisation GitHub lèverait-il la coupe commune sans autre secret personnel ?',
  ]);
  assert.deepEqual(await texts(s, '#velisse-root .source-btn'),
    ['RELEASE.md', 'Compte GitHub personnel', 'Poste de construction', 'Compte GitHub d’organisation (projeté)']);
  assert.doesNotMatch(await page.textContent('#app'), /%/);
});

// A scripted dossier: markup in every text, and the shapes that the defaults are for.
const MARKUP = '<img src=x onerror="document.title=1">&amp;';
function fakeDossier() {
  return async (cmd) => {
    switch (cmd) {
      case 'demo_open':
        return {
          organization: { name: `Org ${MARKUP}` },
          roles: [
            { id: 'role_a', display_name: `Rôle ${MARKUP}`, responsibility: MARKUP, identified_relay: 'role_ghost', required_access: [] },
            { id: 'role_b', display_name: 'Sans relais', required_access: ['dep_x', 'nowhere'] },
          ],
          technical_dependencies: [{ id: 'dep_x', name: 'Dépendance X', authorization_note: MARKUP }],
          documents: [{ id: 'doc_m', name: `Doc ${MARKUP}`, locator: MARKUP }],
        };
      case 'overview':
        return {
          taken_over_n: 0, taken_over_m: 2,
          detail: `Détail ${MARKUP}`,
          in_progress: { run_id: 'r1', capability_id: 'cap_a', capability_name: `Mission ${MARKUP}` },
          decisions: [
            { capability_id: 'cap_a', title: `Carte ${MARKUP}`, summary: MARKUP, status: 'blocked', primary: true, cta: 'Agir' },
            { capability_id: 'cap_b', title: 'Carte ouverte', status: 'open' },
          ],
          open_blocks: [{ entity_id: 'cap_a', name: MARKUP, detail: MARKUP }],
          untested: ['cap_b'],
          actions: [
            { id: 'a_unknown', treatment: 'unknown', title: 'Inconnu', body: MARKUP, subject_id: 'dep_x' },
            { id: 'a_block', treatment: 'Blockage', title: `Bloc ${MARKUP}`, body: '' },
            { id: 'a_other', treatment: 'someday', title: 'Jamais montrée' },
          ],
        };
      case 'capability_list':
        return [
          { id: 'cap_a', name: `Cap ${MARKUP}`, expected_result: MARKUP, proof_status: 'tested', takeover: 'blocked' },
          { id: 'cap_b', name: 'Cap B', proof_status: MARKUP },
        ];
      case 'transmission_preview':
        return { included: [MARKUP], excluded: [], secrets_out_of_band: true, export_available: false };
      case 'velisse_explain':
        return {
          claims: [
            { text: `Claim ${MARKUP}`, tag: { kind: 'recommended_to_verify', pointing_to: 'ghost_element' } },
            { text: 'Sans source', tag: { kind: 'odd_kind', pointing_to: null } },
            { text: 'Établie', tag: { kind: 'established', pointing_to: 'cap_b' } },
          ],
        };
      case 'exercise_list':
        return [];
      case 'mission_sheet':
        return null;
      default:
        throw new Error(`pas de réponse scriptée pour ${cmd}`);
    }
  };
}

test('fake: dossier texts holding markup are shown as text, and the defaults hold', async (t) => {
  const s = await openPage(t, { mode: 'fake', fake: fakeDossier() });
  await openDemo(s);
  const { page } = s;
  assert.equal(await page.$$eval('#app img, #app [onerror]', (els) => els.length), 0);
  assert.notEqual(await page.title(), '1');

  const overview = await page.textContent('#overview-root');
  assert.ok(overview.includes(`Exercice humain en cours — Mission ${MARKUP}. Un exercice interrompu`));
  assert.equal(await page.textContent('#overview-root .headline'), '0 mission sur 2 reprise avec succès');
  assert.ok(overview.includes(`Détail ${MARKUP}`));
  assert.deepEqual(await texts(s, '#overview-root .decision .badge'), ['Blocage', 'À traiter']);
  assert.deepEqual(await texts(s, '#overview-root .decision button'), ['Agir', 'Voir la mission']);
  assert.match(overview, /Missions non éprouvées : elles restent listées/);
  assert.ok((await texts(s, '#overview-root .panel [role="listitem"]'))[0] === `${MARKUP} — ${MARKUP}`);

  await page.click('.space-btn[data-space="assets"]');
  const roles = await shownTexts(s, '#assets-root .role-card');
  assert.match(roles[0], /Relais role_ghost$/iu);
  assert.match(roles[1], /Relais Aucun relais identifié Accès requis Dépendance X, nowhere$/iu);
  assert.ok((await page.textContent('#assets-root')).includes(`Doc ${MARKUP}${MARKUP}`));

  await page.click('.space-btn[data-space="actions"]');
  assert.deepEqual(await texts(s, '#actions-root .action-group h2'), ['Blocages', 'Inconnus']);
  assert.deepEqual(await page.$$eval('#actions-root .action-item', (els) => els.map((el) => el.dataset.id)), ['a_block', 'dep_x']);

  await page.click('.space-btn[data-space="transmission"]');
  const transmission = await page.textContent('#transmission-root');
  assert.match(transmission, /Destinataire mainteneur — mainteneur/);
  assert.ok(transmission.includes(MARKUP));
  assert.match(transmission, /Les secrets restent hors du dossier documentaire\. Leur transfert est une procédure séparée\./);
  assert.equal(await page.$('#btn-export-pack'), null);
  assert.equal(await page.$eval('#transmission-root .pack-side button', (b) => b.disabled), true);
  assert.equal(await page.textContent('#transmission-root .soon'), 'bientôt');

  assert.deepEqual(await claimTexts(s), [`Claim ${MARKUP}`, 'Sans source', 'Établie']);
  assert.deepEqual(await texts(s, '#velisse-root .claim .kind'), ['À vérifier', 'À vérifier', 'Établi dans le dossier']);
  assert.deepEqual(await texts(s, '#velisse-root .source-id'), ['ghost_element', 'sans source — non établi', 'Cap B']);
  await page.click('#velisse-root .source-btn[data-source-id="ghost_element"]');
  await shownSpace(s, 'assets');

  await page.click('.space-btn[data-space="overview"]');
  await page.click('#overview-root .live-banner button');
  await shownSpace(s, 'exercises');
});

test('fake: choosing an act with nothing selected shows the empty dock', async (t) => {
  const s = await openPage(t, { mode: 'fake', fake: async (cmd) => {
    if (cmd === 'capability_list') return [];
    if (cmd === 'overview') return { capabilities: [] };
    if (cmd === 'exercise_list') return [];
    return {};
  } });
  await openDemo(s);
  assert.equal(await s.page.textContent('#overview-root .headline'), 'Missions sélectionnées — aucun pourcentage de façade');
  assert.equal(await s.page.$$eval('#overview-root .decision', (els) => els.length), 0);
  assert.ok((await texts(s, '#overview-root .panel h2')).includes('Missions sélectionnées'));
  await s.page.click('#velisse-acts [data-velisse-act="interview"]');
  await s.page.waitForSelector('#velisse-acts [data-velisse-act="interview"][aria-pressed="true"]');
  assert.equal(await s.page.textContent('#velisse-root'), 'Sélectionnez une mission ou un nœud pour une lecture sourcée.');
  await s.page.click('.space-btn[data-space="actions"]');
  assert.equal(await s.page.textContent('#actions-root'), 'Aucune action corrective pour l’instant. Elles naissent des exercices.');
});
