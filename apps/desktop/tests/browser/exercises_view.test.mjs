// The exercises space as a user sees it in the window (1440 × 920 with the dock open unless said),
// against the real dispatcher: the lanes' time column, buttons that stay under the pointer, the
// result in view, a history that agrees with the workshop, and refusals that show.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, submitDialog, waitText } from './harness.mjs';
import { goSpace, inside, openDossier, rectOf } from './layout-checks.mjs';

async function openExercises(t, options = {}) {
  const s = await openPage(t, { mode: 'native', ...options });
  await s.page.emulateMedia({ reducedMotion: 'reduce' });
  await openDossier(s.page);
  await goSpace(s.page, 'exercises');
  await s.page.waitForSelector('#btn-start-ex');
  return s;
}

async function start(page) {
  await page.click('#btn-start-ex');
  await page.waitForSelector('#h-workshop');
}

async function interrupt(page, reason = 'Le relais doit partir.') {
  await page.click('#btn-interrupt');
  await page.fill('#interrupt-reason', reason);
  await submitDialog(page, 'dlg-interrupt');
  await page.waitForSelector('#btn-resume-ex');
}

function workspaceView(page) {
  return page.evaluate(() => {
    const ws = document.getElementById('workspace');
    const r = ws.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.left + ws.clientWidth, bottom: r.top + ws.clientHeight };
  });
}

for (const size of [{ width: 1440, height: 920 }, { width: 1280, height: 720 }]) {
  test(`at ${size.width}px every journal entry shows its 52px time beside its text`, async (t) => {
    const s = await openExercises(t, { viewport: size });
    const { page } = s;
    await start(page);
    await page.fill('#signal-note', 'le jeton de publication du registre');
    await page.click('[data-signal="cannot_find_info"]');
    await page.waitForSelector('.journal-item.participant');
    const entries = await page.$$eval('.journal-item', (items) => items.map((item) => {
      const [when, text] = [...item.children].map((el) => el.getBoundingClientRect());
      return { when: { left: when.left, right: when.right, top: when.top, width: when.width }, text: { left: text.left, top: text.top } };
    }));
    assert.ok(entries.length >= 2);
    for (const { when, text } of entries) {
      assert.equal(when.width, 52);
      assert.ok(text.left >= when.right && Math.abs(text.top - when.top) < 1, 'the time is not beside its text');
    }
    await page.screenshot({ path: s.artifactPath(`lanes-${size.width}.png`) });
  });
}

test('the first signals do not move the buttons under the pointer', async (t) => {
  const s = await openExercises(t);
  const { page } = s;
  await start(page);
  const top = async () => (await rectOf(page, '[data-signal="procedure_mismatch"]')).top;
  const before = await top();
  await page.click('[data-signal="procedure_mismatch"]');
  await waitText(page, '.live-fiche', 'Exceptions');
  const afterException = await top();
  await page.click('[data-signal="must_ask_creator"]');
  await waitText(page, '.live-fiche', 'Décisions');
  const afterDecision = await top();
  assert.ok(Math.abs(afterException - before) <= 3, `moved ${afterException - before}px on the first signal`);
  assert.ok(Math.abs(afterDecision - before) <= 3, `moved ${afterDecision - before}px on the first decision`);
});

test('after an interruption and after a finding the result sentence is in view', async (t) => {
  const s = await openExercises(t);
  const { page } = s;
  await start(page);
  await interrupt(page);
  assert.ok(inside(await rectOf(page, '.result-copy'), await workspaceView(page)), 'the interruption’s result is out of view');

  await page.click('#btn-resume-ex');
  await page.waitForSelector('#h-workshop');
  await page.click('#btn-complete');
  await submitDialog(page, 'dlg-complete');
  await page.waitForSelector('#btn-retry-ex');
  await waitText(page, '.result-copy', 'abouti');
  assert.ok(inside(await rectOf(page, '.result-copy'), await workspaceView(page)), 'the finding’s result is out of view');
});

test('after an interruption the three starting buttons do not touch, keyboard ring included', async (t) => {
  for (const width of [1440, 1280, 1180, 1100]) {
    const s = await openExercises(t, { viewport: { width, height: 720 } });
    const { page } = s;
    await start(page);
    await interrupt(page);
    const boxes = await page.$$eval('#btn-start-ex, #btn-resume-ex, #btn-retry-ex', (els) => els.map((el) => {
      const r = el.getBoundingClientRect();
      return { id: el.id, left: r.left - 5, right: r.right + 5, top: r.top - 5, bottom: r.bottom + 5 };
    }));
    assert.equal(boxes.length, 3);
    for (const a of boxes) {
      for (const b of boxes) {
        if (a === b) continue;
        const apart = a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
        assert.ok(apart, `at ${width}px ${a.id} and ${b.id} overlap`);
      }
    }
    await s.close();
  }
});

