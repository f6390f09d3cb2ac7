// The operator's whole journey, start to end: against the real dispatcher, then without the bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, submitDialog, waitText } from './harness.mjs';

const SPACES = ['overview', 'assets', 'deps', 'exercises', 'actions', 'transmission'];
const SPACE_LABELS = ['Vue d’ensemble', 'Actifs', 'Dépendances', 'Exercices', 'Actions', 'Transmission'];
const PUBLISH = 'Publier une version de corvel-cli';

// Every text the dossier chip shows, across reloads, so that a passing " · relecture" is caught.
async function recordChip(page) {
  const seen = [];
  await page.exposeBinding('__journeyChip', (_source, text) => { seen.push(text); });
  const watch = () => {
    const start = () => {
      const chip = document.getElementById('dossier-chip');
      const report = () => window.__journeyChip(chip.textContent);
      new MutationObserver(report).observe(chip, { childList: true, characterData: true, subtree: true });
    };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
    else start();
  };
  await page.addInitScript(watch);
  await page.evaluate(watch);
  return seen;
}

// The space is shown, its heading has the focus and (unless something was announced after it)
// its label is announced.
async function expectSpace(page, id, announced = true) {
  await page.waitForFunction((space) => {
    const section = document.getElementById(`space-${space}`);
    return section && !section.hidden && document.activeElement === section.querySelector('h1');
  }, id);
  if (announced) await waitText(page, '#live', SPACE_LABELS[SPACES.indexOf(id)]);
  assert.equal(await page.getAttribute(`.space-btn[data-space="${id}"]`, 'aria-current'), 'page');
}

async function visitSpacesByMouseAndKeys(page) {
  for (const id of SPACES) {
    await page.click(`.space-btn[data-space="${id}"]`);
    await expectSpace(page, id);
    const filled = await page.$eval(`#space-${id}`, (el) => el.querySelectorAll('*').length > 8);
    assert.ok(filled, `the ${id} space is drawn`);
  }
  for (let i = 0; i < SPACES.length; i += 1) {
    await page.keyboard.press(String(i + 1));
    await expectSpace(page, SPACES[i]);
  }
  await page.keyboard.press(']');
  await expectSpace(page, 'overview');
  await page.keyboard.press('[');
  await expectSpace(page, 'transmission');
}

async function openDossier(page, buttonText) {
  assert.equal(await page.textContent('#btn-demo'), buttonText);
  await page.click('#btn-demo');
  await page.waitForSelector('#app:not([hidden])');
  await expectSpace(page, 'overview', false);
  await waitText(page, '#live', 'Dossier Atelier Corvel ouvert.');
}

// A signal's key pressed where it acts: on a workshop button, as Tab brings the focus there.
async function pressOnSignal(page, key) {
  await page.focus('[data-signal="cannot_find_info"]');
  await page.keyboard.press(key);
}

async function threeSignals(page, notes) {
  await page.fill('#signal-note', notes[0]);
  await page.click('[data-signal="cannot_find_info"]');
  await page.waitForFunction(() => document.querySelectorAll('.lane-participant .journal-item').length === 1);
  await page.fill('#signal-note', notes[1]);
  await page.click('[data-signal="procedure_mismatch"] kbd');
  await page.waitForFunction(() => document.querySelectorAll('.lane-participant .journal-item').length === 2);
  await page.fill('#signal-note', notes[2]);
  await pressOnSignal(page, 'a');
  await page.waitForFunction(() => document.querySelectorAll('.lane-participant .journal-item').length === 3);
}

async function velisseActs(page) {
  for (const act of ['Comparer deux états', 'Préparer un entretien', 'Proposer un exercice', 'Expliquer une fragilité']) {
    const button = page.locator('#velisse-acts button', { hasText: act });
    await button.click();
    await page.waitForFunction((text) => {
      const pressed = [...document.querySelectorAll('#velisse-acts button')]
        .find((b) => b.getAttribute('aria-pressed') === 'true');
      return pressed && pressed.textContent.includes(text);
    }, act);
    assert.ok(await page.locator('#velisse-root .claim').count() > 0, `${act} gives claims`);
  }
}

// Escape closes the open dialog first, the dock next.
async function escapeDialogThenDock(page) {
  await page.click('#btn-retry-ex');
  assert.equal(await page.$eval('#dlg-retry', (d) => d.open), true);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('dlg-retry').open);
  assert.equal(await page.$eval('#app', (el) => el.classList.contains('dock-closed')), false);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.getElementById('app').classList.contains('dock-closed'));
  assert.equal(await page.getAttribute('#btn-velisse', 'aria-expanded'), 'false');
}

