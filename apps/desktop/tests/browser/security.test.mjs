// Dossier text that is script and markup stays text: in every space and in the dock it shows
// literally, adds no element, runs nothing (the flag every payload would set stays unset) and
// meets no Content-Security-Policy refusal (which a markup that slipped through would cause).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';
import { poison } from './poison.mjs';
import { ACTS, openDemo } from './spaces_support.mjs';

// Each part would run a script, load a frame or restyle the page if taken for markup, inside an
// element, inside a quoted attribute or inside a single-quoted one.
const PAYLOAD = [
  '<img src=x onerror="window.__pwned=\'img\'">',
  '<script>window.__pwned=\'script\'</script>',
  '"><svg onload="window.__pwned=\'svg\'">',
  "' autofocus onfocus='window.__pwned=\"attribute\"' x='",
  '<a href="javascript:window.__pwned=\'link\'">lien</a>',
  '<iframe srcdoc="<script>parent.__pwned=1</script>"></iframe>',
  '<style>body{display:none}</style>',
].join(' ');

const SPACES = ['overview', 'assets', 'deps', 'exercises', 'actions', 'transmission'];

// What a payload taken for markup would have left in the document.
async function hostileTraces(s) {
  return s.page.evaluate(() => ({
    pwned: window.__pwned ?? null,
    elements: document.querySelectorAll(
      'iframe, svg[onload], img[onerror], [onfocus], a[href^="javascript:" i], style').length,
    scripts: [...document.scripts].filter((el) => el.textContent.includes('__pwned')).length,
  }));
}

async function expectNoTrace(s, where) {
  assert.deepEqual(await hostileTraces(s), { pwned: null, elements: 0, scripts: 0 }, where);
  assert.deepEqual(s.cspViolations, [], where);
  assert.deepEqual(s.pageErrors, [], where);
  assert.deepEqual(s.consoleMessages.filter((m) => m.type === 'error'), [], where);
}

// Shows the space, checks it, selects its first row (its note loads into the dock, and the selection may
// lead to another space), shows the space again and asks the dock for every act.
async function exerciseSpace(s, space) {
  const show = async () => {
    await s.page.keyboard.press(String(SPACES.indexOf(space) + 1));
    // Attached, not visible: a stylesheet that slipped through may hide the whole page.
    await s.page.waitForSelector(`#space-${space}:not([hidden])`, { state: 'attached' });
  };
  await show();
  await expectNoTrace(s, `${space}, as first shown`);
  const row = `#space-${space} [data-id]:not([data-act])`;
  if (await s.page.locator(row).count()) await s.page.click(row);
  await show();
  for (const [act] of ACTS) await s.page.click(`#velisse-acts [data-velisse-act="${act}"]`);
}

test('script and markup in every text of every reply show as text in every space and in the dock', async (t) => {
  // The built-in answers, with the payload appended to every text they hold.
  const reference = await openPage(t, { mode: 'fixture', internals: true });
  const s = await openPage(t, {
    mode: 'fake',
    fake: async (cmd, args) => {
      if (cmd === 'dossier_status') return { demo_exists: true, in_progress: false, path: '/d' + PAYLOAD, platform: 'linux' };
      const answer = await reference.page.evaluate(([c, a]) => window.__tessel.invoke(c, a), [cmd, args ?? {}]);
      return poison(answer, PAYLOAD);
    },
  });
  assert.equal(await s.page.textContent('#welcome-hint'), 'Linux · /d' + PAYLOAD);
  await expectNoTrace(s, 'welcome');

  await s.page.click('#btn-demo');
  await s.page.waitForFunction(() => !document.getElementById('app').hidden);
  assert.equal(await s.page.textContent('#dossier-chip'), 'Atelier Corvel' + PAYLOAD);
  for (const space of SPACES) {
    await exerciseSpace(s, space);
    const shown = await s.page.textContent(`#space-${space}`);
    assert.ok(shown.includes(PAYLOAD), `the ${space} space shows the dossier's text literally`);
    assert.ok((await s.page.textContent('#velisse-root')).includes(PAYLOAD), `the dock beside ${space} shows it literally`);
    await expectNoTrace(s, space);
  }
});

test('script and markup typed into an exercise reach the dossier and come back as text', async (t) => {
  const s = await openPage(t, {
    mode: 'native',
    before: async (d) => {
      const bundle = (await d.request('demo_open')).ok;
      const first = (await d.request('exercise_draft_start', { capability_id: bundle.capabilities[0].id })).ok;
      for (const kind of ['cannot_find_info', 'procedure_mismatch', 'must_ask_creator']) {
        assert.ok((await d.request('exercise_signal', { run_id: first.run.id, kind, note: kind + PAYLOAD })).ok);
      }
      assert.ok((await d.request('exercise_interrupt', { run_id: first.run.id, reason: 'motif' + PAYLOAD })).ok);
      const retried = (await d.request('exercise_retry', { run_id: first.run.id, situation: 'situation' + PAYLOAD })).ok;
      assert.ok((await d.request('exercise_complete', { run_id: retried.run.id, succeeded: false, verifier_note: 'constat' + PAYLOAD })).ok);
      assert.ok((await d.request('transmission_export')).ok);
    },
  });
  await openDemo(s);
  for (const space of SPACES) {
    await exerciseSpace(s, space);
    await expectNoTrace(s, space);
  }
  await s.page.keyboard.press(String(SPACES.indexOf('exercises') + 1));
  assert.ok((await s.page.textContent('#space-exercises')).includes(PAYLOAD), 'the exercises space shows the notes literally');
});
