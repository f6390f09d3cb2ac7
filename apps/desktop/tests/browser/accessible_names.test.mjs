// What a screen reader meets on the focus, on the real dispatcher, read from Chromium's
// accessibility tree: every focusable element of every space has a name that says its visible
// words once, keys are given as shortcuts rather than glued to a name, the texts beside a heading
// are paragraphs, and after an export or a reveal the focused control is described by the result.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, submitDialog, waitText } from './harness.mjs';
import { goSpace, openDossier, SPACES } from './layout-checks.mjs';

// The accessibility node of the element that `expression` evaluates to, in the page.
async function axOf(cdp, expression) {
  const { result } = await cdp.send('Runtime.evaluate', { expression });
  const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { objectId: result.objectId, fetchRelatives: false });
  const node = nodes[0];
  const property = (name) => ((node.properties || []).find((p) => p.name === name) || { value: {} }).value.value;
  return {
    role: node.role.value,
    name: (node.name && node.name.value) || '',
    description: (node.description && node.description.value) || '',
    keyshortcuts: property('keyshortcuts') || '',
  };
}

// The name of the element once the engine has given it the expected one, or the last one it gave
// within some fifty frames: a row of a block that the engine skips (content-visibility) may show
// no name to the tree until the frame after the space is shown has laid the block out.
async function settledName(page, cdp, selector, expected) {
  let name = '';
  for (let frame = 0; frame < 50; frame += 1) {
    name = (await axOf(cdp, `document.querySelector(${JSON.stringify(selector)})`)).name;
    if (name === expected) break;
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  }
  return name;
}

// Every focusable node of the tree as it stands (hidden spaces are not in it): [role, name].
async function focusables(cdp) {
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  return nodes
    .filter((n) => !n.ignored && (n.properties || []).some((p) => p.name === 'focusable' && p.value.value))
    .filter((n) => n.role.value !== 'RootWebArea' && n.role.value !== 'main')
    .map((n) => [n.role.value, (n.name && n.name.value) || '']);
}

async function openOnSpace(t, space) {
  const s = await openPage(t, { mode: 'native' });
  await openDossier(s.page);
  await goSpace(s.page, space);
  return { s, cdp: await s.context.newCDPSession(s.page) };
}

async function revealEveryLevel(page) {
  while (!(await page.$eval('#btn-reveal', (b) => b.disabled))) await page.click('#btn-reveal');
}

async function startExercise(page) {
  await page.click('#btn-start-ex');
  await page.waitForSelector('[data-signal]');
}

// Names of the demo dossier, as its focusable elements must carry them.
const NAMES = [
  ['overview', '#overview-root tr[data-id]', 'Publier une version de corvel-cli, '
    + 'Une version de corvel-cli est publiée (tag + artefacts) par une personne qui n\'est pas le créateur., '
    + 'Déclaré, Reprise non démontrée.'],
  ['assets', '.dependencies-table tr[data-id]', 'compte GitHub personnel, '
    + 'compte personnel unique, non transféré à un mainteneur, Déclaré'],
  ['deps', '#graph-root g.node[data-node-id^="op-and"]', 'ET'],
  ['deps', '#graph-root g.node[data-node-id^="op-or"]', 'OU'],
  ['deps', '#graph-table tr[data-node-id^="op-or"]', 'OU, disponible'],
  ['deps', '#graph-table tr[data-node-id]', 'Publier une version de corvel-cli, Capacité, disponible'],
  ['deps', '#graph-table tr[data-node-id]:nth-child(5)', 'compte GitHub personnel, Dépendance technique, Déclaré, '
    + 'requis, sur le chemin'],
];

const SIGNALS = [
  ['cannot_find_info', 'Je ne trouve pas cette information', 'I'],
  ['procedure_mismatch', 'La procédure ne correspond pas', 'P'],
  ['must_ask_creator', 'Je dois demander une décision au créateur', 'A'],
];

test('every focusable element of every space has a name, and no name says a part twice', async (t) => {
  const { s, cdp } = await openOnSpace(t, 'overview');
  const faults = [];
  for (const space of SPACES) {
    await goSpace(s.page, space);
    if (space === 'deps') await revealEveryLevel(s.page);
    if (space === 'exercises') await startExercise(s.page);
    for (const [role, name] of await focusables(cdp)) {
      const parts = name.split(', ');
      if (!name.trim() || new Set(parts).size !== parts.length) faults.push(`${space}: ${role} « ${name} »`);
    }
  }
  assert.deepEqual(faults, []);
});

