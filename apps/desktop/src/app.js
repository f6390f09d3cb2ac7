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

  function $(id) {
    return document.getElementById(id);
  }

  function isRecord(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  // Every value from a reply or from the built-in data goes through this before it enters markup.
  function h(value) {
    const text = value === null || value === undefined ? '' : String(value);
    return text
      .replace(/&/g, '&amp;')
      .replace(/</g, '&lt;')
      .replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;')
      .replace(/'/g, '&#39;');
  }

  // Identifiers arrive as texts, numbers, records or one-element tuples.
  function asId(value) {
    if (value === null || value === undefined) return '';
    if (typeof value === 'string' || typeof value === 'number') return String(value);
    if (typeof value === 'object') {
      if (typeof value.id === 'string') return value.id;
      if (typeof value.Id === 'string') return value.Id;
      if (typeof value[0] === 'string') return value[0];
    }
    return String(value);
  }

  // Enumerations arrive as snake_case, CamelCase, hyphenated or externally tagged records.
  function asEnum(value) {
    if (value === null || value === undefined || value === '') return '';
    if (isRecord(value)) {
      if (value.kind !== null && value.kind !== undefined && value.kind !== '') return asEnum(value.kind);
      const keys = Object.keys(value);
      if (keys.length === 1) return asEnum(keys[0]);
    }
    return String(value)
      .replace(/([a-z0-9])([A-Z])/g, '$1_$2')
      .replace(/[\s-]+/g, '_')
      .toLowerCase();
  }

  function pick(obj, names, fallback) {
    if (obj === null || obj === undefined) return fallback;
    for (const name of names) {
      const value = obj[name];
      if (value !== null && value !== undefined && value !== '') return value;
    }
    return fallback;
  }

  function unwrap(res) {
    if (isRecord(res)) {
      if (Object.prototype.hasOwnProperty.call(res, 'Ok')) return res.Ok;
      if (Object.prototype.hasOwnProperty.call(res, 'Err')) {
        throw new Error(typeof res.Err === 'string' ? res.Err : JSON.stringify(res.Err));
      }
    }
    return res;
  }

  function announce(text) {
    const live = $('live');
    if (live) live.textContent = text;
  }

  function errorText(err) {
    if (err instanceof Error) return err.message;
    return typeof err === 'string' ? err : JSON.stringify(err);
  }

  function hasBridge() {
    const bridge = window.orvantiTessel;
    return Boolean(bridge) && typeof bridge.invoke === 'function';
  }

  function findCap(id) {
    const wanted = asId(id);
    return state.capabilities.find((cap) => asId(cap.id) === wanted) || null;
  }

  function findEntity(id) {
    const wanted = asId(id);
    const entity = state.entities.find((e) => asId(e.id) === wanted);
    if (entity) return entity;
    const node = state.graph && state.graph.nodes.find((n) => asId(n.id) === wanted);
    return node || findCap(id);
  }

  const SIGNAL_KIND = {
    cannot_find_info: { label: 'Je ne trouve pas cette information', fallback: 'cette information' },
    procedure_mismatch: { label: 'La procédure ne correspond pas', fallback: 'la procédure publiée' },
    must_ask_creator: { label: 'Je dois demander une décision au créateur', fallback: 'une décision du créateur' },
  };

  const CMD_ALIASES = {
    graph_for_capability: ['graph_for_capability', 'graph_for_capability_cmd'],
    velisse_explain: ['velisse_explain', 'velisse_explain_cmd'],
  };

  const FRENCH_COUNTS = ['zéro', 'une', 'deux', 'trois', 'quatre', 'cinq', 'six', 'sept', 'huit', 'neuf', 'dix'];

  function frenchCount(n) {
    return Number.isInteger(n) && n >= 0 && n <= 10 ? FRENCH_COUNTS[n] : String(n);
  }

  // Looks an enumeration up in a label table; unknown values show as their own text.
  function labelOf(table, value, empty) {
    const key = asEnum(value);
    if (key === '') return empty;
    return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : key;
  }

  const PROOF_LABELS = { declared: 'Déclaré', observed: 'Observé', tested: 'Testé', reviewed: 'Relu' };

  function proofLabel(status) {
    return labelOf(PROOF_LABELS, status, '—');
  }

  function proofClass(status) {
    const key = asEnum(status);
    return 'badge badge-' + (Object.prototype.hasOwnProperty.call(PROOF_LABELS, key) ? key : 'declared');
  }

  const OUTCOME_LABELS = {
    maintained: 'maintenue',
    degraded: 'dégradée',
    blocked: 'bloquée',
    indeterminate: 'indéterminée',
  };

  function outcomeLabel(outcome) {
    return labelOf(OUTCOME_LABELS, outcome, 'indéterminée');
  }

  const KIND_LABELS = {
    capability: 'Capacité',
    role: 'Rôle',
    know_how: 'Savoir-faire',
    digital_asset: 'Actif numérique',
    technical_dependency: 'Dépendance technique',
    document: 'Document',
    proof: 'Preuve',
    source: 'Source',
    operator: 'Opérateur',
    and: 'ET',
    or: 'OU',
  };

  function kindLabel(kind) {
    return labelOf(KIND_LABELS, kind, 'Élément');
  }

  const SCENARIO_LABELS = {
    current: 'État actuel',
    missing_role: 'Rôle manquant',
    lost_machine: 'Machine perdue',
    vendor_down: 'Prestataire indisponible',
    missing_document: 'Document manquant',
    projected: 'Projeté après correction',
    projected_after_correction: 'Projeté après correction',
  };

  function scenarioLabel(kind) {
    const key = asEnum(kind);
    return Object.prototype.hasOwnProperty.call(SCENARIO_LABELS, key) ? SCENARIO_LABELS[key] : kind;
  }

  function formatClock(ts) {
    if (ts === null || ts === undefined || ts === 0 || ts === '') return '';
    let date;
    if (typeof ts === 'number') date = new Date(ts < 1e12 ? ts * 1000 : ts);
    else date = new Date(String(ts));
    if (Number.isNaN(date.getTime())) return '';
    return date.toLocaleTimeString('fr-FR', { hour: '2-digit', minute: '2-digit' });
  }

  function numberOrZero(value) {
    const number = Number(value);
    return Number.isFinite(number) ? number : 0;
  }

  function takenOverLabel(n, m) {
    const count = numberOrZero(n);
    const total = numberOrZero(m);
    return count <= 1
      ? count + ' mission sur ' + total + ' reprise avec succès'
      : count + ' missions sur ' + total + ' reprises avec succès';
  }


  // ─── Command bridge ───────────────────────────────────────────────────────────────────

  // These commands change the dossier: with the native side present, a built-in answer would
  // show as done something the dossier never stored, so their failure is reported instead.
  const DOSSIER_CHANGING = new Set([
    'exercise_draft_start',
    'exercise_signal',
    'exercise_interrupt',
    'exercise_resume',
    'exercise_retry',
    'exercise_complete',
    'transmission_export',
  ]);

  async function invoke(cmd, args) {
    try {
      return await invokeOnce(cmd, args);
    } finally {
      renderChrome();
    }
  }

  async function invokeOnce(cmd, args) {
    const names = CMD_ALIASES[cmd] || [cmd];
    if (hasBridge()) {
      let lastError;
      for (const name of names) {
        try {
          const value = unwrap(await window.orvantiTessel.invoke(name, args || {}));
          state.source = 'native';
          return value;
        } catch (err) {
          lastError = err;
        }
      }
      console.warn('invoke failed, fixture:', cmd, errorText(lastError));
      // The rejection carries the announced text, so a caller need not announce it again.
      if (DOSSIER_CHANGING.has(cmd)) {
        const message = 'Action impossible : ' + errorText(lastError);
        announce(message);
        throw new Error(message);
      }
    }
    state.source = 'fixture';
    if (!FIX) FIX = buildFixture();
    return fixtureInvoke(cmd, args);
  }


  // ─── Built-in demo data and offline answers ───────────────────────────────────────────

  let FIX = null;

  function buildFixture() {
    return {};
  }

  function fixtureInvoke(cmd) {
    throw new Error('Commande inconnue: ' + cmd);
  }


  // ─── Reply normalisation and hydration ────────────────────────────────────────────────

  async function openDemo() {
    await invoke('demo_open');
    showApp();
    goSpace('overview');
    announce('Dossier Atelier Corvel ouvert.');
  }


  // ─── Welcome screen, chrome, navigation and keys ──────────────────────────────────────

  const SPACES = [
    { id: 'overview', label: 'Vue d’ensemble' },
    { id: 'assets', label: 'Actifs' },
    { id: 'deps', label: 'Dépendances' },
    { id: 'exercises', label: 'Exercices' },
    { id: 'actions', label: 'Actions' },
    { id: 'transmission', label: 'Transmission' },
  ];

  const DIALOG_IDS = ['dlg-complete', 'dlg-interrupt', 'dlg-retry'];

  const SIGNAL_KEYS = { i: 'cannot_find_info', p: 'procedure_mismatch', a: 'must_ask_creator' };

  // The welcome button's wording follows the demo dossier found on disk.
  function applyDossierStatus(status) {
    if (!isRecord(status) || status.demo_exists !== true) return;
    const button = $('btn-demo');
    const hint = $('welcome-hint');
    if (status.in_progress === true) {
      button.textContent = 'Reprendre l’exercice en cours';
      $('welcome-lead').textContent =
        'Un exercice humain est déjà ouvert dans ce dossier. Le reprendre n’en fait pas un succès.';
    } else {
      button.textContent = 'Reprendre le dossier Atelier Corvel';
    }
    const platform = status.platform === 'windows' ? 'Windows · ' : 'Linux · ';
    hint.textContent = platform + (typeof status.path === 'string' ? status.path : '');
    hint.hidden = false;
  }

  async function readDossierStatus() {
    if (!hasBridge()) return;
    try {
      applyDossierStatus(unwrap(await window.orvantiTessel.invoke('dossier_status')));
    } catch (_err) {
      // The welcome screen keeps the wording of the document.
    }
  }

  function showWelcome() {
    $('welcome').hidden = false;
    $('app').hidden = true;
    $('btn-demo').focus();
  }

  function showApp() {
    $('welcome').hidden = true;
    $('app').hidden = false;
    renderChrome();
    renderAll();
  }

  function workspaceShown() {
    return !$('app').hidden;
  }

  function runInProgress() {
    return Boolean(state.run) && asEnum(state.run.run_state) === 'in_progress';
  }

  function chipText() {
    const org = state.org;
    const name = (org && (pick(org, ['name'], '') || pick(org, ['display_name'], ''))) || 'Dossier';
    if (runInProgress()) return name + ' · exercice en cours';
    if (state.source === 'fixture') return name + ' · relecture';
    return name;
  }

  function renderChrome() {
    $('dossier-chip').textContent = chipText();
    for (const button of document.querySelectorAll('.space-btn')) {
      if (button.dataset.space === state.space) button.setAttribute('aria-current', 'page');
      else button.setAttribute('aria-current', 'false');
    }
    $('app').classList.toggle('dock-closed', !state.velisseOpen);
    $('btn-velisse').setAttribute('aria-expanded', state.velisseOpen ? 'true' : 'false');
  }

  function goSpace(id) {
    state.space = id;
    let shown = null;
    for (const section of document.querySelectorAll('section.space')) {
      section.hidden = section.dataset.space !== id;
      if (!section.hidden) shown = section;
    }
    renderChrome();
    const heading = shown && shown.querySelector('h1');
    if (heading) heading.focus();
    const space = SPACES.find((s) => s.id === id);
    announce(space ? space.label : id);
  }

  function renderAll() {
    renderOverview();
    renderAssets();
    renderDeps();
    renderExercises();
    renderActions();
    renderTransmission();
    renderVelisse();
    renderChrome();
  }

  function toggleDock() {
    state.velisseOpen = !state.velisseOpen;
    renderChrome();
  }

  async function onOpenDemo() {
    try {
      await openDemo();
    } catch (err) {
      announce('Impossible d’ouvrir le dossier : ' + errorText(err));
    }
  }

  const TEXT_INPUT_TYPES = new Set(['', 'text', 'search', 'email', 'url', 'tel', 'password', 'number']);

  function isTypingTarget(target) {
    if (!target || !target.tagName) return false;
    const tag = target.tagName.toLowerCase();
    if (tag === 'textarea' || tag === 'select') return true;
    if (tag !== 'input') return false;
    return TEXT_INPUT_TYPES.has((target.getAttribute('type') || '').toLowerCase());
  }

  function openDialog() {
    return DIALOG_IDS.map((id) => $(id)).find((dlg) => dlg && dlg.open) || null;
  }

  function onKeyDown(event) {
    if (isTypingTarget(event.target)) return;
    const key = event.key;
    if (key === 'Escape') {
      const dialog = openDialog();
      if (dialog) dialog.close();
      else if (state.velisseOpen) {
        state.velisseOpen = false;
        renderChrome();
      }
      return;
    }
    // Behind an open dialog only Escape acts.
    if (openDialog()) return;
    const inWorkspace = workspaceShown();
    const position = '123456'.indexOf(key);
    if (inWorkspace && key.length === 1 && position >= 0) {
      event.preventDefault();
      goSpace(SPACES[position].id);
      return;
    }
    const current = SPACES.findIndex((s) => s.id === state.space);
    if (inWorkspace && key === '[') {
      goSpace(SPACES[(current - 1 + SPACES.length) % SPACES.length].id);
      return;
    }
    if (inWorkspace && key === ']') {
      goSpace(SPACES[(current + 1) % SPACES.length].id);
      return;
    }
    if (inWorkspace && (key === 'c' || key === 'C') && !event.ctrlKey && !event.metaKey) {
      toggleDock();
      return;
    }
    const signal = SIGNAL_KEYS[key.toLowerCase()];
    if (signal && state.space === 'exercises' && runInProgress()
        && !event.ctrlKey && !event.metaKey && !event.altKey) {
      event.preventDefault();
      const note = $('signal-note');
      sendSignal(signal, note ? note.value : '');
    }
  }

  function bindChrome() {
    $('btn-demo').addEventListener('click', onOpenDemo);
    document.querySelector('.spaces').addEventListener('click', (event) => {
      const button = event.target.closest('.space-btn');
      if (button) goSpace(button.dataset.space);
    });
    $('btn-velisse').addEventListener('click', toggleDock);
    $('btn-velisse-close').addEventListener('click', () => {
      state.velisseOpen = false;
      renderChrome();
    });
    document.addEventListener('keydown', onKeyDown);
  }

  async function boot() {
    bindChrome();
    bindOverviewAssetsActions();
    bindDeps();
    bindExercises();
    bindTransmissionVelisse();
    await readDossierStatus();
    showWelcome();
  }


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

  function renderExercises() {}
  async function sendSignal(_kind, _note) {}
  function bindExercises() {}



  // ─── Transmission space and Velisse dock ──────────────────────────────────────────────

  function renderTransmission() {}
  function renderVelisse() {}
  function bindTransmissionVelisse() {}



  // ─── Start ────────────────────────────────────────────────────────────────────────────

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', boot);
  else boot();

})();