test('the history agrees with the workshop after a resumption, from the console and from the history', async (t) => {
  const s = await openExercises(t);
  const { page } = s;
  const firstEntry = () => page.$eval('.history .panel', (p) => ({
    badge: p.querySelector('.badge').textContent,
    resume: Boolean(p.querySelector('[data-resume-run]')),
  }));
  await start(page);
  await interrupt(page);
  assert.deepEqual(await firstEntry(), { badge: 'Interrompu', resume: true });

  await page.click('#btn-resume-ex');
  await page.waitForSelector('#h-workshop');
  assert.deepEqual(await firstEntry(), { badge: 'Non abouti', resume: false });
  assert.equal(await page.$$eval('[data-resume-run]', (els) => els.length), 0);

  await interrupt(page);
  await page.click('.history [data-resume-run]');
  await page.waitForSelector('#h-workshop');
  assert.deepEqual(await firstEntry(), { badge: 'Non abouti', resume: false });
  // The history reads what the dossier holds, as a reloading would show it.
  const badgeOf = (run) => ({ interrupted: 'Interrompu' }[run.state]
    || (run.state === 'completed' && run.outcome.succeeded_mission ? 'Abouti' : 'Non abouti'));
  const sessions = (await s.dispatcher.request('exercise_list')).ok;
  assert.equal(sessions[0].run.state, 'in_progress');
  assert.deepEqual(await page.$$eval('.history .panel .badge', (els) => els.map((el) => el.textContent)),
    sessions.map((x) => badgeOf(x.run)));
});

test('a refused exercise command shows its message beside the action, and the next action clears it', async (t) => {
  const refuse = new Set();
  const s = await openExercises(t, {
    intercept: (cmd) => (refuse.has(cmd) ? { err: 'verrou du dossier empoisonné' } : undefined),
  });
  const { page } = s;
  const message = 'Action impossible : verrou du dossier empoisonné';
  const notice = () => page.$$eval('.refusal:not([hidden])', (els) => els.map((el) => el.textContent));

  refuse.add('exercise_draft_start');
  await page.click('#btn-start-ex');
  await waitText(page, '#live', message);
  await page.waitForSelector('.exercise-console .refusal:not([hidden])');
  assert.deepEqual(await notice(), [message]);
  const shown = await rectOf(page, '.exercise-console .refusal');
  const button = await rectOf(page, '#btn-start-ex');
  assert.ok(shown.top >= button.bottom && shown.top - button.bottom < 40, 'the notice is not just under the button');
  assert.ok(inside(shown, await workspaceView(page)), 'the notice is out of view');

  // The note being typed survives a refused signal.
  refuse.clear();
  await start(page);
  assert.deepEqual(await notice(), []);
  refuse.add('exercise_signal');
  await page.fill('#signal-note', 'une note gardée');
  await page.click('[data-signal="cannot_find_info"]');
  await page.waitForSelector('.exercise-console .refusal:not([hidden])');
  assert.equal(await page.inputValue('#signal-note'), 'une note gardée');
  refuse.clear();
  await interrupt(page);

  // A refusal from the history's own button shows in that entry.
  refuse.add('exercise_resume');
  await page.click('.history [data-resume-run]');
  await page.waitForSelector('.history .refusal:not([hidden])');
  assert.deepEqual(await notice(), [message]);
  assert.ok(inside(await rectOf(page, '.history .refusal:not([hidden])'), await workspaceView(page)));
});

test('a long unbroken token in a reason wraps inside every card that shows it', async (t) => {
  const s = await openExercises(t);
  const { page } = s;
  const token = '/srv/corvel/' + 'a1b2c3d4e5'.repeat(40);
  await start(page);
  await page.fill('#signal-note', token);
  await page.click('[data-signal="cannot_find_info"]');
  await waitText(page, '.live-fiche', token.slice(0, 40));
  await interrupt(page, token);
  for (const space of ['exercises', 'transmission', 'overview', 'actions']) {
    await goSpace(page, space);
    const overflowing = await page.evaluate((wanted) => {
      const out = [];
      for (const el of document.querySelectorAll('#workspace *')) {
        if (el.getClientRects().length === 0 || !el.textContent.includes(wanted.slice(0, 60))) continue;
        const card = el.closest('.panel, .result-copy, .sheet-card, .decision, .action-item, .live-banner, .lane');
        if (!card) continue;
        const r = el.getBoundingClientRect();
        const c = card.getBoundingClientRect();
        if (r.right > c.right + 0.5 || el.scrollWidth > el.clientWidth + 1) out.push(el.tagName + '.' + el.className);
      }
      return out;
    }, token);
    assert.deepEqual(overflowing, [], `on ${space}`);
  }
  await goSpace(page, 'transmission');
  await page.screenshot({ path: s.artifactPath('transmission-long-token.png') });
});