test('rows and boxes are named by what they show, each text once', async (t) => {
  const { s, cdp } = await openOnSpace(t, 'overview');
  for (const [space, selector, name] of NAMES) {
    await goSpace(s.page, space);
    if (space === 'deps') await revealEveryLevel(s.page);
    assert.equal(await settledName(s.page, cdp, selector, name), name, `${space} ${selector}`);
  }
});

test('a signal button is named by its label alone and gives its key as a shortcut', async (t) => {
  const { s, cdp } = await openOnSpace(t, 'exercises');
  await startExercise(s.page);
  for (const [kind, name, key] of SIGNALS) {
    const node = await axOf(cdp, `document.querySelector('[data-signal="${kind}"]')`);
    assert.deepEqual([node.role, node.name, node.keyshortcuts], ['button', name, key], kind);
  }
});

// WebKitGTK leaves out of its tree a text that is a bare span in a row of flex items; a paragraph
// it keeps. The texts beside a heading or a control are paragraphs, as the browser's tree shows.
const SIDE_TEXTS = [
  ['deps', '#deps-toolbar', 'Lecture'],
  ['deps', '#graph-reveal', 'Niveau 2 / 4'],
  ['exercises', '.contract .panel-head', 'Reprise humaine'],
  ['exercises', '.exercise-console .panel-head', 'En cours'],
  ['exercises', '.history .panel-head', 'Abouti'],
];

test('the texts beside a heading or a control are paragraphs of the tree', async (t) => {
  const { s, cdp } = await openOnSpace(t, 'overview');
  const seen = [];
  for (const [space, container, text] of SIDE_TEXTS) {
    await goSpace(s.page, space);
    if (space === 'exercises' && !(await s.page.$('[data-signal]'))) await startExercise(s.page);
    const holder = `[...document.querySelectorAll(${JSON.stringify(container + ' *')})]`
      + `.find((el) => el.children.length === 0 && el.textContent === ${JSON.stringify(text)})`;
    seen.push([text, (await axOf(cdp, holder)).role]);
  }
  assert.deepEqual(seen, SIDE_TEXTS.map(([, , text]) => [text, 'paragraph']));
});

test('after an export by keyboard the focus stays on the button, described by the notice', async (t) => {
  const { s, cdp } = await openOnSpace(t, 'transmission');
  await s.page.focus('#btn-export-pack');
  await s.page.keyboard.press('Enter');
  await waitText(s.page, '.export-path', 'Pack écrit : ');
  const notice = await s.page.textContent('.export-path');
  assert.match(notice, /^Pack écrit : \/.*transmission-pack\.md — lisible sans Tessel, secrets exclus\.$/);
  assert.equal(await s.page.evaluate(() => document.activeElement.id), 'btn-export-pack');
  const node = await axOf(cdp, 'document.activeElement');
  assert.deepEqual([node.name, node.description], ['Exporter le pack Markdown', notice]);
  assert.equal(await s.page.textContent('#live'), notice);
});

test('after a reveal by keyboard the focus is described by the level reached', async (t) => {
  const { s, cdp } = await openOnSpace(t, 'deps');
  await s.page.focus('#btn-reveal');
  const heard = [];
  for (const level of [3, 4]) {
    await s.page.keyboard.press('Space');
    await waitText(s.page, '#live', `Niveau ${level} révélé.`);
    const node = await axOf(cdp, 'document.activeElement');
    heard.push([node.name, node.description]);
  }
  // At the last level the button is disabled and the focus goes on to the level's first box.
  assert.deepEqual(heard, [
    ['Révéler le niveau suivant', 'Niveau 3 / 4'],
    ['Rôle, Oriel (créateur)', 'Niveau 4 / 4'],
  ]);
});

// The headings are drawn in capitals, which the engines’ names keep.
test('the pack’s two lists are named by their headings', async (t) => {
  const { cdp } = await openOnSpace(t, 'transmission');
  const named = [];
  for (const i of [0, 1]) {
    const node = await axOf(cdp, `document.querySelectorAll('.pack-lists [role="list"]')[${i}]`);
    named.push([node.role, node.name.toLowerCase()]);
  }
  assert.deepEqual(named, [['list', 'inclus'], ['list', 'exclus']]);
});

