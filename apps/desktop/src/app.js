// Orvanti Tessel — the page. One strict-mode scope, run once when the document is loaded;
// nothing is left in the global scope. Sections below are kept in this order.
(() => {
  'use strict';

  // ─── Page state ───────────────────────────────────────────────────────────────────────

  const state = {
    source: 'fixture',
    org: null,
    overview: null,
    capabilities: [],
    entities: [],
    actions: [],
    pack: null,
    exercises: [],
    graph: null,
    evaluation: null,
    run: null,
    contract: null,
    space: 'overview',
    selectedCapabilityId: null,
    selectedNodeId: null,
    scenarioMode: 'current',
    ruptureKind: 'missing_role',
    graphDepth: 2,
    graphMaxDepth: 4,
    velisseOpen: true,
    velisseAct: 'explain',
    velisse: null,
    sheet: null,
    exportNotice: '',
  };

  // ─── Shared helpers and label vocabulary ──────────────────────────────────────────────



  // ─── Command bridge ───────────────────────────────────────────────────────────────────



  // ─── Built-in demo data and offline answers ───────────────────────────────────────────



  // ─── Reply normalisation and hydration ────────────────────────────────────────────────



  // ─── Welcome screen, chrome, navigation and keys ──────────────────────────────────────



  // ─── Overview, assets and actions spaces ──────────────────────────────────────────────

  function renderOverview() {}
  function renderAssets() {}
  function renderActions() {}
  // Installs the space's event handlers; boot() calls it once.
  function bindOverviewAssetsActions() {}



  // ─── Dependencies space and graph ─────────────────────────────────────────────────────

  function renderDeps() {}
  async function selectCapability(_id, _opts) {}
  async function selectNode(_id) {}
  function bindDeps() {}



  // ─── Exercises space ──────────────────────────────────────────────────────────────────

  // The verdict of an exercise is the human verifier's, given in the finding dialog: nothing
  // here judges success, the space only shows what the native side recorded.

  const LANES = [
    { id: 'participant', title: 'Repreneur' },
    { id: 'technical', title: 'Technique' },
    { id: 'verifier', title: 'Vérificateur' },
  ];

  const SIGNAL_BUTTONS = [
    { kind: 'cannot_find_info', key: 'I' },
    { kind: 'procedure_mismatch', key: 'P' },
    { kind: 'must_ask_creator', key: 'A' },
  ];

  const DEFAULT_RETRY_SITUATION = 'transmettre la méthode, pas seulement le premier cas';
  const SHEET_QUALITY_NOTE = 'La qualité de cette fiche se juge à l’utilité dans une nouvelle tentative, pas à son volume.';

  // The run that the new-attempt dialog is about, kept between its opening and its submit.
  let pendingRetryId = null;

  function signalLabel(kind) {
    return Object.prototype.hasOwnProperty.call(SIGNAL_KIND, kind) ? SIGNAL_KIND[kind].label : '';
  }

  function exerciseMission() {
    return findCap(state.selectedCapabilityId) || state.capabilities[0]
      || { id: '', name: 'Mission', expected_result: '' };
  }

  // The mission's newest exercise, the one that the console's resume and retry buttons act on.
  function latestExerciseOf(missionId) {
    return state.exercises.find((run) => asId(run.capability_id) === missionId) || null;
  }

  // The built-in publishing contract stands in once the built-in data exists.
  function builtInDemoContract() {
    return FIX ? FIX.contract : null;
  }

  function shownContract() {
    if (state.run && state.run.contract) return state.run.contract;
    if (state.contract) return decorateContract(state.contract);
    const builtIn = builtInDemoContract();
    return builtIn ? decorateContract(builtIn) : null;
  }

  function runDisplayName(run) {
    const cap = findCap(run.capability_id);
    return run.capability_name || (cap && cap.name) || 'Exercice';
  }

  function bulletList(items, toHtml) {
    if (!items.length) return '<p class="muted">—</p>';
    return `<ul>${items.map((item) => `<li>${toHtml(item)}</li>`).join('')}</ul>`;
  }

  function assistanceHtml(policy) {
    const p = policy || { ai_critique_docs_allowed: true, ai_may_judge_success: false, creator_help_allowed: false };
    const judge = p.ai_may_judge_success === true ? 'interdit — le champ a été forcé à non' : 'non, jamais';
    return `<ul class="policy">
      <li>Critique documentaire par l’IA : <strong>${p.ai_critique_docs_allowed ? 'autorisée' : 'refusée'}</strong></li>
      <li class="no">Juge de succès par l’IA : ${judge}</li>
      <li>Aide du créateur pendant l’exercice : <strong>${p.creator_help_allowed ? 'autorisée et journalisée' : 'non autorisée'}</strong></li>
    </ul>`;
  }

  function contractHtml(contract, mission) {
    const objective = (contract && contract.objective) || mission.expected_result || '';
    const environment = contract ? contract.environment : '';
    const documents = contract ? contract.allowed_documents : [];
    const criteria = contract ? contract.success_criteria : [];
    const criterionHtml = (c) => h(c.description)
      + (c.expected_evidence ? ` <span class="soft">(${h(c.expected_evidence)})</span>` : '');
    return `<section class="panel contract fiche" aria-labelledby="h-contract">
      <div class="panel-head"><h2 id="h-contract">Fiche de contrat</h2><span class="kicker">Reprise humaine</span></div>
      <dl>
        <dt>Objectif</dt><dd>${h(objective)}</dd>
        ${environment ? `<dt>Environnement</dt><dd>${h(environment)}</dd>` : ''}
      </dl>
      <div class="contract-grid">
        <div><dl><dt>Documents autorisés</dt><dd>${bulletList(documents, (d) => h(d.name))}</dd></dl></div>
        <div class="criteria"><dl><dt>Critères de succès</dt><dd>${bulletList(criteria, criterionHtml)}</dd></dl></div>
      </div>
      <dl><dt>Politique d’assistance</dt><dd>${assistanceHtml(contract && contract.allowed_assistance)}</dd></dl>
    </section>`;
  }

  function liveFicheFromRun(run) {
    const signals = run.participant_signals || [];
    const exceptions = signals.filter((s) => s.kind === 'cannot_find_info' || s.kind === 'procedure_mismatch');
    const decisions = signals.filter((s) => s.kind === 'must_ask_creator');
    if (!exceptions.length && !decisions.length) return '';
    const line = (title, list) => `<p><strong>${title}</strong> — ${list.map((s) => h(s.note)).join(' · ')}</p>`;
    return `<div class="live-fiche">
      <p class="kicker">Fiche en formation</p>
      ${exceptions.length ? line('Exceptions', exceptions) : ''}
      ${decisions.length ? line('Décisions', decisions) : ''}
    </div>`;
  }

  function labelledNote(kind, note) {
    const label = signalLabel(kind) || String(kind);
    return note ? `${label} — ${note}` : label;
  }

  function eventText(ev) {
    const p = (ev && ev.payload) || {};
    if (p.kind && p.note) return labelledNote(p.kind, p.note);
    if (p.note) return String(p.note);
    if (p.message) return p.reason ? `${p.message} : ${p.reason}` : String(p.message);
    if (typeof p.succeeded === 'boolean') {
      return p.succeeded ? 'Constat : la mission a abouti' : 'Constat : la mission n’a pas abouti';
    }
    if (p.kind) return labelledNote(p.kind, '');
    return '';
  }

  function collectJournal(run) {
    const entries = (run.events || []).map((ev) => ({
      lane: ev.lane || 'technical',
      at: ev.at,
      text: eventText(ev),
    }));
    if (!entries.some((entry) => entry.lane === 'participant')) {
      for (const signal of run.participant_signals || []) {
        entries.push({ lane: 'participant', at: signal.at, text: labelledNote(signal.kind, signal.note) });
      }
    }
    return entries;
  }

  function renderLanes(run) {
    const journal = collectJournal(run);
    const lanes = LANES.map((lane) => {
      const items = journal.filter((entry) => entry.lane === lane.id).map((entry) =>
        `<li class="journal-item ${lane.id}"><span class="when">${h(formatClock(entry.at) || '—')}</span><span>${h(entry.text)}</span></li>`);
      const body = items.length ? `<ol>${items.join('')}</ol>` : '<p class="empty">Rien sur cette voie.</p>';
      return `<section class="lane lane-${lane.id}" aria-label="${lane.title}"><h3>${lane.title}</h3>${body}</section>`;
    });
    return `<div class="lanes">${lanes.join('')}</div>`;
  }

  function workshopHtml(run) {
    const signals = SIGNAL_BUTTONS.map((s) =>
      `<button class="btn btn-ghost" type="button" data-signal="${s.kind}">${signalLabel(s.kind)}<kbd class="kbd">${s.key}</kbd></button>`);
    return `<section class="panel exercise-console" aria-labelledby="h-workshop">
      <div class="panel-head"><h2 id="h-workshop">Atelier de reprise</h2><span class="badge badge-tested">En cours</span></div>
      ${liveFicheFromRun(run)}
      <div class="field">
        <label for="signal-note">Note jointe au prochain signal</label>
        <input id="signal-note" type="text" placeholder="Précisez l’accès, la règle, le document…">
      </div>
      <div class="signal-row">${signals.join('')}</div>
      <div class="signal-row">
        <button id="btn-complete" class="btn btn-primary" type="button">Constater le résultat</button>
        <button id="btn-interrupt" class="btn btn-danger" type="button">Interrompre</button>
      </div>
      ${renderLanes(run)}
    </section>`;
  }

  function startPanelHtml(mission) {
    const latest = latestExerciseOf(mission.id);
    const latestState = latest ? latest.run_state : '';
    return `<section class="panel exercise-console">
      <p>L’exercice humain est le cœur du produit — Linux et Windows. Pas de sandbox, pas d’exécution de projet.</p>
      <div class="signal-row">
        <button id="btn-start-ex" class="btn btn-primary" type="button">Commencer l’exercice de reprise</button>
        ${latestState === 'interrupted' ? '<button id="btn-resume-ex" class="btn" type="button">Reprendre l’exercice interrompu</button>' : ''}
        ${latestState === 'interrupted' || latestState === 'completed' ? '<button id="btn-retry-ex" class="btn btn-ghost" type="button">Nouvelle tentative (autre situation)</button>' : ''}
      </div>
    </section>`;
  }

  function resultCopyHtml(mission) {
    const latest = state.exercises[0];
    if (!latest || asId(latest.capability_id) !== mission.id || !latest.summary) return '';
    return `<p class="result-copy">${h(latest.summary)}</p>`;
  }

  function renderSheetCard(sheet) {
    const version = sheet.version;
    const badge = version !== undefined && version !== null && version !== '' ? `v${h(version)}` : 'fiche';
    const documents = sheet.document_names || [];
    const exceptions = sheet.exceptions || [];
    const decisions = sheet.decisions || [];
    const list = (items, empty) => (items.length
      ? `<ul>${items.map((item) => `<li>${h(item)}</li>`).join('')}</ul>`
      : `<p class="empty">${empty}</p>`);
    return `<article class="sheet-card" aria-labelledby="h-sheet">
      <div class="panel-head"><h2 id="h-sheet">${h(sheet.title || 'Fiche de mission')}</h2><span class="badge badge-declared">${badge}</span></div>
      ${sheet.run_state_label ? `<p class="muted">${h(sheet.run_state_label)}</p>` : ''}
      ${documents.length ? `<p class="kicker">Documents autorisés</p>${list(documents, '')}` : ''}
      <h3>Exceptions constatées</h3>${list(exceptions, 'Aucune exception signalée pendant cet exercice.')}
      <h3>Décisions demandées au créateur</h3>${list(decisions, 'Aucune décision demandée.')}
      ${!exceptions.length && !decisions.length && sheet.markdown ? `<pre class="sheet-md">${h(sheet.markdown)}</pre>` : ''}
      <p class="soft">${SHEET_QUALITY_NOTE}</p>
    </article>`;
  }

  function historyBadge(run) {
    if (run.run_state === 'completed' && run.succeeded_mission) return '<span class="badge badge-maintained">Abouti</span>';
    if (run.run_state === 'interrupted') return '<span class="badge badge-indeterminate">Interrompu</span>';
    return '<span class="badge badge-blocked">Non abouti</span>';
  }

  function historyHtml() {
    if (!state.exercises.length) return '<h2>Historique</h2><p class="empty">Aucun exercice enregistré.</p>';
    const panels = state.exercises.map((run) => {
      const id = h(run.run_id);
      const resume = run.run_state === 'interrupted'
        ? `<button class="btn btn-small" type="button" data-resume-run="${id}">Reprendre</button>` : '';
      const retry = run.run_state === 'interrupted' || run.run_state === 'completed'
        ? `<button class="btn btn-small btn-ghost" type="button" data-retry-run="${id}">Nouvelle tentative</button>` : '';
      return `<section class="panel">
        <div class="panel-head"><h3>${h(runDisplayName(run))}</h3>${historyBadge(run)}</div>
        <p>${h(run.summary)}</p>
        ${resume || retry ? `<div class="signal-row">${resume}${retry}</div>` : ''}
      </section>`;
    });
    return `<h2>Historique</h2><div class="history">${panels.join('')}</div>`;
  }

  function missionPickerHtml(mission) {
    const options = state.capabilities.map((cap) => {
      const id = asId(cap.id);
      return `<option value="${h(id)}"${id === mission.id ? ' selected' : ''}>${h(cap.name)}</option>`;
    });
    return `<div class="field">
      <label for="sel-ex-cap">Mission</label>
      <select id="sel-ex-cap" style="max-width: 28rem">${options.join('')}</select>
    </div>`;
  }

  function renderExercises() {
    const root = $('exercises-root');
    if (!root) return;
    const mission = exerciseMission();
    const inProgress = runInProgress();
    const sheet = state.sheet && asId(state.sheet.capability_id) === mission.id ? renderSheetCard(state.sheet) : '';
    root.innerHTML = missionPickerHtml(mission)
      + `<div class="atelier">${contractHtml(shownContract(), mission)}${inProgress ? workshopHtml(state.run) : startPanelHtml(mission)}</div>`
      + (inProgress ? '' : resultCopyHtml(mission))
      + sheet
      + historyHtml();
  }

  function applySession(raw) {
    if (!raw) return;
    const run = normalizeRun(raw);
    if (!run) return;
    if (raw.contract) {
      run.contract = decorateContract(raw.contract);
      state.contract = raw.contract;
    }
    state.run = run;
    renderExercises();
    renderChrome();
  }

  // Every exercise command goes through invoke. A refusal (an offline refusal, or a native
  // failure that invoke has already announced) ends the action and leaves the page as it was.
  async function exerciseCommand(cmd, args) {
    try {
      return { ok: true, value: await invoke(cmd, args) };
    } catch {
      return { ok: false };
    }
  }

  async function startExercise() {
    const reply = await exerciseCommand('exercise_draft_start', {
      capability_id: state.selectedCapabilityId || 'cap_publish',
    });
    if (!reply.ok) return;
    applySession(reply.value);
    announce('Exercice commencé.');
  }

  // The note is the note field's text; the key map passes that text itself.
  async function sendSignal(kind, noteText) {
    const run = state.run;
    if (!run) return;
    const field = $('signal-note');
    const note = String(noteText ?? (field ? field.value : '')).trim();
    const reply = await exerciseCommand('exercise_signal', { run_id: run.run_id, kind, note });
    if (!reply.ok) return;
    const value = reply.value;
    if (value && value.contract && value.run) {
      applySession(value);
    } else {
      applySession({
        contract: run.contract || state.contract,
        run: (value && value.run) || value,
        events: (value && value.events) || run.events,
      });
    }
    announce(signalLabel(kind) || 'Signal enregistré');
  }

  function firstExerciseId() {
    return state.exercises.length ? state.exercises[0].run_id : '';
  }

  async function resumeExercise(runId) {
    const reply = await exerciseCommand('exercise_resume', { run_id: runId || firstExerciseId() });
    if (!reply.ok) return;
    applySession(reply.value);
    announce('Exercice repris. Ce n’est pas un succès — les constats précédents restent.');
  }

  function askRetry(runId) {
    pendingRetryId = runId || firstExerciseId();
    const field = $('retry-situation');
    if (field) field.value = '';
    showDialog('dlg-retry');
  }

  async function retryExercise(runId, situation) {
    const reply = await exerciseCommand('exercise_retry', {
      run_id: runId || pendingRetryId || firstExerciseId(),
      situation: situation || DEFAULT_RETRY_SITUATION,
    });
    if (!reply.ok) return;
    applySession(reply.value);
    goSpace('exercises');
    announce('Nouvelle tentative. Nouvelle autorisation, nouveau contrat.');
  }

  // A finding or an interruption: the native reply becomes the newest history entry.
  function finishedRun(reply) {
    const run = normalizeRun(reply);
    if (!run) return null;
    const cap = findCap(run.capability_id);
    run.capability_name = cap ? cap.name : '';
    return run;
  }

  async function closeExercise(cmd, args, withActions) {
    const reply = await exerciseCommand(cmd, args);
    if (!reply.ok) return;
    const run = finishedRun(reply.value);
    if (run) {
      state.exercises = [run, ...state.exercises];
      if (withActions) {
        state.actions = state.actions.concat(run.corrective_actions.map((action) => ({
          id: asId(action.id),
          treatment: 'blockage',
          title: pick(action, ['description', 'title'], 'Correctif'),
          body: pick(action, ['origin', 'body'], 'Né de l’exercice'),
          subject_id: run.capability_id,
        })));
      }
    }
    state.run = null;
    await refreshAfterExercise();
    goSpace('exercises');
    if (run) announce(run.summary);
  }

  async function completeExercise(succeeded, verifierNote) {
    if (!state.run) return;
    await closeExercise('exercise_complete',
      { run_id: state.run.run_id, succeeded, verifier_note: verifierNote }, true);
  }

  async function interruptExercise(reason) {
    if (!state.run) return;
    await closeExercise('exercise_interrupt', { run_id: state.run.run_id, reason }, false);
  }

  async function refreshAfterExercise() {
    try {
      await hydrate();
    } catch {
      // The page keeps the history entry and actions that it added itself.
    }
    renderAll();
  }

  function showDialog(id) {
    const dialog = $(id);
    if (dialog && !dialog.open) dialog.showModal();
  }

  function onExercisesClick(event) {
    const target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    const signal = target.closest('[data-signal]');
    if (signal) { sendSignal(signal.getAttribute('data-signal')); return; }
    const resumeRun = target.closest('[data-resume-run]');
    if (resumeRun) { resumeExercise(resumeRun.getAttribute('data-resume-run')); return; }
    const retryRun = target.closest('[data-retry-run]');
    if (retryRun) { askRetry(retryRun.getAttribute('data-retry-run')); return; }
    const button = target.closest('button');
    if (!button) return;
    const latest = latestExerciseOf(exerciseMission().id);
    switch (button.id) {
      case 'btn-start-ex': startExercise(); break;
      case 'btn-resume-ex': resumeExercise(latest ? latest.run_id : ''); break;
      case 'btn-retry-ex': askRetry(latest ? latest.run_id : ''); break;
      case 'btn-complete': showDialog('dlg-complete'); break;
      case 'btn-interrupt': showDialog('dlg-interrupt'); break;
      default: break;
    }
  }

  function bindExercises() {
    const root = $('exercises-root');
    if (root) {
      root.addEventListener('click', onExercisesClick);
      root.addEventListener('change', (event) => {
        if (event.target && event.target.id === 'sel-ex-cap') selectCapability(event.target.value, { space: 'exercises' });
      });
    }
    document.addEventListener('click', (event) => {
      const closer = event.target instanceof Element ? event.target.closest('[data-close-dlg]') : null;
      if (!closer) return;
      const dialog = $(closer.getAttribute('data-close-dlg'));
      if (dialog && dialog.open) dialog.close();
    });
    const onSubmit = (formId, action) => {
      const form = $(formId);
      if (form) form.addEventListener('submit', action);
    };
    onSubmit('form-complete', () => {
      const chosen = document.querySelector('#form-complete input[name="succeeded"]:checked');
      completeExercise(Boolean(chosen) && chosen.value === 'true', $('verifier-note').value.trim());
    });
    onSubmit('form-interrupt', () => interruptExercise($('interrupt-reason').value.trim()));
    onSubmit('form-retry', () => retryExercise(pendingRetryId, $('retry-situation').value.trim()));
  }



  // ─── Transmission space and Velisse dock ──────────────────────────────────────────────

  function renderTransmission() {}
  function renderVelisse() {}
  function bindTransmissionVelisse() {}



  // ─── Start ────────────────────────────────────────────────────────────────────────────

})();