// One exercise of each kind that the history tells apart, written through the dispatcher before
// the page opens; each row gives the stored run and what its entry says.
async function runsOfEveryKind(dispatcher) {
  const ask = async (cmd, args) => (await dispatcher.request(cmd, args)).ok;
  await ask('demo_open');
  const missions = (await ask('capability_list')).map((m) => m.id);
  const started = async (mission) => (await ask('exercise_draft_start', { capability_id: mission })).run.id;
  const interrupted = async (mission, ...reasons) => {
    const id = await started(mission);
    for (const [i, reason] of reasons.entries()) {
      if (i > 0) await ask('exercise_resume', { run_id: id });
      await ask('exercise_interrupt', { run_id: id, reason });
    }
    return id;
  };
  const resumed = async (mission, reason) => {
    const id = await interrupted(mission, reason);
    await ask('exercise_resume', { run_id: id });
    return id;
  };
  const INTERRUPTED = (reason) => `L’exercice a été interrompu${reason}. Un exercice interrompu n’est pas un succès.`;
  const IN_PROGRESS = 'L’exercice est en cours ; aucun constat n’a encore été enregistré.';
  return [
    // Interrupted twice: the later reason is the one that stands.
    [await interrupted(missions[0], 'Le poste est tombé', 'Le relais doit partir'), 'Interrompu', INTERRUPTED(' : Le relais doit partir')],
    [await interrupted(missions[2], ''), 'Interrompu', INTERRUPTED('')],
    // Resumed: in progress again, its earlier reason no verdict.
    [await resumed(missions[3], 'Pause'), 'Non abouti', IN_PROGRESS],
    [await started(missions[4]), 'Non abouti', IN_PROGRESS],
  ];
}

test('each history entry and the buttons it holds tell its exercise as stored: the interruption with its reason, a run in progress without a verdict', async (t) => {
  let rows;
  const s = await openPage(t, { mode: 'native', before: async (dispatcher) => { rows = await runsOfEveryKind(dispatcher); } });
  const { page } = s;
  await openDossier(page);
  await goSpace(page, 'exercises');
  await page.waitForSelector('#h-workshop');
  // The run of the dossier's seed: a finding, told as before.
  const sessions = (await s.dispatcher.request('exercise_list')).ok;
  const seeded = sessions.find((x) => x.run.state === 'completed');
  rows.push([seeded.run.id, 'Abouti', 'La mission a abouti, sans intervention du créateur.']);

  // The stored outcome carries no reason; the run's last interruption entry does.
  const stored = (id) => sessions.find((x) => x.run.id === id);
  assert.equal(stored(rows[0][0]).run.outcome.reason, undefined);
  assert.deepEqual(stored(rows[0][0]).events.filter((ev) => 'reason' in ev.payload).map((ev) => ev.payload.reason),
    ['Le poste est tombé', 'Le relais doit partir']);
  assert.deepEqual(rows.map(([id]) => stored(id).run.state), ['interrupted', 'interrupted', 'in_progress', 'in_progress', 'completed']);

  const entries = await page.$$eval('.history .panel', (panels) => Object.fromEntries(panels.map((panel) => {
    const described = (el) => el.getAttribute('aria-describedby').split(' ')
      .map((id) => document.getElementById(id).textContent).join(' ');
    const buttons = [...panel.querySelectorAll('button')];
    return [panel.querySelector('h3').id.replace(/^run-|-title$/g, ''), {
      title: panel.querySelector('h3').textContent,
      badge: panel.querySelector('.badge').textContent,
      summary: panel.querySelector('[id$="-summary"]').textContent,
      buttons: buttons.map((button) => [button.textContent, described(button)]),
    }];
  })));
  // Every kind of button is read: the workshop holds one run in progress, the other is offered.
  const labels = (id) => entries[id].buttons.map(([label]) => label);
  assert.deepEqual(labels(rows[0][0]), ['Reprendre', 'Nouvelle tentative']);
  assert.deepEqual(labels(rows[2][0]).concat(labels(rows[3][0])), ['Ouvrir dans l’atelier']);
  for (const [id, badge, summary] of rows) {
    const entry = entries[id];
    assert.deepEqual([entry.badge, entry.summary], [badge, summary], id);
    for (const [label, description] of entry.buttons) {
      assert.equal(description, `${entry.title} ${badge} ${summary}`, `${label} of ${id}`);
    }
  }
});