// Every text the live region says, in order, as the window relays it: one per task that changes it.
async function recordAnnouncements(page) {
  await page.evaluate(() => {
    const live = document.getElementById('live');
    window.announced = [];
    new MutationObserver(() => window.announced.push(live.textContent.trim()))
      .observe(live, { childList: true, characterData: true, subtree: true });
  });
}

async function announcedSoFar(page, count) {
  await page.waitForFunction((n) => window.announced.length >= n, count);
  return page.evaluate(() => window.announced);
}

const OUTCOME_WORDS = { maintained: 'maintenue', degraded: 'dégradée', blocked: 'bloquée', indeterminate: 'indéterminée' };

test('a new reading announces its outcome once, while its control keeps the focus', async (t) => {
  const { s } = await openOnSpace(t, 'deps');
  const { page, dispatcher } = s;
  const missions = (await dispatcher.request('overview')).ok.capabilities;
  const shown = await page.$eval('#sel-capability', (el) => el.value);
  const other = missions.find((c) => c.id !== shown).id;
  const keys = (selector, key) => async () => {
    await page.focus(selector);
    await page.keyboard.press(key);
  };
  const choose = (selector, value) => async () => {
    await page.focus(selector);
    await page.selectOption(selector, value);
  };
  // (what is done, the control that keeps the focus, the mission and the scenario then read, its label)
  const readings = [
    [keys('[data-mode="rupture"]', 'Space'), '[data-mode="rupture"]', shown, 'missing_role', 'Rôle manquant'],
    [choose('#sel-rupture', 'lost_machine'), '#sel-rupture', shown, 'lost_machine', 'Machine perdue'],
    [keys('[data-mode="projected"]', 'Enter'), '[data-mode="projected"]', shown, 'projected_after_correction', 'Projeté après correction'],
    [choose('#sel-capability', other), '#sel-capability', other, 'projected_after_correction', 'Projeté après correction'],
  ];
  await recordAnnouncements(page);
  const expected = [];
  const focusKept = [];
  for (const [act, control, id, scenario, label] of readings) {
    await act();
    const { outcome } = (await dispatcher.request('eval_capability', { id, scenario })).ok;
    expected.push(`Mission ${OUTCOME_WORDS[outcome]}. Lecture : ${label}.`);
    assert.deepEqual(await announcedSoFar(page, expected.length), expected);
    focusKept.push(await page.$eval(control, (el) => el === document.activeElement));
  }
  assert.deepEqual(focusKept, readings.map(() => true));
});

const KIND_LABELS = { established: 'Établi dans le dossier', assumed: 'Supposé', verify: 'À vérifier' };

// The dock’s note as the tree gives it: [list role, [[item role, kind shown first, text]]], and
// whether each source is described by its claim (the kind drawn in capitals, as the names keep it).
async function dockNote(page, cdp) {
  const list = await axOf(cdp, 'document.querySelector("#velisse-root .claim-list")');
  const items = [];
  const described = [];
  const count = await page.$$eval('#velisse-root .claim', (els) => els.length);
  for (let i = 0; i < count; i += 1) {
    const item = `document.querySelectorAll('#velisse-root .claim')[${i}]`;
    const [kind, text] = await page.evaluate(`[${item}.querySelector('.kind').textContent, ${item}.querySelector('p:not(.kind)').textContent]`);
    items.push([(await axOf(cdp, item)).role, kind, text]);
    const source = await axOf(cdp, `${item}.querySelector('.source-btn')`);
    described.push(source.description.toLowerCase() === `${kind} ${text}`.toLowerCase());
  }
  return [list.role, items, described.every(Boolean)];
}

test('the dock’s note is a list of its claims, each its kind then its text, and a new note is announced', async (t) => {
  const { s, cdp } = await openOnSpace(t, 'deps');
  const { page, dispatcher } = s;
  const mission = await page.$eval('#sel-capability', (el) => el.value);
  const noteOf = async (subject, act) => (await dispatcher.request('velisse_explain', { subject_id: subject, act })).ok.claims
    .map((claim) => ['listitem', KIND_LABELS[claim.tag.kind], claim.text]);
  const told = (items) => `Note de Velisse, ${items.length} phrases. ${items[0][1]} : ${items[0][2]}`;
  assert.deepEqual(await dockNote(page, cdp), ['list', await noteOf(mission, 'explain'), true]);

  // An act pressed, then a box chosen by keyboard: each new note is told once, the focus staying.
  await recordAnnouncements(page);
  await page.focus('[data-velisse-act="compare"]');
  await page.keyboard.press('Enter');
  const compared = await noteOf(mission, 'compare');
  assert.deepEqual(await announcedSoFar(page, 1), [told(compared)]);
  assert.deepEqual(await dockNote(page, cdp), ['list', compared, true]);
  await page.focus('#graph-root g.node[data-node-id^="op-and"]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#graph-root g.node[data-node-id^="op-and"] .is-selected');
  const [, operator, operatorDescribed] = await dockNote(page, cdp);
  assert.equal(operatorDescribed, true);
  assert.match(operator[0][2], /^Opérateur ET : il joint /);
  assert.deepEqual(await announcedSoFar(page, 2), [told(compared), told(operator)]);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-node-id').startsWith('op-and')), true);
});