test('native journey: open, explore, exercise, interruption, reload, resumption, finding, export, Velisse', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  const { page } = s;
  const chip = await recordChip(page);

  assert.equal(await page.isHidden('#welcome-hint'), true);
  await openDossier(page, 'Ouvrir le dossier démo Atelier Corvel');
  await waitText(page, '.indicator', '1 mission sur 6 reprise avec succès');
  await visitSpacesByMouseAndKeys(page);

  // An exercise on the first mission, with three signals, then an interruption.
  await page.keyboard.press('4');
  await expectSpace(page, 'exercises');
  assert.equal(await page.$eval('#sel-ex-cap option:checked', (o) => o.textContent), PUBLISH);
  await page.click('#btn-start-ex');
  await page.waitForSelector('#h-workshop');
  await waitText(page, '#dossier-chip', 'Atelier Corvel · exercice en cours');
  await threeSignals(page, ['le jeton de publication', '', 'la règle du tag']);
  await page.click('#btn-interrupt');
  await page.fill('#interrupt-reason', 'Le relais doit partir');
  await submitDialog(page, 'dlg-interrupt');
  await page.waitForSelector('#btn-resume-ex');
  assert.equal(await page.textContent('.sheet-card .badge'), 'v1');

  // A reload finds the dossier on disk.
  await page.reload();
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'btn-demo');
  assert.equal(await page.isHidden('#welcome-hint'), false);
  assert.match(await page.textContent('#welcome-hint'), /^Linux · \/.+orvanti-tessel/);
  await openDossier(page, 'Reprendre le dossier Atelier Corvel');
  await page.keyboard.press('4');
  await expectSpace(page, 'exercises');
  assert.equal((await page.textContent('.history .panel:first-child .badge')), 'Interrompu');

  // Resumption, then the verifier's finding.
  await page.click('#btn-resume-ex');
  await page.waitForSelector('#h-workshop');
  await waitText(page, '.lane-technical', 'repris après interruption');
  await page.click('#btn-complete');
  await page.check('#form-complete input[value="true"]');
  await page.fill('#verifier-note', 'Publié par Ysane, une aide sur la règle du tag.');
  await submitDialog(page, 'dlg-complete');
  await page.waitForSelector('#btn-retry-ex');
  assert.equal(await page.textContent('.sheet-card .badge'), 'v2');
  assert.match(await page.textContent('.result-copy'), /La mission a abouti, avec une intervention du créateur/);
  assert.equal(await page.textContent('.history .panel:first-child .badge'), 'Abouti');

  await page.keyboard.press('1');
  await expectSpace(page, 'overview');
  await waitText(page, '.indicator', '2 missions sur 6 reprises avec succès');
  assert.doesNotMatch(await page.textContent('#overview-root'), /%/);
  await page.keyboard.press('5');
  await expectSpace(page, 'actions');
  // The creator's intervention became a corrective action, a blockage of the mission.
  const blockages = await page.$$eval('.action-item.blockage', (els) => els.map((el) => el.textContent));
  assert.ok(blockages.some((text) => text.includes('la règle du tag')), blockages.join(' | '));

  // The export, then the acts of Velisse.
  await page.keyboard.press('6');
  await expectSpace(page, 'transmission');
  await page.click('#btn-export-pack');
  await waitText(page, '#live', 'Pack écrit : ');
  assert.match(await page.textContent('.export-path'),
    /^Pack écrit : \/.+\/transmission-pack\.md — lisible sans Tessel, secrets exclus\.$/);
  await velisseActs(page);

  await page.keyboard.press('4');
  await expectSpace(page, 'exercises');
  await escapeDialogThenDock(page);

  assert.deepEqual(s.warnings, []);
  assert.ok(chip.length > 0);
  assert.deepEqual(chip.filter((text) => text.includes('relecture')), []);
  assert.doesNotMatch(await page.textContent('#dossier-chip'), /relecture/);
});

test('offline journey: the built-in dossier and its exercise with the default texts', async (t) => {
  const s = await openPage(t, { mode: 'fixture' });
  const { page } = s;

  assert.equal(await page.isHidden('#welcome-hint'), true);
  await openDossier(page, 'Ouvrir le dossier démo Atelier Corvel');
  await waitText(page, '#dossier-chip', 'Atelier Corvel · relecture');
  await waitText(page, '.indicator', '1 mission sur 6 reprise avec succès');
  await visitSpacesByMouseAndKeys(page);

  await page.keyboard.press('4');
  await expectSpace(page, 'exercises');
  await page.click('#btn-start-ex');
  await page.waitForSelector('#h-workshop');
  await waitText(page, '#dossier-chip', 'Atelier Corvel · exercice en cours');
  await threeSignals(page, ['', '', '']);
  assert.deepEqual(await page.$$eval('.lane-participant .journal-item span:last-child', (els) => els.map((e) => e.textContent)), [
    'Je ne trouve pas cette information — cette information',
    'La procédure ne correspond pas — la procédure publiée',
    'Je dois demander une décision au créateur — un accès absent',
  ]);

  await page.click('#btn-interrupt');
  await submitDialog(page, 'dlg-interrupt');
  await page.waitForSelector('#btn-resume-ex');
  assert.equal(await page.textContent('.result-copy'), 'L’exercice a été interrompu. Un exercice interrompu n’est pas un succès.');
  await waitText(page, '#dossier-chip', 'Atelier Corvel · relecture');
  await page.click('#btn-resume-ex');
  await page.waitForSelector('#h-workshop');
  await page.click('#btn-complete');
  await submitDialog(page, 'dlg-complete');
  await page.waitForSelector('#btn-retry-ex');
  assert.equal(await page.textContent('.result-copy'),
    'La mission a abouti, avec une intervention du créateur. Elle concernait un accès absent.');
  assert.match(await page.textContent('.sheet-card'), /Exercice abouti \(constat humain, pas un jugement d’IA\)\./);

  await page.keyboard.press('1');
  await expectSpace(page, 'overview');
  await waitText(page, '.indicator', '1 mission sur 6 reprise avec succès');

  await page.keyboard.press('6');
  await expectSpace(page, 'transmission');
  await page.click('#btn-export-pack');
  await waitText(page, '.export-path',
    'Pack écrit : (relecture navigateur) transmission-pack.md — lisible sans Tessel, secrets exclus.');
  await velisseActs(page);

  await page.keyboard.press('4');
  await expectSpace(page, 'exercises');
  await escapeDialogThenDock(page);
  // Without the bridge the fall-back writes nothing to the console.
  assert.deepEqual(s.warnings, []);
});