// The element that `expression` evaluates to takes the focus, the key is pressed, and the test
// reads where the focus went: [role, name] of the focused node, and whether it is `expected`.
async function tabFrom(page, cdp, expression, key, expected) {
  await cdp.send('Runtime.evaluate', { expression: `(${expression}).focus()` });
  await page.keyboard.press(key);
  const node = await axOf(cdp, 'document.activeElement');
  const { result } = await cdp.send('Runtime.evaluate', { expression: `document.activeElement === (${expected})`, returnByValue: true });
  return [node.role, node.name, result.value];
}

const DOCK_LAST = '[...document.querySelectorAll("#velisse button")].pop()';
const SKIP_LINK = 'document.querySelector(".skip-link")';
const FINDING_SUBMIT = 'document.querySelector("#dlg-complete button[type=submit]")';

const WELCOME_BUTTON = 'document.getElementById("btn-demo")';

// (where, what is focused, key, where the focus must go, [its role and name]). The welcome screen's
// ring is its button alone: the skip link leads into the workspace, hidden there.
const TAB_ENDS = [
  ['welcome', WELCOME_BUTTON, 'Tab', WELCOME_BUTTON, ['button', 'Ouvrir le dossier démo Atelier Corvel']],
  ['welcome', WELCOME_BUTTON, 'Shift+Tab', WELCOME_BUTTON, ['button', 'Ouvrir le dossier démo Atelier Corvel']],
  ['workspace', DOCK_LAST, 'Tab', SKIP_LINK, ['link', 'Aller au contenu']],
  ['workspace', SKIP_LINK, 'Shift+Tab', DOCK_LAST, null],
  ['finding dialog', FINDING_SUBMIT, 'Tab', 'document.querySelector("#dlg-complete input[value=true]")', ['radio', 'La mission a abouti']],
  ['finding dialog, second choice', 'document.querySelector("#dlg-complete input[value=false]")', 'Shift+Tab', FINDING_SUBMIT, ['button', 'Enregistrer le constat']],
  ['interruption dialog', 'document.querySelector("#dlg-interrupt button[type=submit]")', 'Tab', 'document.getElementById("interrupt-reason")', ['textbox', 'Motif']],
];

test('Tab past either end of the window’s controls goes round to the other end, never off the page', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  const { page } = s;
  const cdp = await s.context.newCDPSession(page);
  const heard = [];
  for (const [where, from, key, to, named] of TAB_ENDS) {
    if (where === 'workspace' && !(await page.isVisible('#app'))) await openDossier(page);
    if (where.startsWith('finding dialog') && !(await page.$('#dlg-complete[open]'))) {
      await goSpace(page, 'exercises');
      await startExercise(page);
      await page.click('#btn-complete');
    }
    if (where === 'finding dialog, second choice') await page.check('#dlg-complete input[value=false]');
    if (where === 'interruption dialog') {
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.getElementById('dlg-complete').open);
      await page.click('#btn-interrupt');
      await page.keyboard.type('la clé manque');
    }
    const [role, name, reached] = await tabFrom(page, cdp, from, key, to);
    heard.push([where, key, reached, named ? [role, name] : Boolean(name)]);
  }
  assert.deepEqual(heard, TAB_ENDS.map(([where, , key, , named]) => [where, key, true, named || true]));
  // The text area that the ring came round to keeps the reason typed, the caret after it, and the
  // interruption stores that reason.
  assert.deepEqual(await page.$eval('#interrupt-reason', (f) => [f.value, f.selectionStart, document.activeElement === f]),
    ['la clé manque', 'la clé manque'.length, true]);
  await page.click('#dlg-interrupt button[type=submit]');
  await page.waitForSelector('[data-resume-run]');
  const [interrupted] = (await s.dispatcher.request('exercise_list')).ok.filter((r) => r.run.state === 'interrupted');
  assert.deepEqual(interrupted.events.map((e) => e.payload.reason).filter(Boolean), ['la clé manque']);
});

// The dialogs’ title and note, as the tree gives them to the control that takes the focus.
const DIALOGS = [
  ['#btn-complete', 'dlg-complete', 'Constater le résultat', 'Le constat appartient au vérificateur humain. L’IA n’est pas juge de succès.'],
  ['#btn-interrupt', 'dlg-interrupt', 'Interrompre l’exercice', 'Un exercice interrompu n’est pas un succès. Les résultats partiels restent.'],
  ['#btn-retry-ex', 'dlg-retry', 'Nouvelle tentative', 'Nouveau contrat, nouvelle autorisation. On vérifie que la méthode se transmet, pas seulement que le premier cas a été appris.'],
];

test('a dialog that opens is named by its title and described by its note', async (t) => {
  const { s, cdp } = await openOnSpace(t, 'exercises');
  const { page } = s;
  await startExercise(page);
  const heard = [];
  for (const [opener, id] of DIALOGS) {
    if (id === 'dlg-retry') {
      await page.click('#btn-interrupt');
      await submitDialog(page, 'dlg-interrupt');
      await page.waitForSelector('#btn-retry-ex');
    }
    await page.click(opener);
    await page.waitForFunction((d) => document.getElementById(d).open && document.getElementById(d).contains(document.activeElement), id);
    const dialog = await axOf(cdp, `document.getElementById(${JSON.stringify(id)})`);
    heard.push([dialog.role, dialog.name, dialog.description]);
    await page.keyboard.press('Escape');
    await page.waitForFunction((d) => !document.getElementById(d).open, id);
  }
  assert.deepEqual(heard, DIALOGS.map(([, , title, note]) => ['dialog', title, note]));
});

test('the top bar says which space is shown, in words as well as by aria-current', async (t) => {
  const { s, cdp } = await openOnSpace(t, 'overview');
  const seen = [];
  for (const space of SPACES) {
    await goSpace(s.page, space);
    const described = [];
    for (const other of SPACES) {
      const node = await axOf(cdp, `document.querySelector('.space-btn[data-space="${other}"]')`);
      if (node.description) described.push([other, node.description]);
    }
    seen.push(described);
  }
  assert.deepEqual(seen, SPACES.map((space) => [[space, 'espace affiché']]));
});

test('each history button says which exercise it acts on', async (t) => {
  const { s, cdp } = await openOnSpace(t, 'exercises');
  const { page, dispatcher } = s;
  await startExercise(page);
  await page.click('#btn-interrupt');
  await submitDialog(page, 'dlg-interrupt');
  await page.waitForSelector('[data-resume-run]');
  const runs = (await dispatcher.request('exercise_list')).ok;
  const interrupted = runs.find((r) => r.run.state === 'interrupted');
  assert.ok(interrupted && runs.length >= 2, JSON.stringify(runs.map((r) => r.run.state)));
  // Each button's description, with the texts of its history entry.
  const buttons = await page.$$eval('.history [data-resume-run], .history [data-retry-run]', (els) => els.map((el) => {
    const entry = el.closest('.panel');
    return { run: el.getAttribute('data-resume-run') || el.getAttribute('data-retry-run'), text: el.textContent,
      title: entry.querySelector('h3').textContent, badge: entry.querySelector('.badge').textContent,
      summary: entry.querySelector('.panel-head + p').textContent };
  }));
  const heard = [];
  for (const [i, b] of buttons.entries()) {
    const node = await axOf(cdp, `document.querySelectorAll('.history [data-resume-run], .history [data-retry-run]')[${i}]`);
    heard.push([node.name, node.description.toLowerCase()]);
  }
  // The badges are drawn in capitals, which the engines’ descriptions keep.
  assert.deepEqual(heard, buttons.map((b) => [b.text, `${b.title} ${b.badge} ${b.summary}`.toLowerCase()]));
  assert.ok(buttons.some((b) => b.run === interrupted.run.id && b.text === 'Reprendre'));
  const retries = heard.filter((_, i) => buttons[i].text === 'Nouvelle tentative');
  assert.equal(new Set(retries.map(([, d]) => d)).size, retries.length, 'two retries told alike');
});
