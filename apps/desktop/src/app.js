// Orvanti Tessel — the page. One strict-mode scope, run once when the document is loaded;
// nothing is left in the global scope. It reads top-down, from the state to the screens and
// the built-in demo data; the start stays last, so that everything it touches is initialised.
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
    // The run that the exercises space shows, by identifier: its workshop while it is in progress,
    // else its result.
    runId: null,
    contract: null,
    space: 'overview',
    // Counts moves between spaces, so that a reply arriving late knows the user went on.
    spaceMoves: 0,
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
    // Whether that message tells of a failure (shown in the colour of what blocks).
    exportRefused: false,
    // What the last export wrote: its path (when the reply names one) and, as text, the preview
    // that the file holds; null until a file is written, and after a refused export.
    exported: null,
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

  function announce(text) {
    const live = $('live');
    if (live) live.textContent = text;
  }

  function errorText(err) {
    if (err instanceof Error) return err.message;
    return typeof err === 'string' ? err : JSON.stringify(err);
  }

  // The least scroll position of an area that shows the span [start, end] of its content, with a
  // margin on both sides (the start wins when the span is larger than the area).
  function nearestScroll(current, visible, start, end, margin) {
    let position = current;
    if (end + margin > position + visible) position = end + margin - visible;
    if (start - margin < position) position = start - margin;
    return Math.max(0, position);
  }

  // Moves an area to a scroll position, smoothly unless the platform asks for reduced motion.
  function scrollArea(area, left, top) {
    const reduced = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
    area.scrollTo({ left, top, behavior: reduced ? 'auto' : 'smooth' });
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

  function hasBridge() {
    const bridge = window.orvantiTessel;
    return Boolean(bridge) && typeof bridge.invoke === 'function';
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

  const CMD_ALIASES = {
    graph_for_capability: ['graph_for_capability', 'graph_for_capability_cmd'],
    velisse_explain: ['velisse_explain', 'velisse_explain_cmd'],
  };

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
      // The built-in dossier is for the page without the native side: shown in place of a
      // dossier that did not open, it would pass for the operator's.
      if (cmd === 'demo_open') throw new Error(errorText(lastError));
      // The rejection carries the announced text, so a caller need not announce it again, and
      // the native reason alone for a caller that words the failure its own way.
      if (DOSSIER_CHANGING.has(cmd)) {
        const refusal = new Error('Action impossible : ' + errorText(lastError));
        refusal.reason = errorText(lastError);
        announce(refusal.message);
        throw refusal;
      }
    }
    state.source = 'fixture';
    if (!FIX) {
      // The exercises space shows the built-in contract once it exists; an owed drawing is
      // made first, as the full redraw before made it.
      settleOwedSpace('exercises');
      FIX = buildFixture();
    }
    return fixtureInvoke(cmd, args);
  }


  // ─── Hydration: opening the dossier and loading its readings ──────────────────────────

  async function openDemo() {
    stopWarmingUp();
    const bundle = await invoke('demo_open');
    state.org = (isRecord(bundle) && (bundle.organization || bundle.org)) || { name: 'Atelier Corvel' };
    absorbBundle(bundle);
    await hydrate();
    showApp();
    goSpace('overview');
    announce('Dossier Atelier Corvel ouvert.');
  }

  // A reading asked ahead of its turn: the window answers in the order asked, so the page works on
  // one reply while the next is computed. A refusal surfaces where it is awaited, if it is.
  function invokeAhead(cmd, args) {
    const reply = invoke(cmd, args);
    reply.catch(() => {});
    return reply;
  }

  async function hydrate() {
    // The readings up to the capabilities depend on nothing that another of them brings, so they
    // are all asked at once, in the order below, and taken in that order.
    const knownId = state.selectedCapabilityId || (state.capabilities[0] && state.capabilities[0].id);
    const overviewReply = invokeAhead('overview');
    const sessionsReply = invokeAhead('exercise_list');
    const packReply = invokeAhead('transmission_preview');
    const sheetReply = knownId ? invokeAhead('mission_sheet', { capability_id: knownId }) : null;
    const capabilitiesReply = invokeAhead('capability_list');

    // 1. The dashboard overview.
    const rawOverview = await overviewReply;
    const overview = normalizeOverview(rawOverview);
    state.overview = overview;
    if (overview.organization) state.org = overview.organization;
    if (overview.actions.length) state.actions = overview.actions;
    if (overview.transmission) state.pack = overview.transmission;
    else if (!state.pack) state.pack = defaultPack();
    absorbBundle(rawOverview);
    if (overview.exercises.length) setExercises(pageRunsOf(overview.exercises));

    // 2. The exercise history; a refusal keeps the overview's.
    try {
      const sessions = await sessionsReply;
      if (Array.isArray(sessions) && sessions.length) setExercises(pageRunsOf(sessions));
    } catch (_err) {
      // The overview's history stays.
    }
    const adoptedRun = adoptRunInProgress();

    // 3. The transmission pack; a refusal keeps the overview's.
    try {
      state.pack = await packReply;
    } catch (_err) {
      // The overview's pack stays.
    }

    // 4. The selected mission's sheet, once a mission is known.
    if (sheetReply) {
      try {
        state.sheet = await sheetReply;
      } catch (_err) {
        state.sheet = null;
      }
    }

    // 5. The capabilities, else those of the overview's mission summaries.
    const listed = await capabilitiesReply;
    const rawCaps = Array.isArray(listed) ? listed : listOf(isRecord(listed) ? listed.capabilities : null);
    state.capabilities = rawCaps.map(normalizeCapability).filter(Boolean);
    if (!state.capabilities.length) {
      state.capabilities = overview.missions.map((m) => ({
        id: m.id,
        name: m.name,
        expected_result: m.expected_result,
        proof_status: m.best_proof || 'declared',
        summary: sentenceFr(m.reprise_label),
        takeover: m.taken_over ? 'succeeded' : '',
        kind: 'capability',
        dependency: null,
      }));
    }

    // 6. The mission summaries bring proof, wording and take-over.
    for (const mission of overview.missions) {
      const cap = findCap(mission.id);
      if (!cap) continue;
      if (mission.best_proof) cap.proof_status = mission.best_proof;
      if (mission.reprise_label) cap.summary = sentenceFr(mission.reprise_label);
      if (mission.taken_over) cap.takeover = 'succeeded';
      else if (mission.outcome === 'blocked') cap.takeover = 'blocked';
    }

    // 7. Entities: the overview's, then a short entry per capability.
    appendEntities(overview.entities);
    appendEntities(state.capabilities.map((cap) => ({
      id: cap.id,
      kind: 'capability',
      name: cap.name,
      summary: cap.expected_result || cap.summary,
      proof_status: cap.proof_status,
    })));

    // 8. The selection: the mission of an exercise found in progress, so that the exercises
    // space is about the exercise that its workshop shows; else the first selection, the primary
    // decision, else the first capability.
    const runMission = adoptedRun && findCap(adoptedRun.capability_id) ? asId(adoptedRun.capability_id) : null;
    if (runMission) {
      state.selectedCapabilityId = runMission;
      if (runMission !== knownId) {
        try {
          state.sheet = await invoke('mission_sheet', { capability_id: runMission });
        } catch (_err) {
          state.sheet = null;
        }
      }
    } else if (!state.selectedCapabilityId) {
      const primary = overview.decisions.find((d) => d.primary);
      state.selectedCapabilityId = (primary && primary.capability_id)
        || (state.capabilities[0] && state.capabilities[0].id) || null;
    }

    // 9–10. The selected mission's graph, evaluation and note.
    if (state.selectedCapabilityId) await loadGraphAndEval();
    await loadVelisse(state.selectedCapabilityId);
  }

  async function loadGraphAndEval() {
    const id = state.selectedCapabilityId;
    if (!id) return;
    const graphReply = invokeAhead('graph_for_capability', { id });
    const evalReply = invokeAhead('eval_capability', { id, scenario: currentScenario() });
    let reply = await graphReply;
    const cap = findCap(id);
    const hasShape = isRecord(reply) && ['nodes', 'edges', 'expr', 'root'].some((k) => k in reply);
    if (isRecord(reply) && !hasShape && cap && cap.dependency) {
      reply = { id: cap.id, name: cap.name, expr: cap.dependency };
    }
    state.graph = normalizeGraph(reply, id);
    state.graphMaxDepth = state.graph.maxDepth || 1;
    if (state.graphDepth > state.graphMaxDepth) state.graphDepth = state.graphMaxDepth;
    for (const node of state.graph.nodes) {
      if (node.kind === 'operator' || node.kind === 'capability') continue;
      if (state.entities.some((e) => e.id === node.id)) continue;
      state.entities.push({ id: node.id, kind: node.kind, name: node.label, proof_status: node.proof_status, summary: '' });
    }
    state.evaluation = normalizeEval(await evalReply);
  }

  async function loadVelisse(subjectId) {
    const subject = subjectId || state.selectedNodeId || state.selectedCapabilityId;
    if (!subject) {
      state.velisse = { claims: [] };
      return;
    }
    const node = findGraphNode(subject);
    if (node && isOperator(node) && hasBridge()) {
      state.velisse = operatorNote(node);
      return;
    }
    state.velisse = normalizeClaims(await invoke('velisse_explain', { subject_id: subject, act: state.velisseAct }));
  }

  function currentScenario() {
    if (state.scenarioMode === 'projected') return 'projected_after_correction';
    if (state.scenarioMode === 'rupture') return state.ruptureKind;
    return 'current';
  }

  function absorbBundle(b) {
    if (!isRecord(b)) return;
    if (b.organization) state.org = b.organization;
    else if (b.organization_name) state.org = { name: b.organization_name };
    const lists = [
      [b.roles, 'role'],
      [b.know_hows || b.know_how, 'know_how'],
      [b.digital_assets, 'digital_asset'],
      [b.documents, 'document'],
      [b.technical_dependencies, 'technical_dependency'],
      [b.sources, 'source'],
    ];
    for (const [list, kind] of lists) appendEntities(listOf(list).map((r) => normalizeEntity(r, kind)));
    if (listOf(b.runs).length && !state.exercises.length) setExercises(pageRunsOf(b.runs));
  }

  function appendEntities(entities) {
    for (const entity of entities) {
      if (entity && entity.id && !state.entities.some((e) => e.id === entity.id)) state.entities.push(entity);
    }
  }

  // The workshop keeps its run while it is in progress, else takes the newest run in progress (if
  // any, which it returns); else the space goes on showing the run it showed.
  function adoptRunInProgress() {
    const shown = shownRun();
    if (shown && shown.run_state === 'in_progress') return shown;
    const running = state.exercises.find((run) => run.run_state === 'in_progress');
    if (running) state.runId = running.run_id;
    return running || null;
  }

  function pageRunsOf(list) {
    return list.map((element) => {
      const run = normalizeRun(element);
      if (!run) return null;
      const cap = findCap(run.capability_id);
      run.capability_name = pick(element, ['capability_name', 'name'], '') || (cap ? cap.name : '');
      return run;
    }).filter(Boolean);
  }

  function defaultPack() {
    return {
      recipient: { name: 'Ysane', kind: 'mainteneur' },
      included: [
        'Fiches de mission versionnées',
        'README.md et RELEASE.md',
        'Graphe de la capacité de publication',
        'Rapports d’exercices',
        'Liste des inconnus et fausses alternatives',
      ],
      excluded: ['Jetons et comptes GitHub', 'Passphrase du dossier', 'Artefacts chiffrés', 'Clé de recovery'],
      secrets_out_of_band: true,
      export_available: false,
    };
  }


  // ─── Reply normalisation ──────────────────────────────────────────────────────────────

  // A field read as "X, else Y": Y when X is missing, null, false, 0 or the empty text.
  function orElse(obj, names, fallback) {
    if (!obj) return fallback;
    for (const name of names) if (obj[name]) return obj[name];
    return fallback;
  }

  function present(value) {
    return value !== null && value !== undefined;
  }

  function listOf(value) {
    return Array.isArray(value) ? value : [];
  }

  function sentenceFr(s) {
    if (s === null || s === undefined || s === '') return '';
    const text = String(s);
    const upper = text.charAt(0).toUpperCase() + text.slice(1);
    return /[.!?]$/.test(upper) ? upper : upper + '.';
  }

  function isEmptyReply(raw) {
    return raw === null || raw === undefined || raw === '';
  }

  function normalizeCapability(raw) {
    if (isEmptyReply(raw)) return null;
    if (typeof raw === 'string') {
      return { id: raw, name: raw, expected_result: '', proof_status: 'declared', takeover: '', summary: '', kind: 'capability', dependency: null };
    }
    return {
      id: asId(pick(raw, ['id', 'capability_id'], '')),
      name: pick(raw, ['name', 'title', 'label'], 'Mission'),
      expected_result: pick(raw, ['expected_result', 'expectedResult'], ''),
      proof_status: asEnum(pick(raw, ['proof_status', 'proofStatus', 'status'], '')) || 'declared',
      takeover: asEnum(pick(raw, ['takeover', 'takeover_status', 'takeoverStatus'], '')),
      summary: pick(raw, ['summary', 'detail'], ''),
      kind: 'capability',
      dependency: orElse(raw, ['dependency', 'expr'], null),
    };
  }

  function normalizeEntity(raw, listKind) {
    if (isEmptyReply(raw)) return null;
    const record = isRecord(raw) ? raw : { id: raw };
    return {
      id: asId(pick(record, ['id', 'entity_id'], '')),
      kind: listKind || asEnum(pick(record, ['kind', 'entity_kind'], '')) || 'digital_asset',
      name: pick(record, ['name', 'display_name', 'label', 'title'], 'Élément'),
      display_name: pick(record, ['display_name', 'name', 'label'], ''),
      responsibility: pick(record, ['responsibility'], ''),
      identified_relay: asId(pick(record, ['identified_relay', 'identifiedRelay', 'identified_relay_id'], '')),
      identified_relay_name: pick(record, ['identified_relay_name', 'relay_name'], ''),
      required_access: listOf(pick(record, ['required_access', 'requiredAccess'], [])),
      summary: pick(record, ['summary', 'body', 'locator', 'method', 'authorization_note',
        'service_or_machine_or_vendor', 'exceptions'], ''),
      locator: pick(record, ['locator'], ''),
      proof_status: asEnum(pick(record, ['proof_status', 'proofStatus'], '')) || 'declared',
    };
  }

  function normalizeItem(raw) {
    if (typeof raw === 'string') return { entity_id: raw, name: raw, detail: '' };
    return {
      entity_id: asId(pick(raw, ['entity_id', 'id'], '')),
      name: pick(raw, ['name', 'title'], ''),
      detail: pick(raw, ['detail', 'summary', 'message'], ''),
    };
  }

  function normalizeMission(raw) {
    return {
      id: asId(orElse(raw, ['id', 'capability_id'], '')),
      name: pick(raw, ['name', 'title'], 'Mission'),
      outcome: asEnum(raw && raw.outcome),
      best_proof: asEnum(orElse(raw, ['best_proof', 'proof_status'], '')) || 'declared',
      reprise_label: pick(raw, ['reprise_label', 'summary'], ''),
      taken_over: Boolean(raw) && raw.taken_over === true,
      expected_result: pick(raw, ['expected_result'], ''),
    };
  }

  function normalizeDecision(raw) {
    return {
      capability_id: asId(pick(raw, ['capability_id', 'id'], '')),
      title: pick(raw, ['title', 'name'], 'Mission'),
      summary: pick(raw, ['summary', 'detail', 'why'], ''),
      status: asEnum(pick(raw, ['status', 'takeover'], '')) || 'open',
      primary: Boolean(raw) && raw.primary === true,
      cta: pick(raw, ['cta'], ''),
    };
  }

  function normalizeAction(raw) {
    return {
      id: asId(raw && raw.id),
      treatment: asEnum(pick(raw, ['treatment', 'order', 'kind'], '')) || 'secondary',
      title: pick(raw, ['title', 'name', 'description'], 'Action'),
      body: pick(raw, ['body', 'summary', 'description', 'origin'], ''),
      subject_id: asId(pick(raw, ['subject_id', 'subjectId'], '')),
    };
  }

  const DECISION_PATTERNS = [
    { test: (name) => name.includes('publier'), fallback: 'reprise non démontrée', open: 'unproven', primary: true, cta: 'Préparer l’exercice' },
    { test: (name) => name.includes('restaurer') || name.includes('documentation'), fallback: 'exercice réussi, résultat à jour', open: 'open', primary: false, cta: '' },
    { test: (name) => name.includes('maintenance'), fallback: 'blocage sur un accès', open: 'blocked', primary: false, cta: '' },
  ];

  function synthesizeDecisions(summaries) {
    const cards = [];
    for (const pattern of DECISION_PATTERNS) {
      const mission = summaries.find((m) => pattern.test(String(m.name).toLowerCase()));
      if (!mission) continue;
      cards.push({
        capability_id: mission.id,
        title: mission.name,
        summary: sentenceFr(mission.reprise_label || pattern.fallback),
        status: mission.taken_over ? 'succeeded' : pattern.open,
        primary: pattern.primary,
        cta: pattern.cta,
      });
    }
    return cards;
  }

  function actionsFromOverview(blocks, unknowns, renewals) {
    const derive = (items, treatment, prefix) => items.map((item, i) => ({
      id: prefix + i,
      treatment,
      title: item.name,
      body: item.detail,
      subject_id: item.entity_id,
    }));
    return [
      ...derive(blocks, 'blockage', 'block_'),
      ...derive(unknowns, 'unknown', 'unk_'),
      ...derive(renewals, 'renewal', 'ren_'),
    ];
  }

  function overviewEntities(raw) {
    const assets = isRecord(raw.assets) ? raw.assets : {};
    const lists = [
      [assets.roles, 'role'],
      [orElse(assets, ['know_how', 'knowHow'], null) || raw.know_hows, 'know_how'],
      [assets.digital_assets || raw.digital_assets, 'digital_asset'],
      [assets.technical_dependencies || raw.technical_dependencies, 'technical_dependency'],
      [raw.roles, 'role'],
      [raw.documents, 'document'],
      [raw.entities, null],
    ];
    const entities = [];
    for (const [list, kind] of lists) {
      for (const record of listOf(list)) {
        const entity = normalizeEntity(record, kind);
        if (entity && entity.id) entities.push(entity);
      }
    }
    return entities;
  }

  function normalizeOverview(reply) {
    const raw = isRecord(reply) ? reply : {};
    const count = present(raw.taken_over_n) ? raw.taken_over_n : raw.taken_over;
    const total = present(raw.taken_over_m) ? raw.taken_over_m : raw.selected;
    let label = pick(raw, ['taken_over_label', 'takenOverLabel'], '');
    if (!label && present(count) && present(total)) label = takenOverLabel(count, total);
    const missions = listOf(orElse(raw, ['capabilities', 'missions', 'selected_missions'], [])).map(normalizeMission);
    const rawDecisions = listOf(orElse(raw, ['decisions', 'featured'], []));
    const openBlocks = listOf(orElse(raw, ['open_blocks', 'openBlocks'], [])).map(normalizeItem);
    const toRenew = listOf(orElse(raw, ['to_renew', 'toRenew'], [])).map(normalizeItem);
    const unverified = listOf(raw.unverified_critical).map(normalizeItem);
    const rawActions = listOf(orElse(raw, ['actions', 'corrective_actions'], []));
    let organization = orElse(raw, ['organization', 'org'], null);
    if (!organization && raw.organization_name) organization = { name: raw.organization_name };
    return {
      taken_over_label: label,
      detail: pick(raw, ['detail', 'summary'], ''),
      taken_over: count,
      selected: total,
      untested: Array.isArray(raw.untested) ? raw.untested : missions.filter((m) => !m.taken_over).map((m) => m.id),
      organization,
      decisions: rawDecisions.length ? rawDecisions.map(normalizeDecision) : synthesizeDecisions(missions),
      missions,
      actions: rawActions.length ? rawActions.map(normalizeAction) : actionsFromOverview(openBlocks, unverified, toRenew),
      transmission: orElse(raw, ['transmission', 'pack'], null),
      exercises: listOf(orElse(raw, ['exercises', 'recent_exercises', 'runs'], [])),
      entities: overviewEntities(raw),
      open_blocks: openBlocks,
      to_renew: toRenew,
      unverified_critical: unverified,
      in_progress: orElse(raw, ['in_progress'], null),
    };
  }

  const OPERATOR_KINDS = new Set(['and', 'or', 'kofn', 'k_of_n', 'operator']);
  const EXPR_OPERATORS = { And: ['and', 'Toutes les conditions'], Or: ['or', 'Un des relais'], KOfN: ['kofn', 'k-parmi-n'] };

  function exprToGraph(expr, capId, names, depth, parent, acc) {
    if (!isRecord(expr)) return;
    const addNode = (node) => {
      if (!acc.nodes.some((n) => n.id === node.id)) acc.nodes.push(node);
    };
    const addEdge = (to) => {
      if (parent) acc.edges.push({ from: parent, to });
    };
    if (isRecord(expr.Leaf)) {
      const id = asId(expr.Leaf.entity_id);
      addNode({
        id, entity_id: id, kind: 'digital_asset', op: '', label: (names && names[id]) || id,
        proof_status: '', depth: typeof depth === 'number' ? depth : 1, required: expr.Leaf.required !== false,
      });
      addEdge(id);
      return;
    }
    const tag = Object.keys(EXPR_OPERATORS).find((key) => key in expr);
    if (!tag) return;
    const [op, label] = EXPR_OPERATORS[tag];
    const id = (parent || capId || 'expr') + '_' + op + '_' + acc.counter;
    acc.counter += 1;
    addNode({ id, entity_id: '', kind: 'operator', op, label, proof_status: '', depth, required: true });
    addEdge(id);
    const children = tag === 'KOfN' ? listOf(expr.KOfN && expr.KOfN.of) : listOf(expr[tag]);
    for (const child of children) exprToGraph(child, capId, names, depth + 1, id, acc);
  }

  function assignDepths(nodes, edges, rootId) {
    if (!nodes.length) return;
    const root = nodes.find((n) => n.id === rootId) || nodes[0];
    const byId = new Map(nodes.map((n) => [n.id, n]));
    for (const node of nodes) if (typeof node.depth !== 'number') node.depth = node === root ? 0 : 99;
    const reached = new Map([[root.id, 0]]);
    root.depth = 0;
    const queue = [root.id];
    while (queue.length) {
      const from = queue.shift();
      const next = reached.get(from) + 1;
      for (const edge of edges) {
        if (edge.from !== from || !byId.has(edge.to)) continue;
        if (!reached.has(edge.to) || next < reached.get(edge.to)) {
          reached.set(edge.to, next);
          byId.get(edge.to).depth = next;
          queue.push(edge.to);
        }
      }
    }
    for (const node of nodes) if (node.depth === 99) node.depth = 1;
  }

  function graphNodeFromList(raw, names) {
    const record = isRecord(raw) ? raw : { id: raw };
    const id = asId(record.id);
    let kind = asEnum(record.kind);
    if (OPERATOR_KINDS.has(kind)) kind = 'operator';
    else if (!kind) kind = 'digital_asset';
    const entityId = asId(orElse(record, ['entity_id', 'entityId'], ''));
    return {
      id,
      entity_id: entityId || (kind === 'operator' ? '' : id),
      kind,
      op: asEnum(orElse(record, ['op'], '')) || asEnum(record.kind),
      label: pick(record, ['label', 'name', 'title'], '') || (names && names[id]) || id,
      proof_status: asEnum(orElse(record, ['proof_status', 'proofStatus', 'status'], '')),
      depth: typeof record.depth === 'number' ? record.depth : undefined,
      required: record.required === true || record.required === false ? record.required : null,
    };
  }

  function graphFromTree(root, nodes, edges) {
    const walk = (record, depth, parent) => {
      if (!isRecord(record)) return;
      const id = asId(orElse(record, ['id'], '')) || asId(record.label);
      const kind = asEnum(record.kind) || 'digital_asset';
      nodes.push({
        id,
        entity_id: kind === 'operator' ? '' : id,
        kind,
        op: asEnum(orElse(record, ['op'], '')) || asEnum(record.kind),
        label: pick(record, ['label', 'name'], '') || id,
        proof_status: asEnum(orElse(record, ['proof_status', 'proofStatus', 'status'], '')),
        depth,
        required: record.required !== false,
      });
      if (parent) edges.push({ from: parent, to: id });
      for (const child of listOf(record.children)) walk(child, depth + 1, id);
    };
    walk(root, 0, null);
  }

  function normalizeGraph(reply, capId) {
    const raw = isRecord(reply) ? reply : {};
    const names = orElse(raw, ['names', 'labels'], {});
    let nodes = listOf(raw.nodes).map((n) => graphNodeFromList(n, names));
    let edges = listOf(orElse(raw, ['edges', 'links'], [])).map((e) => ({
      from: asId(orElse(e, ['from', 'src', 'source', 'src_id'], '')),
      to: asId(orElse(e, ['to', 'dst', 'target', 'dst_id'], '')),
    }));
    if (!nodes.length && isRecord(raw.root)) {
      edges = [];
      graphFromTree(raw.root, nodes, edges);
    }
    const expr = orElse(raw, ['expr', 'dependency', 'DependencyExpr'], null);
    if (!nodes.length && expr) {
      const rootId = asId(orElse(raw, ['id', 'capability_id'], '')) || asId(capId) || 'mission';
      const cap = findCap(rootId);
      const acc = { nodes: [], edges: [], counter: 0 };
      acc.nodes.push({
        id: rootId, entity_id: rootId, kind: 'capability', op: '',
        label: pick(raw, ['label', 'name'], '') || (cap && cap.name) || rootId,
        proof_status: cap ? cap.proof_status : '', depth: 0, required: true,
      });
      exprToGraph(expr, rootId, names, 1, rootId, acc);
      nodes = acc.nodes;
      edges = acc.edges;
    }
    assignDepths(nodes, edges, asId(orElse(raw, ['id', 'capability_id'], '')) || asId(capId));
    const maxDepth = nodes.reduce((max, n) => Math.max(max, n.depth), 0);
    return { nodes, edges, maxDepth };
  }

  function normalizeEval(reply) {
    const raw = isRecord(reply) ? reply : {};
    const step = (element) => {
      if (typeof element === 'string') return { entity_id: element, label: element, reason: '', outcome: '' };
      const entityId = asId(orElse(element, ['entity_id', 'id', 'entityId'], ''));
      const known = findEntity(entityId);
      return {
        entity_id: entityId,
        label: pick(element, ['label', 'name'], '') || (known && (known.name || known.label)) || entityId,
        reason: pick(element, ['note', 'reason', 'why', 'message'], ''),
        outcome: asEnum(element && element.outcome),
      };
    };
    return {
      outcome: asEnum(raw.outcome) || 'indeterminate',
      explaining_path: listOf(orElse(raw, ['explaining_path', 'explainingPath'], [])).map(step),
      false_alternatives: listOf(orElse(raw, ['false_alternatives', 'falseAlternatives'], [])).map((fa) => ({
        shared_leaf: asId(orElse(fa, ['shared_leaf', 'sharedLeaf'], '')),
        message: pick(fa, ['message', 'text'], 'Fausse alternative : deux relais partagent le même moyen.'),
      })),
      unknown_leaves: listOf(orElse(raw, ['unknown_leaves', 'unknownLeaves'], [])).map(asId),
      exploration_limit_hit: Boolean(orElse(raw, ['exploration_limit_hit', 'explorationLimitHit'], false)),
    };
  }

  function decorateContract(contract) {
    if (!isRecord(contract)) return null;
    const env = contract.environment;
    let environment = '';
    if (typeof env === 'string') environment = env;
    else if (isRecord(env)) environment = pick(env, ['description', 'locality'], '');
    return {
      capability_id: asId(contract.capability_id),
      objective: typeof contract.objective === 'string' ? contract.objective : '',
      environment,
      allowed_documents: listOf(contract.allowed_documents).map((doc) => {
        if (isRecord(doc)) return { id: asId(doc), name: pick(doc, ['name', 'label'], '') || asId(doc) };
        const known = findEntity(doc);
        return { id: asId(doc), name: (known && (known.name || known.display_name)) || asId(doc) };
      }),
      success_criteria: listOf(contract.success_criteria),
      allowed_assistance: present(contract.allowed_assistance) ? contract.allowed_assistance : null,
    };
  }

  function firstList(...candidates) {
    return candidates.find((c) => Array.isArray(c)) || [];
  }

  // The stored outcome keeps no reason; the journal does, in the run's last interruption.
  function interruptionReason(events) {
    const interruption = events.filter((ev) => isRecord(ev && ev.payload) && typeof ev.payload.reason === 'string').pop();
    return interruption ? interruption.payload.reason : '';
  }

  function normalizeRun(reply) {
    if (isEmptyReply(reply) || !isRecord(reply)) return null;
    const isSession = 'contract' in reply && 'run' in reply;
    const runRecord = isSession ? (isRecord(reply.run) ? reply.run : {}) : (isRecord(reply.run) ? reply.run : reply);
    let outcome = isRecord(runRecord.outcome) ? runRecord.outcome : null;
    if (!outcome) {
      outcome = (present(reply.succeeded_mission) || (reply.run_state !== undefined && reply.run_state !== null && reply.run_state !== ''))
        ? reply : {};
    }
    const contract = decorateContract(isSession ? reply.contract : reply.contract || runRecord.contract);
    const findings = listOf(outcome.verifier_findings).map((f) => (f && f.note) || '').filter((n) => n !== '');
    const events = isSession ? listOf(reply.events) : firstList(reply.events, runRecord.events);
    const run = {
      run_id: asId(orElse(runRecord, ['id'], '') || orElse(reply, ['run_id'], '')
        || orElse(outcome, ['exercise_id'], '') || orElse(reply, ['exercise_id'], '')),
      capability_id: asId(orElse(contract, ['capability_id'], '') || orElse(runRecord, ['capability_id'], '')
        || orElse(reply, ['capability_id'], '')),
      run_state: asEnum(orElse(runRecord, ['state', 'run_state'], '') || orElse(outcome, ['run_state'], '')
        || orElse(reply, ['run_state'], '')) || 'in_progress',
      started_at: numberOrZero(orElse(runRecord, ['started_at'], 0) || orElse(reply, ['started_at'], 0)),
      succeeded_mission: outcome.succeeded_mission === true || reply.succeeded_mission === true,
      participant_signals: firstList(outcome.participant_signals, runRecord.participant_signals, reply.participant_signals),
      creator_interventions: firstList(outcome.creator_interventions, runRecord.creator_interventions),
      verifier_note: orElse(reply, ['verifier_note'], '') || findings.join(' '),
      reason: orElse(reply, ['reason'], '') || orElse(outcome, ['reason'], '') || interruptionReason(events),
      summary: '',
      contract,
      corrective_actions: firstList(outcome.corrective_actions),
      events,
    };
    run.summary = orElse(reply, ['summary'], '') || formatOutcomeCopy(run);
    return run;
  }

  const CLAIM_KINDS = {
    established: 'established_in_dossier',
    established_in_dossier: 'established_in_dossier',
    recommended_to_verify: 'recommended_to_verify',
    to_verify: 'recommended_to_verify',
    verify: 'recommended_to_verify',
  };

  function normalizeClaims(reply) {
    const raw = isRecord(reply) ? reply : {};
    const claims = listOf(orElse(raw, ['claims', 'notes'], []));
    const noteText = String(pick(raw, ['markdown', 'text'], ''));
    const paragraphs = noteText.split(/\n+/).map((p) => p.trim()).filter((p) => p !== '');
    const pageClaims = claims.map((claim, i) => {
      const tag = isRecord(claim && claim.tag) ? claim.tag : {};
      const kind = asEnum(orElse(tag, ['kind'], '') || orElse(claim, ['kind'], ''));
      let text = pick(claim, ['text', 'markdown', 'claim', 'body'], '');
      if (!text) text = paragraphs[i] || (i === 0 ? noteText : '');
      return {
        kind: CLAIM_KINDS[kind] || kind,
        text,
        source_id: asId(orElse(tag, ['pointing_to'], '') || orElse(claim, ['source_id', 'pointing_to', 'pointingTo'], '')),
      };
    });
    if (!pageClaims.length && noteText) {
      pageClaims.push({ kind: 'assumed', text: noteText, source_id: asId(raw.subject_id) });
    }
    return { claims: pageClaims };
  }


  // ─── Welcome screen, chrome and navigation ────────────────────────────────────────────

  const SPACES = [
    { id: 'overview', label: 'Vue d’ensemble' },
    { id: 'assets', label: 'Actifs' },
    { id: 'deps', label: 'Dépendances' },
    { id: 'exercises', label: 'Exercices' },
    { id: 'actions', label: 'Actions' },
    { id: 'transmission', label: 'Transmission' },
  ];

  const SPACE_DRAWINGS = {
    overview: renderOverview,
    assets: renderAssets,
    deps: renderDeps,
    exercises: renderExercises,
    actions: renderActions,
    transmission: renderTransmission,
  };

  // Spaces whose drawing is owed: a full redraw draws the shown space at once and each other
  // one when it is next entered, so that opening a large dossier builds one space, not six. A
  // space drawn on entering shows what the full redraw would have drawn, as long as nothing it
  // reads has changed in between; settleOwedSpace keeps that true where something does.
  const owedSpaces = new Set();

  function settleOwedSpace(id) {
    if (owedSpaces.delete(id)) SPACE_DRAWINGS[id]();
  }

  // A space whose drawing something has just changed: drawn again now when shown, else on entering.
  function redrawSpace(id) {
    if (state.space === id) SPACE_DRAWINGS[id]();
    else owedSpaces.add(id);
  }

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
    const run = shownRun();
    return Boolean(run) && asEnum(run.run_state) === 'in_progress';
  }

  function chipText() {
    const org = state.org;
    const name = (org && (pick(org, ['name'], '') || pick(org, ['display_name'], ''))) || 'Dossier';
    if (runInProgress()) return name + ' · exercice en cours';
    if (state.source === 'fixture') return name + ' · relecture';
    return name;
  }

  // The element is replaced by a copy of itself, which a screen reader reads afresh: it keeps what
  // it read of an element (its description, whether it holds the reader's caret) for as long as
  // that element lives. A text field's copy keeps its text and selection.
  function renewed(el) {
    const copy = el.cloneNode(true);
    const { selectionStart, selectionEnd } = el;
    el.replaceWith(copy);
    if (copy instanceof HTMLTextAreaElement) copy.setSelectionRange(selectionStart, selectionEnd);
    return copy;
  }

  function renderChrome() {
    $('dossier-chip').textContent = chipText();
    for (const shown of document.querySelectorAll('.space-btn')) {
      const current = shown.dataset.space === state.space;
      // The button that stops being the shown space's is a new one: a screen reader keeps saying
      // the description it once read, as this engine does not tell it that the description went.
      const button = !current && shown.hasAttribute('aria-describedby') ? renewed(shown) : shown;
      button.setAttribute('aria-current', current ? 'page' : 'false');
      // Said in words too (#space-shown): a screen reader may say nothing of aria-current.
      if (current) button.setAttribute('aria-describedby', 'space-shown');
      else button.removeAttribute('aria-describedby');
    }
    $('app').classList.toggle('dock-closed', !state.velisseOpen);
    $('btn-velisse').setAttribute('aria-expanded', state.velisseOpen ? 'true' : 'false');
  }

  function goSpace(id) {
    state.space = id;
    state.spaceMoves += 1;
    settleOwedSpace(id);
    let shown = null;
    for (const section of document.querySelectorAll('section.space')) {
      section.hidden = section.dataset.space !== id;
      if (!section.hidden) shown = section;
    }
    renderChrome();
    const heading = shown && shown.querySelector('h1');
    if (heading) {
      heading.focus();
      placeCaret(heading);
    }
    const space = SPACES.find((s) => s.id === id);
    announce(space ? space.label : id);
  }

  function renderAll() {
    for (const { id } of SPACES) owedSpaces.add(id);
    settleOwedSpace(state.space);
    renderVelisse();
    renderChrome();
  }

  async function onOpenDemo() {
    try {
      await openDemo();
      showOpeningFailure('');
    } catch (err) {
      const text = 'Impossible d’ouvrir le dossier : ' + errorText(err);
      showOpeningFailure(text);
      announce(text);
    }
  }

  // The welcome button is described by the failure, so that it is heard with the focus kept there.
  function showOpeningFailure(text) {
    const failure = $('welcome-failure');
    failure.textContent = text;
    failure.hidden = !text;
    // Below the button, where a low window may have it out of sight.
    if (text) failure.scrollIntoView({ block: 'nearest' });
  }

  // The window holds the page alone, so Tab from its last control goes on to its first, and
  // Shift+Tab from its first to its last, as in any window; an open dialog keeps the cycle within
  // itself. Left to the engine, the focus would leave the page for the web view's own widget: a stop
  // that a screen reader can only call unnamed and greyed.
  const TAB_CANDIDATES = 'a[href], button, input, select, textarea, [tabindex]';

  function isTabStop(el) {
    if (el.tabIndex < 0 || el.disabled || el.getClientRects().length === 0) return false;
    if (getComputedStyle(el).visibility === 'hidden') return false;
    // A group of radio buttons is one stop: its checked button.
    if (el.type === 'radio' && !el.checked && el.form && el.name) {
      const group = el.form.elements.namedItem(el.name);
      if (group instanceof RadioNodeList && group.value !== '') return false;
    }
    return true;
  }

  // WebKitGTK gives Shift+Tab the key value "Unidentified"; its code is the Tab key's.
  function isTabKey(event) {
    return event.key === 'Tab' || event.code === 'Tab';
  }

  function cycleTab(event) {
    if (!isTabKey(event) || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
    const from = document.activeElement;
    if (!from || from === document.body) return;
    const scope = document.querySelector('dialog[open]') || document.body;
    const candidates = [...scope.querySelectorAll(TAB_CANDIDATES)];
    const first = candidates.find(isTabStop);
    const last = candidates.findLast(isTabStop);
    if (!first) return;
    // At an end when no stop lies beyond the focus in the direction of the move.
    const beyond = (el, side) => (from.compareDocumentPosition(el) & side) !== 0;
    const atEnd = event.shiftKey
      ? from === first || !beyond(first, Node.DOCUMENT_POSITION_PRECEDING)
      : from === last || !beyond(last, Node.DOCUMENT_POSITION_FOLLOWING);
    if (!atEnd) return;
    event.preventDefault();
    const to = event.shiftKey ? last : first;
    // A ring of one stop (the welcome screen's): the control takes the focus anew, so that a screen
    // reader that has not said it (it had the focus before the window was shown) says it now.
    if (to === from) from.blur();
    // Orca says nothing when the focus comes back to the text field that holds its caret (its
    // WebKitGTK script takes the focus for the caret's own move, which it does not say after Tab),
    // so the text area that the ring comes round to is a new one, which it says in full.
    (to instanceof HTMLTextAreaElement ? renewed(to) : to).focus();
  }

  function bindChrome() {
    $('btn-demo').addEventListener('click', onOpenDemo);
    document.querySelector('.spaces').addEventListener('click', (event) => {
      const button = event.target.closest('.space-btn');
      if (button) goSpace(button.dataset.space);
    });
    $('btn-velisse').addEventListener('click', toggleDock);
    // The closing button goes with the dock: the focus moves to the toggle that brings it back.
    $('btn-velisse-close').addEventListener('click', () => {
      state.velisseOpen = false;
      renderChrome();
      $('btn-velisse').focus();
    });
    document.addEventListener('keydown', onKeyDown);
    document.addEventListener('keydown', cycleTab);
    document.addEventListener('click', onPressOutsideControls);
    document.addEventListener('selectionchange', noteReaderCaret);
    bindFocusWay();
  }


  // ─── Overview, assets and actions spaces ──────────────────────────────────────────────

  // Take-over words: the label of a mission and the badge of a decision card.
  const TAKEOVER_WORDS = {
    succeeded: { label: 'Reprise démontrée', badge: 'Reprise démontrée', look: 'maintained' },
    success: { label: 'Reprise démontrée', badge: 'Reprise démontrée', look: 'maintained' },
    blocked: { label: 'Bloquée', badge: 'Blocage', look: 'blocked' },
    unproven: { label: 'Reprise non démontrée', badge: 'Non démontrée', look: 'declared' },
    untested: { label: 'Non éprouvée', badge: 'Non éprouvée', look: 'indeterminate' },
  };

  // Corrective actions, in their order of treatment.
  const TREATMENTS = [
    { treatment: 'blockage', title: 'Blocages' },
    { treatment: 'unknown', title: 'Inconnus' },
    { treatment: 'renewal', title: 'Renouvellements' },
    { treatment: 'secondary', title: 'Secondaire' },
  ];

  const EMPTY_FAMILY = 'Aucun élément de cette famille dans le dossier.';

  function takeoverLabel(cap) {
    const word = asEnum(cap && cap.takeover);
    if (!word) return 'Non éprouvée';
    if (TAKEOVER_WORDS[word]) return TAKEOVER_WORDS[word].label;
    return (cap && cap.summary) || '—';
  }

  function statusBadge(status) {
    const known = TAKEOVER_WORDS[asEnum(status)];
    const look = known ? known.look : 'observed';
    const text = known ? known.badge : 'À traiter';
    return `<span class="badge badge-${look}">${h(text)}</span>`;
  }

  function proofBadge(status) {
    return `<span class="${h(proofClass(status))}">${h(proofLabel(status))}</span>`;
  }

  function panel(title, body) {
    return `<section class="panel"><div class="panel-head"><h2>${h(title)}</h2></div>${body}</section>`;
  }

  // Long tables and lists come in chunks of this many rows or items: the engine skips laying out
  // a chunk while it is far from the view (styles.css), so a space of a large dossier costs what
  // shows, while every row stays in the document for find-in-page and assistive technology.
  const CHUNK = 40;

  function chunked(items) {
    const groups = [];
    for (let i = 0; i < items.length; i += CHUNK) groups.push(items.slice(i, i + CHUNK));
    return groups;
  }

  // One list in chunks, from the items' text and markup: each chunk a plain block inside the block
  // that has the role, so that assistive technology reads one list of every item (WebKitGTK drops
  // the items of a `ul` stripped of its role). Each item is named by its text as well, since the
  // engine exposes no text for a chunk that it skips.
  function chunkedList(className, items, headingId = '') {
    const item = ({ text, markup }) => `<div role="listitem" aria-label="${h(text)}">${markup}</div>`;
    const chunks = chunked(items).map((group) => `<div>${group.map(item).join('')}</div>`);
    const named = headingId ? ` aria-labelledby="${headingId}"` : '';
    return `<div class="${className}" role="list"${named}>${chunks.join('')}</div>`;
  }

  // The name of a focusable row or box: the texts it shows, each once, without the dashes that
  // stand for nothing. A table row has no name of its own in the engines' trees.
  function shownName(texts) {
    return [...new Set(texts.map((t) => String(t ?? '').trim()).filter((t) => t && t !== '—'))].join(', ');
  }

  // A table whose rows carry their element's identifier and answer the pointer and the
  // keyboard (Enter, Space) alike; an empty family gets one sentence instead. One body per chunk;
  // a chunk can only be skipped outside table layout, so the table is drawn as grid rows sharing
  // one column template (styles.css), and the roles keep it a table for assistive technology.
  function rowTable(className, headers, rows) {
    if (!rows.length) return `<p class="empty">${h(EMPTY_FAMILY)}</p>`;
    const head = headers.map((title) => `<th scope="col" role="columnheader">${h(title)}</th>`).join('');
    const row = (r) => `<tr role="row" data-id="${h(r.id)}" tabindex="0" aria-label="${h(r.name)}">${r.cells.map((c) => `<td role="cell">${c}</td>`).join('')}</tr>`;
    const bodies = chunked(rows).map((group) => `<tbody role="rowgroup">${group.map(row).join('')}</tbody>`).join('');
    return `<table class="${className}" role="table"><thead role="rowgroup"><tr role="row">${head}</tr></thead>${bodies}</table>`;
  }

  function overviewHeadline(ov) {
    if (ov && ov.taken_over_label) return ov.taken_over_label;
    if (ov && typeof ov.taken_over === 'number' && typeof ov.selected === 'number') {
      return takenOverLabel(ov.taken_over, ov.selected);
    }
    return 'Missions sélectionnées — aucun pourcentage de façade';
  }

  // The page's own run comes first: it is the exercise that "Retourner à l’exercice" leads to, and
  // the overview's hint is only as recent as the last reading.
  function liveBannerMarkup(ov) {
    let name = null;
    if (runInProgress()) {
      const run = shownRun();
      const cap = findCap(run.capability_id);
      name = run.capability_name || (cap && cap.name) || 'Mission';
    } else if (ov && ov.in_progress) {
      name = ov.in_progress.capability_name || 'Mission';
    }
    if (name === null) return '';
    return `<div class="live-banner"><p><strong>Exercice humain en cours</strong> — ${h(name)}. `
      + 'Un exercice interrompu ou inachevé n’est pas un succès.</p>'
      + '<button class="btn btn-primary btn-small" type="button" data-act="goto-exercise">Retourner à l’exercice</button></div>';
  }

  function indicatorMarkup(ov) {
    const detail = (ov && ov.detail)
      || 'Deux lectures distinctes : ce qui a été repris, et ce qui ne l’a pas été. Rien n’est fondu en un pourcentage.';
    return `<section class="indicator"><p class="headline">${h(overviewHeadline(ov))}</p><p class="muted">${h(detail)}</p></section>`;
  }

  function decisionCards(ov) {
    if (ov && ov.decisions && ov.decisions.length) return ov.decisions;
    return state.capabilities.slice(0, 3).map((cap, i) => ({
      capability_id: cap.id,
      title: cap.name,
      summary: cap.summary || takeoverLabel(cap),
      status: asEnum(cap.takeover) || 'open',
      primary: i === 0,
      cta: i === 0 ? 'Préparer l’exercice' : '',
    }));
  }

  function decisionMarkup(card) {
    const status = asEnum(card.status);
    const look = status === 'succeeded' || status === 'success' ? 'is-ok' : status === 'blocked' ? 'is-blocked' : 'is-open';
    const button = card.primary
      ? `<button class="btn btn-primary btn-small" type="button" data-act="prepare" data-id="${h(card.capability_id)}">${h(card.cta || 'Préparer l’exercice')}</button>`
      : `<button class="btn btn-ghost btn-small" type="button" data-act="inspect" data-id="${h(card.capability_id)}">Voir la mission</button>`;
    return `<article class="decision ${card.primary ? 'is-primary ' : ''}${look}">`
      + `<h3>${h(card.title)}</h3><p class="why">${h(card.summary)}</p><p>${statusBadge(card.status)}</p>${button}</article>`;
  }

  function missionsPanelMarkup(ov) {
    const n = state.capabilities.length || (ov && Number(ov.selected)) || 0;
    const title = n ? `Les ${n} missions sélectionnées` : 'Missions sélectionnées';
    const rows = state.capabilities.map((cap) => ({
      id: cap.id,
      cells: [h(cap.name), h(cap.expected_result), proofBadge(cap.proof_status), h(cap.summary || takeoverLabel(cap))],
      name: shownName([cap.name, cap.expected_result, proofLabel(cap.proof_status), cap.summary || takeoverLabel(cap)]),
    }));
    const table = rows.length ? rowTable('mission-list', ['Mission', 'Résultat attendu', 'Preuve', 'Reprise'], rows) : '';
    const untested = ov && ov.untested && ov.untested.length
      ? '<p class="muted">Missions non éprouvées : elles restent listées. Aucun pourcentage ne les masque.</p>'
      : '';
    return panel(title, table + untested);
  }

  function itemListPanel(title, items) {
    if (!items || !items.length) return '';
    return panel(title, chunkedList('item-list', items.map((item) => ({
      text: `${item.name ?? ''} — ${item.detail ?? ''}`,
      markup: `<strong>${h(item.name)}</strong> — ${h(item.detail)}`,
    }))));
  }

  function renderOverview() {
    const root = $('overview-root');
    if (!root) return;
    const ov = state.overview;
    fillKeepingFocus(root, liveBannerMarkup(ov)
      + indicatorMarkup(ov)
      + `<div class="decision-grid">${decisionCards(ov).map(decisionMarkup).join('')}</div>`
      + missionsPanelMarkup(ov)
      + itemListPanel('Blocages ouverts', ov && ov.open_blocks)
      + itemListPanel('Dépendances critiques non vérifiées', ov && ov.unverified_critical)
      + itemListPanel('Exercices à renouveler', ov && ov.to_renew)
      + '<p class="note-method">Les badges Déclaré, Observé, Testé et Relu ne sont pas interchangeables. '
      + 'Une relecture d’une ancienne version ne qualifie pas la version courante.</p>');
  }

  function entitiesOfKind(...kinds) {
    return state.entities.filter((e) => kinds.includes(asEnum(e.kind)));
  }

  function entityName(id) {
    const e = findEntity(id);
    return (e && (e.name || e.display_name)) || asId(id);
  }

  function relayName(role) {
    if (role.identified_relay_name) return role.identified_relay_name;
    if (!role.identified_relay) return 'Aucun relais identifié';
    const relay = findEntity(role.identified_relay);
    return (relay && (relay.display_name || relay.name)) || asId(role.identified_relay);
  }

  function roleCardMarkup(role) {
    const access = (role.required_access || []).map(entityName);
    const accessLine = access.length ? `<p class="soft">Accès requis</p><p>${h(access.join(', '))}</p>` : '';
    return `<div class="role-card" data-id="${h(role.id)}" tabindex="0" role="button">`
      + `<div><p><strong>${h(role.display_name || role.name)}</strong> ${proofBadge(role.proof_status)}</p></div>`
      + `<div><p class="soft">Responsabilité</p><p>${h(role.responsibility || '—')}</p></div>`
      + `<div><p class="soft">Relais</p><p>${h(relayName(role))}</p>${accessLine}</div></div>`;
  }

  function entityRows(entities, detailOf) {
    return entities.map((e) => ({
      id: e.id,
      cells: [h(e.name), h(detailOf(e)), proofBadge(e.proof_status)],
      name: shownName([e.name, detailOf(e), proofLabel(e.proof_status)]),
    }));
  }

  function renderAssets() {
    const root = $('assets-root');
    if (!root) return;
    const caps = state.capabilities.map((cap) => ({
      id: cap.id,
      cells: [h(cap.name), h(cap.expected_result), proofBadge(cap.proof_status)],
      name: shownName([cap.name, cap.expected_result, proofLabel(cap.proof_status)]),
    }));
    const roles = entitiesOfKind('role');
    const roleCards = roles.length
      ? roles.map(roleCardMarkup).join('')
      : '<p class="empty">Aucun rôle dans le dossier.</p>';
    fillKeepingFocus(root, panel('Capacités', rowTable('entity-table capabilities-table', ['Mission', 'Résultat attendu', 'Preuve'], caps))
      + `<section class="roles"><h2>Rôles</h2><p class="soft">Pas de note, pas de criticité chiffrée.</p>${roleCards}</section>`
      + panel('Savoir-faire', rowTable('entity-table know-how-table', ['Nom', 'Contenu', 'Preuve'],
        entityRows(entitiesOfKind('know_how'), (e) => e.summary)))
      + panel('Actifs numériques et documents', rowTable('entity-table documents-table', ['Nom', 'Emplacement', 'Preuve'],
        entityRows(entitiesOfKind('digital_asset', 'document'), (e) => e.locator || e.summary)))
      + panel('Dépendances techniques', rowTable('entity-table dependencies-table', ['Nom', 'Limite', 'Preuve'],
        entityRows(entitiesOfKind('technical_dependency'), (e) => e.summary))));
  }

  function renderActions() {
    const root = $('actions-root');
    if (!root) return;
    const groups = TREATMENTS.map(({ treatment, title }) => {
      const items = state.actions.filter((a) => asEnum(a.treatment) === treatment);
      if (!items.length) return '';
      const card = (a) => `<div class="action-item ${treatment}" data-id="${h(a.subject_id || a.id)}" tabindex="0" role="button">`
        + `<span class="prio">${h(title)}</span><div><p><strong>${h(a.title)}</strong></p><p class="muted">${h(a.body)}</p></div></div>`;
      const cards = chunked(items).map((group) => `<div class="card-chunk">${group.map(card).join('')}</div>`).join('');
      return `<section class="action-group"><h2>${h(title)}</h2>${cards}</section>`;
    }).join('');
    fillKeepingFocus(root, groups || '<p class="empty">Aucune action corrective pour l’instant. Elles naissent des exercices.</p>');
  }

  // Clicks and Enter/Space on a focusable row or card of `root` go through `activate`;
  // buttons already turn those keys into clicks.
  function onActivate(root, activate) {
    if (!root) return;
    root.addEventListener('click', (event) => activate(event.target));
    root.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      const el = event.target;
      if (!(el instanceof Element) || !el.matches('[data-id][tabindex="0"]') || el.matches('button')) return;
      event.preventDefault();
      activate(el);
    });
  }

  function nearest(target, root, selector) {
    const el = target instanceof Element ? target.closest(selector) : null;
    return el && root.contains(el) ? el : null;
  }

  function activateOverview(target) {
    const root = $('overview-root');
    const actEl = nearest(target, root, '[data-act]');
    const act = actEl ? actEl.dataset.act : 'inspect';
    if (act === 'goto-exercise') {
      goSpace('exercises');
      return;
    }
    const row = nearest(target, root, 'tr[data-id]');
    const id = (actEl && actEl.dataset.id) || (row && row.dataset.id) || '';
    if (!id) return;
    selectCapability(id, { space: act === 'prepare' ? 'exercises' : 'deps' });
  }

  function activateAsset(target) {
    const el = nearest(target, $('assets-root'), '[data-id]');
    const id = el ? el.dataset.id : '';
    if (!id) return;
    const found = findEntity(id);
    if (found && asEnum(found.kind) === 'capability') selectCapability(id, { space: 'deps' });
    else selectNode(id);
  }

  function activateAction(target) {
    const el = nearest(target, $('actions-root'), '[data-id]:not([data-id=""])');
    if (el) selectNode(el.dataset.id);
  }

  // Installs the space's event handlers; boot() calls it once.
  function bindOverviewAssetsActions() {
    onActivate($('overview-root'), activateOverview);
    onActivate($('assets-root'), activateAsset);
    onActivate($('actions-root'), activateAction);
  }


  // ─── Dependencies space and graph ─────────────────────────────────────────────────────

  const SCENARIO_MODES = [
    ['current', 'État actuel'],
    ['rupture', 'Scénario rupture'],
    ['projected', 'Projeté'],
  ];

  // Each rupture with the element of the built-in demo data that it takes away; a native dossier
  // names its elements by ULID, so there only the explaining path marks what is unavailable.
  const RUPTURES = [
    ['missing_role', 'role_oriel'],
    ['lost_machine', 'dep_machine'],
    ['vendor_down', 'dep_github'],
    ['missing_document', 'doc_release'],
  ];

  const GRAPH_LAYOUT = {
    columnStep: 210,
    rowStep: 78,
    left: 28,
    top: 32,
    boxWidth: 176,
    operatorHeight: 40,
    proofHeight: 64,
    plainHeight: 54,
    radius: 6,
    trailing: 36,
    minWidth: 400,
    minHeight: 200,
    labelWhole: 26,
    labelCut: 24,
    edgeGap: 10,
    edgeRadius: 6,
    lineStep: 16,
  };

  const GRAPH_LEGEND = [
    ['Mission', 'background:#16243a;border-color:#16243a'],
    ['Rôle', 'border-color:#16243a'],
    ['Document / savoir-faire', 'border-color:#b8860b'],
    ['Dépendance technique', 'border-color:#8b2942'],
    ['Indisponible dans le scénario', 'border-style:dashed'],
  ];

  const ULID_TEXT = /^[0-9A-HJKMNP-TV-Z]{26}$/i;

  function sameId(a, b) {
    const left = asId(a);
    return left !== '' && left === asId(b);
  }

  function graphNodes() {
    return (state.graph && state.graph.nodes) || [];
  }

  function findGraphNode(id) {
    return graphNodes().find((node) => sameId(node.id, id)) || null;
  }

  function isOperator(node) {
    return node.kind === 'operator';
  }

  function pathIds() {
    const ids = {};
    const evaluation = state.evaluation;
    if (!evaluation) return ids;
    for (const step of evaluation.explaining_path || []) if (step.entity_id) ids[step.entity_id] = true;
    for (const alt of evaluation.false_alternatives || []) if (alt.shared_leaf) ids[alt.shared_leaf] = true;
    return ids;
  }

  function unavailableIds() {
    const ids = {};
    const rupture = RUPTURES.find(([kind]) => kind === currentScenario());
    if (!rupture) return ids;
    ids[rupture[1]] = true;
    const path = (state.evaluation && state.evaluation.explaining_path) || [];
    for (const step of path) if (step.entity_id) ids[step.entity_id] = true;
    return ids;
  }

  // The kind line of a box and the "Nature" cell of the twin table.
  function nodeKindText(node) {
    if (isOperator(node)) return node.op === 'or' ? 'OU' : 'ET';
    return kindLabel(node.kind);
  }

  // A label too long for its box shows the words that fit whole, and no aside in brackets left
  // open: what the box shows is then word for word in its name, which speech input and the
  // accessibility checks match against (they read a name without its asides). Only a first word
  // longer than the room is cut inside.
  function cutLabel(label) {
    const chars = Array.from(String(label));
    if (chars.length <= GRAPH_LAYOUT.labelWhole) return chars.join('');
    const room = chars.slice(0, GRAPH_LAYOUT.labelCut + 1).join('');
    const end = room.search(/\s\S*$/);
    if (end <= 0) return chars.slice(0, GRAPH_LAYOUT.labelCut).join('') + '…';
    const words = room.slice(0, end).trimEnd();
    return (words.replace(/\s*\([^)]*$/, '') || words) + '…';
  }

  // The mission's box (the one at depth 0) is where the drawing is read from: its name is drawn
  // whole, on a second line when it is too long for one, and only a name too long for two is cut,
  // at the second's end. It is alone in its column, so its taller box meets no row below.
  function labelLines(node) {
    const label = String(node.label);
    if (node.depth !== 0 || Array.from(label).length <= GRAPH_LAYOUT.labelWhole) return [cutLabel(label)];
    const words = label.split(/\s+/);
    const fits = (count) => Array.from(words.slice(0, count).join(' ')).length <= GRAPH_LAYOUT.labelWhole;
    let count = 0;
    while (count < words.length - 1 && fits(count + 1)) count += 1;
    if (count === 0) return [cutLabel(label)];
    return [words.slice(0, count).join(' '), cutLabel(words.slice(count).join(' '))];
  }

  // Each label line past the first makes the box one line taller.
  function boxHeight(node) {
    if (isOperator(node)) return GRAPH_LAYOUT.operatorHeight;
    const base = node.proof_status ? GRAPH_LAYOUT.proofHeight : GRAPH_LAYOUT.plainHeight;
    return base + GRAPH_LAYOUT.lineStep * (labelLines(node).length - 1);
  }

  function visibleNodes() {
    return graphNodes().filter((node) => node.depth <= state.graphDepth);
  }

  // Boxes in columns by depth (shallowest first), each column in graph order.
  function layoutGraph(nodes) {
    const L = GRAPH_LAYOUT;
    const depths = [...new Set(nodes.map((node) => node.depth))].sort((a, b) => a - b);
    const boxes = [];
    for (const depth of depths) {
      nodes
        .filter((node) => node.depth === depth)
        .forEach((node, row) => {
          boxes.push({ node, x: L.left + L.columnStep * depth, y: L.top + L.rowStep * row, height: boxHeight(node) });
        });
    }
    const width = Math.max(L.minWidth, ...boxes.map((box) => box.x + L.boxWidth + L.trailing));
    const height = Math.max(L.minHeight, ...boxes.map((box) => box.y + box.height + L.trailing));
    return { boxes, width, height };
  }

  // The route of an edge, from the middle of its source's right side to the middle of its target's
  // left side. An edge one column deeper is one curve in the gap between the two columns. Depths
  // are shortest distances, so every other edge goes back, within its column or to a shallower one,
  // where a curve would cross boxes: it runs in the gaps instead, along the lane between rows next
  // to its target.
  function edgeRoute(from, to) {
    const L = GRAPH_LAYOUT;
    const x1 = from.x + L.boxWidth;
    const y1 = from.y + from.height / 2;
    const x2 = to.x;
    const y2 = to.y + to.height / 2;
    if (to.node.depth === from.node.depth + 1) {
      const m = (x1 + x2) / 2;
      return { d: `M${x1} ${y1} C ${m} ${y1}, ${m} ${y2}, ${x2} ${y2}`, points: [[x1, y1], [x2, y2]] };
    }
    // Rows line up across columns and no box but the mission's is taller than the proof height, so
    // the middle of the narrowest gap between two rows is clear in every column. The mission's box
    // is the first row's, so the lane above it is clear, where one below might cross it.
    const laneOffset = (L.rowStep - L.proofHeight) / 2;
    const below = from.y > to.y && to.height <= L.proofHeight;
    const lane = below ? to.y + L.rowStep - laneOffset : to.y - laneOffset;
    const out = x1 + L.edgeGap;
    const back = x2 - L.edgeGap;
    const points = [[x1, y1], [out, y1], [out, lane], [back, lane], [back, y2], [x2, y2]];
    return { d: roundedPath(points), points };
  }

  // A path through the points in straight runs, each corner rounded.
  function roundedPath(points) {
    const parts = [`M${points[0][0]} ${points[0][1]}`];
    for (let i = 1; i < points.length - 1; i += 1) {
      const [px, py] = points[i - 1];
      const [x, y] = points[i];
      const [nx, ny] = points[i + 1];
      const r = Math.min(GRAPH_LAYOUT.edgeRadius, Math.hypot(x - px, y - py) / 2, Math.hypot(nx - x, ny - y) / 2);
      const toward = (ax, ay) => [x + Math.sign(ax - x) * r, y + Math.sign(ay - y) * r];
      const [ax, ay] = toward(px, py);
      const [bx, by] = toward(nx, ny);
      parts.push(`L ${ax} ${ay}`, `Q ${x} ${y}, ${bx} ${by}`);
    }
    const [lx, ly] = points[points.length - 1];
    parts.push(`L ${lx} ${ly}`);
    return parts.join(' ');
  }

  function edgeHtml(d, falseAlt) {
    return `<path class="edge${falseAlt ? ' false-alt' : ''}" d="${d}"></path>`;
  }

  function boxHtml(box, onPath, unavailable) {
    const { node, x, y, height } = box;
    const shape = ['node-shape', isOperator(node) ? 'operator' : node.kind];
    if (sameId(node.id, state.selectedNodeId)) shape.push('is-selected');
    if (onPath[node.id]) shape.push('is-path');
    if (unavailable[node.id]) shape.push('is-unavailable');
    const navy = node.kind === 'capability' ? ' on-navy' : '';
    const kind = nodeKindText(node);
    // An operator whose label is its kind word ("ET", "OU") shows that word once, as its label,
    // in the middle of its box.
    const kindLine = node.label === kind ? '' : kind;
    const labels = labelLines(node);
    const labelY = y + (kindLine ? (isOperator(node) ? 32 : 36) : Math.round(height / 2) + 4);
    const proofY = labelY + GRAPH_LAYOUT.lineStep * labels.length;
    const proof = !isOperator(node) && node.proof_status ? proofLabel(node.proof_status) : '';
    // The name says every line of the box, the label whole and last; the label's lines are the last
    // texts too, so that a cut label is still the end of the name, word for word. A space parts the
    // lines in the text of the box, as it parts their words.
    const name = [kindLine, proof, node.label].filter(Boolean).join(', ');
    const line = (cls, lineY, text) => `<text class="${cls}${navy}" x="${x + 10}" y="${lineY}">${h(text)}</text>`;
    const lines = kindLine ? [line('node-kind', y + 16, kindLine)] : [];
    if (proof) lines.push(line('node-kind', proofY, proof));
    labels.forEach((text, i) => lines.push(line('node-label', labelY + GRAPH_LAYOUT.lineStep * i, text)));
    return (
      `<g class="node" data-node-id="${h(node.id)}" role="button" tabindex="0" aria-label="${h(name)}">` +
      `<rect class="${h(shape.join(' '))}" x="${x}" y="${y}" width="${GRAPH_LAYOUT.boxWidth}" height="${height}"` +
      ` rx="${GRAPH_LAYOUT.radius}" ry="${GRAPH_LAYOUT.radius}"></rect>` +
      lines.join(' ') +
      `<rect class="focus-ring" x="${x - 4}" y="${y - 4}" width="${GRAPH_LAYOUT.boxWidth + 8}" height="${height + 8}"` +
      ` rx="${GRAPH_LAYOUT.radius + 4}" ry="${GRAPH_LAYOUT.radius + 4}"></rect>` +
      '</g>'
    );
  }

  function legendHtml() {
    const items = GRAPH_LEGEND.map(
      ([label, look]) => `<span><span class="swatch" style="${look}"></span>${h(label)}</span>`,
    );
    return `<div class="legend">${items.join('')}</div>`;
  }

  // What each drawn element was last drawn from.
  const drawnFrom = new WeakMap();

  // A redraw replaces the focused control; its successor takes the focus back so that the keyboard
  // user stays where they were, and a screen reader says it anew, with what describes it now. It
  // stands where its predecessor stood: focusing it scrolls nothing. When the control is gone,
  // `fallback` (if given) names the element that takes the focus instead. A container that does
  // not hold the focus and whose markup is unchanged is left as it stands: it has nothing to tell.
  function fillKeepingFocus(container, html, fallback = null) {
    if (drawnFrom.get(container) === html && !container.contains(document.activeElement)) return;
    keepingPlace(container, () => {
      container.innerHTML = html;
    }, fallback);
    drawnFrom.set(container, html);
  }

  // The one way in which a change to the page keeps the user's place: what holds the focus, a text
  // field's caret and the screen reader's caret are read once before `change` and given back once
  // after it. An element drawn again is found by its key (focusSelector); a caret in a piece drawn
  // again goes to the same place in the new piece. The reader's caret is put back only where the
  // focus is on no Tab stop: the reader follows a focused control itself, and a caret placed
  // beside a focused text field would take the reader out of the field, its keys with it.
  // The engine makes the accessible objects of what was moved anew as it draws the next frame,
  // after the focus was given back: a text field that was moved takes it afresh once that frame
  // is drawn, so that the reader is told of the field that lives, with its caret where it was.
  function keepingPlace(area, change, fallback = null) {
    const active = document.activeElement;
    const focused = Boolean(active) && active !== document.body && area.contains(active) ? active : null;
    const key = focused ? focusSelector(focused) : null;
    const typed = focused && isTextField(focused)
      ? { value: focused.value, start: focused.selectionStart, end: focused.selectionEnd } : null;
    const caret = caretNodeIn(area);
    const caretPlace = caret ? placeOf(area, caret) : null;
    const focusPlace = focused ? placeOf(area, focused) : null;
    change();
    let again = null;
    if (focused) {
      const moved = focused.isConnected && document.activeElement !== focused;
      again = focused.isConnected ? focused : (key && area.querySelector(key)) || (fallback && fallback());
      if (again && !again.disabled) again.focus({ preventScroll: true });
      else again = null;
      if (again && typed && isTextField(again) && again.value === typed.value) again.setSelectionRange(typed.start, typed.end);
      if (again && typed && moved) afterNextFrame(() => focusAfresh(again));
    }
    if (again && again.tabIndex >= 0) return;
    const place = caretPlace || (focused && !again ? focusPlace : null);
    if (place) placeCaret(nodeOf(area, place));
  }

  // A callback run once the next frame has been drawn (the frame's own callbacks run before it is).
  function afterNextFrame(callback) {
    requestAnimationFrame(() => requestAnimationFrame(callback));
  }

  function focusAfresh(field) {
    if (document.activeElement !== field) return;
    const { selectionStart, selectionEnd } = field;
    field.blur();
    field.focus({ preventScroll: true });
    field.setSelectionRange(selectionStart, selectionEnd);
  }

  function isTextField(el) {
    return el instanceof HTMLTextAreaElement || (el instanceof HTMLInputElement && typeof el.selectionStart === 'number');
  }

  // Orca reads a WebKitGTK page from a caret of its own, which follows the document's selection: it
  // moves when the selection moves, not when the focus lands on a heading or a paragraph, and it
  // stays on a node that a redraw removed or a hidden space took away, leaving its keys (headings,
  // lists, arrows) with no place. So wherever the page puts the reader, it puts the caret too.
  // The caret goes into the node's first text, where the reader's caret can stand.
  function placeCaret(node) {
    const selection = window.getSelection();
    if (!selection) return;
    const text = document.createTreeWalker(node, NodeFilter.SHOW_TEXT, (t) => (t.data.trim()
      ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP)).nextNode();
    selection.collapse(text || node, 0);
    // The engine tells the move at its next drawing, which a caret in plain text does not call for.
    requestAnimationFrame(() => {});
  }

  // Where the caret last stood: the reader keeps its own caret there when the focus moves on, even
  // though the page's selection is then cleared.
  let readerCaret = null;

  function noteReaderCaret() {
    const selection = window.getSelection();
    if (selection && selection.rangeCount && selection.anchorNode) readerCaret = selection.anchorNode;
  }

  function caretNodeIn(container) {
    return readerCaret && container.contains(readerCaret) ? readerCaret : null;
  }

  // A node's place: the node itself while it stays, else the same child positions in its piece
  // (the area's part that a drawing replaces whole) drawn again.
  function placeOf(area, node) {
    const element = node instanceof Element ? node : node.parentElement;
    const piece = element && element.closest('[data-piece]');
    const within = piece && area.contains(piece) ? piece : area;
    const path = [];
    for (let at = node; at !== within; at = at.parentNode) {
      path.unshift(Array.prototype.indexOf.call(at.parentNode.childNodes, at));
    }
    return { node, piece: within === area ? null : within.dataset.piece, path };
  }

  function nodeOf(area, place) {
    if (place.node.isConnected && area.contains(place.node)) return place.node;
    let node = (place.piece && area.querySelector(`[data-piece="${CSS.escape(place.piece)}"]`)) || area;
    for (const index of place.path) {
      if (!node.childNodes[index]) break;
      node = node.childNodes[index];
    }
    return node;
  }

  const FOCUS_KEYS = ['data-node-id', 'data-mode', 'data-signal', 'data-resume-run', 'data-retry-run', 'data-velisse-act', 'data-piece'];

  function focusSelector(element) {
    if (element.id) return `#${CSS.escape(element.id)}`;
    const attr = FOCUS_KEYS.find((name) => element.hasAttribute(name));
    return attr ? `[${attr}="${CSS.escape(element.getAttribute(attr))}"]` : null;
  }

  // The legend sits under the drawing, outside its scrolling area, so that it stays in view.
  function renderGraph() {
    const root = $('graph-root');
    if (!root) return;
    const legend = $('graph-legend');
    if (graphNodes().length === 0) {
      fillKeepingFocus(root, '<p class="empty">Pas de graphe pour cette mission.</p>');
      sizeGraphColumn(root, null);
      if (legend) legend.innerHTML = '';
      return;
    }
    const layout = layoutGraph(visibleNodes());
    const boxOf = new Map(layout.boxes.map((box) => [box.node.id, box]));
    const falseAltLeaves = {};
    for (const alt of (state.evaluation && state.evaluation.false_alternatives) || []) {
      if (alt.shared_leaf) falseAltLeaves[alt.shared_leaf] = true;
    }
    const shown = ((state.graph && state.graph.edges) || []).filter((edge) => boxOf.has(edge.from) && boxOf.has(edge.to));
    const routes = shown.map((edge) => edgeRoute(boxOf.get(edge.from), boxOf.get(edge.to)));
    const edges = shown.map((edge, i) => edgeHtml(routes[i].d, falseAltLeaves[edge.from] || falseAltLeaves[edge.to]));
    // The drawing holds the routes, each turn with a gap's width around it, as well as the boxes.
    const turns = routes.flatMap((route) => route.points);
    const width = Math.max(layout.width, ...turns.map(([x]) => x + GRAPH_LAYOUT.edgeGap));
    const height = Math.max(layout.height, ...turns.map(([, y]) => y + GRAPH_LAYOUT.edgeGap));
    const onPath = pathIds();
    const unavailable = unavailableIds();
    const svg =
      `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${width} ${height}" width="${width}" height="${height}" role="presentation">` +
      `<g class="edges">${edges.join('')}</g>` +
      layout.boxes.map((box) => boxHtml(box, onPath, unavailable)).join('') +
      '</svg>';
    fillKeepingFocus(root, svg);
    sizeGraphColumn(root, width);
    if (legend) legend.innerHTML = legendHtml();
  }

  // A drawing a little wider than its area is shown smaller, down to this share of its size: the
  // mission's box and the deepest level then fit in view together.
  const DRAWING_LEAST_SCALE = 0.85;
  // The graph panel's padding (22px) and borders (its own and its drawing area's) on both sides.
  const GRAPH_PANEL_FRAME = 48;
  // What the twin table keeps beside the graph, the 18px gap before it included: the room it has
  // in the narrowest window that shows both.
  const TWIN_TABLE_ROOM = 518;

  // Beside the twin table, the graph's column holds the drawing at its smallest (see the style
  // sheet); without a drawing the column takes its share.
  function sizeGraphColumn(root, width) {
    const panels = root.closest('.deps-panels');
    if (width) {
      const least = width * DRAWING_LEAST_SCALE;
      panels.style.setProperty('--drawing-least', `${least}px`);
      panels.style.setProperty('--graph-column-least', `${least + GRAPH_PANEL_FRAME}px`);
    } else {
      panels.style.removeProperty('--drawing-least');
      panels.style.removeProperty('--graph-column-least');
    }
    placeTwinTable();
  }

  // Where that column would leave the twin table less than its room, the table goes under the
  // graph. Read from the workspace, which is laid out whichever space it shows; nothing is decided
  // while it is hidden.
  function placeTwinTable() {
    const workspace = $('workspace');
    const panels = document.querySelector('.deps-panels');
    if (!workspace.clientWidth) return;
    const style = getComputedStyle(workspace);
    const room = workspace.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const column = parseFloat(panels.style.getPropertyValue('--graph-column-least')) || 0;
    panels.classList.toggle('twin-under', column + TWIN_TABLE_ROOM > room);
  }

  function requiredText(required) {
    if (required === true) return 'requis';
    if (required === false) return 'non bloquant';
    return '—';
  }

  function renderGraphTable() {
    const root = $('graph-table');
    if (!root) return;
    if (!state.graph) {
      fillKeepingFocus(root, '');
      return;
    }
    const onPath = pathIds();
    const unavailable = unavailableIds();
    const rows = visibleNodes().map((node) => {
      const proof = node.proof_status
        ? `<span class="${h(proofClass(node.proof_status))}">${h(proofLabel(node.proof_status))}</span>`
        : '—';
      const reading = unavailable[node.id] ? 'indisponible' : onPath[node.id] ? 'sur le chemin' : 'disponible';
      const selected = sameId(node.id, state.selectedNodeId) ? ' class="is-selected"' : '';
      const name = shownName([node.label, nodeKindText(node), node.proof_status ? proofLabel(node.proof_status) : '',
        requiredText(node.required), reading]);
      return (
        `<tr data-node-id="${h(node.id)}" tabindex="0" aria-label="${h(name)}"${selected}>` +
        `<td>${h(node.label)}</td><td>${h(nodeKindText(node))}</td><td>${proof}</td>` +
        `<td>${requiredText(node.required)}</td><td>${reading}</td></tr>`
      );
    });
    fillKeepingFocus(
      root,
      '<table class="twin"><thead><tr><th>Élément</th><th>Nature</th><th>Preuve</th><th>Requis</th>' +
        `<th>Dans le scénario</th></tr></thead><tbody>${rows.join('')}</tbody></table>`,
    );
  }

  function toolbarHtml() {
    const missions = state.capabilities
      .map((cap) => {
        const selected = sameId(cap.id, state.selectedCapabilityId) ? ' selected' : '';
        return `<option value="${h(cap.id)}"${selected}>${h(cap.name)}</option>`;
      })
      .join('');
    const modes = SCENARIO_MODES.map(
      ([mode, label]) =>
        `<button type="button" data-mode="${mode}" aria-pressed="${mode === state.scenarioMode}">${label}</button>`,
    ).join('');
    const ruptures = RUPTURES.map(([kind]) => {
      const selected = kind === state.ruptureKind ? ' selected' : '';
      return `<option value="${kind}"${selected}>${h(scenarioLabel(kind))}</option>`;
    }).join('');
    const ruptureOff = state.scenarioMode === 'rupture' ? '' : ' disabled';
    return (
      `<div class="field"><label for="sel-capability">Mission</label><select id="sel-capability">${missions}</select></div>` +
      `<div class="field"><p>Lecture</p><div class="seg" role="group" aria-label="Scénario">${modes}</div></div>` +
      `<div class="field"><label for="sel-rupture">Rupture</label><select id="sel-rupture"${ruptureOff}>${ruptures}</select></div>`
    );
  }

  function leafName(id) {
    const found = findEntity(id);
    const name = (found && pick(found, ['name', 'display_name', 'label'], '')) || id;
    return ULID_TEXT.test(String(name)) ? 'feuille encore innommée' : name;
  }

  function outcomeHtml() {
    const evaluation = state.evaluation;
    if (!evaluation) return '<p class="empty">Choisissez une mission pour évaluer ses dépendances.</p>';
    const parts = [
      '<p class="kicker">Issue</p>',
      `<p><strong>Mission ${h(outcomeLabel(evaluation.outcome))}</strong></p>`,
      `<p>Lecture : ${h(scenarioLabel(currentScenario()))}.</p>`,
    ];
    const path = evaluation.explaining_path || [];
    if (path.length > 0) {
      const notHeld = path.filter((step) => step.outcome && step.outcome !== 'maintained');
      const items = (notHeld.length > 0 ? notHeld : path).map((step) => {
        const reason = step.reason ? ` — ${h(step.reason)}` : '';
        return `<li>${h(step.label || step.entity_id)}${reason}</li>`;
      });
      parts.push('<p>Chemin qui explique l’issue</p>', `<ol>${items.join('')}</ol>`);
    }
    const leaves = evaluation.unknown_leaves || [];
    if (leaves.length > 0) {
      parts.push(`<p>Feuilles inconnues encore visibles : ${h(leaves.map(leafName).join(', '))}.</p>`);
    }
    if (evaluation.exploration_limit_hit) parts.push('<p>Exploration incomplète sur ce graphe.</p>');
    const word = evaluation.outcome || 'indeterminate';
    const callouts = (evaluation.false_alternatives || []).map(
      (alt) => `<div class="callout"><strong>Fausse alternative</strong><p>${h(alt.message)}</p></div>`,
    );
    return `<div class="outcome-banner ${h(word)}">${parts.join('')}</div>${callouts.join('')}`;
  }

  // A new reading redraws its control, which keeps the focus and says only its own state: the
  // outcome drawn beside it is announced. Only the announcement says it, so it is heard once.
  function announceOutcome() {
    const evaluation = state.evaluation;
    if (!evaluation) return;
    announce(`Mission ${outcomeLabel(evaluation.outcome)}. Lecture : ${scenarioLabel(currentScenario())}.`);
  }

  // The counter is a paragraph, not a bare span, so that WebKitGTK's tree keeps it; it describes
  // the button, so that the level reached is heard on the focus, where no live region is read.
  function revealHtml() {
    const atDeepest = state.graphDepth >= state.graphMaxDepth ? ' disabled' : '';
    return (
      `<div class="reveal-ctrl"><button id="btn-reveal" class="btn btn-ghost btn-small" type="button"` +
      ` aria-describedby="graph-level"${atDeepest}>Révéler le niveau suivant</button>` +
      `<span id="graph-level" role="paragraph">Niveau ${h(state.graphDepth)} / ${h(state.graphMaxDepth)}</span></div>`
    );
  }

  function renderDeps() {
    const toolbar = $('deps-toolbar');
    const outcome = $('deps-outcome');
    const reveal = $('graph-reveal');
    if (toolbar) fillKeepingFocus(toolbar, toolbarHtml());
    if (outcome) fillKeepingFocus(outcome, outcomeHtml());
    if (reveal) fillKeepingFocus(reveal, revealHtml());
    renderGraph();
    renderGraphTable();
  }

  // Revealing the last level disables the button: a keyboard user who pressed it goes on to the
  // new level's first box instead of falling back to the document.
  function revealNextLevel() {
    if (state.graphDepth >= state.graphMaxDepth) return;
    const pressedByFocus = document.activeElement === $('btn-reveal');
    state.graphDepth += 1;
    renderDeps();
    if (pressedByFocus && $('btn-reveal').disabled) focusFirstBoxOfLevel(state.graphDepth);
    bringLevelIntoView(state.graphDepth);
    announce(`Niveau ${state.graphDepth} révélé.`);
  }

  // The box is described by the level reached, as the button was.
  function focusFirstBoxOfLevel(depth) {
    const node = visibleNodes().find((n) => n.depth === depth);
    const box = node && $('graph-root').querySelector(`g.node[data-node-id="${CSS.escape(node.id)}"]`);
    if (!box) return;
    box.setAttribute('aria-describedby', 'graph-level');
    box.focus({ preventScroll: true });
  }

  // A level is revealed to be seen: the drawing scrolls until its first box is whole in view, the
  // mission's box staying whole too where both fit, and the workspace moves only as far as that
  // box needs, when part of the drawing's area is out of view. A drawing shown smaller than its
  // size (see the style sheet) has its boxes where its scale puts them.
  function bringLevelIntoView(depth) {
    const root = $('graph-root');
    const workspace = $('workspace');
    const svg = root && root.querySelector('svg');
    const { boxes } = layoutGraph(visibleNodes());
    const box = boxes.find((b) => b.node.depth === depth);
    const mission = boxes.find((b) => b.node.depth === 0);
    if (!svg || !workspace || !box || !mission) return;
    const scale = svg.getBoundingClientRect().width / svg.viewBox.baseVal.width;
    const margin = 12;
    const [x, y, right, bottom] = [box.x, box.y, box.x + GRAPH_LAYOUT.boxWidth, box.y + box.height].map((v) => v * scale);
    let left = nearestScroll(root.scrollLeft, root.clientWidth, x, right, margin);
    const least = right - root.clientWidth;
    if (least <= mission.x * scale) left = Math.max(least, Math.min(left, mission.x * scale - margin), 0);
    const top = nearestScroll(root.scrollTop, root.clientHeight, y, bottom, margin);
    scrollArea(root, left, top);
    const areaTop = root.getBoundingClientRect().top + root.clientTop - workspace.getBoundingClientRect().top;
    const start = workspace.scrollTop + areaTop + y - top;
    const workspaceTop = nearestScroll(workspace.scrollTop, workspace.clientHeight, start, start + bottom - y, margin);
    if (workspaceTop !== workspace.scrollTop) scrollArea(workspace, workspace.scrollLeft, workspaceTop);
  }

  // A failure while loading ends the action silently: nothing further is loaded or redrawn.
  async function reloadReading() {
    try {
      await loadGraphAndEval();
    } catch {
      return;
    }
    renderDeps();
    renderVelisse();
    announceOutcome();
  }

  // True once the mission is shown and still the one wanted.
  async function selectCapability(id, opts) {
    const capabilityId = asId(id);
    const movesAtStart = state.spaceMoves;
    state.selectedCapabilityId = capabilityId;
    state.selectedNodeId = capabilityId;
    state.graphDepth = 2;
    try {
      await loadGraphAndEval();
      await loadVelisse(capabilityId);
    } catch {
      return false;
    }
    try {
      state.sheet = (await invoke('mission_sheet', { capability_id: capabilityId })) || null;
    } catch {
      state.sheet = null;
    }
    renderAll();
    // Only the latest selection leads on, and only if the user has not gone elsewhere meanwhile.
    const stillWanted = state.selectedCapabilityId === capabilityId && state.spaceMoves === movesAtStart;
    if (opts && opts.space && stillWanted) goSpace(opts.space);
    return stillWanted;
  }

  // The dossier holds no note on an operator, so with the native side present the dock reads it
  // from the graph itself: what it joins and what the reading needs of it.
  function operatorNote(node) {
    const describe = (current, seen) => {
      const joined = ((state.graph && state.graph.edges) || [])
        .filter((edge) => sameId(edge.from, current.id))
        .map((edge) => findGraphNode(edge.to))
        .filter((child) => child && !seen.has(child.id));
      return joined.map((child) => {
        if (!isOperator(child)) return child.label;
        const inner = describe(child, new Set([...seen, child.id]));
        return inner.length ? `${nodeKindText(child)} (${inner.join(', ')})` : nodeKindText(child);
      });
    };
    const joined = describe(node, new Set([node.id]));
    const needs = node.op === 'or' ? 'La lecture en exige un seul.'
      : node.op === 'kofn' ? `La lecture en exige ${node.label}.` : 'La lecture exige chacun d’eux.';
    const what = joined.length ? `il joint ${joined.join(', ')}. ${needs}` : 'il ne joint aucun élément du graphe.';
    const source = state.selectedCapabilityId;
    return {
      claims: [
        { kind: 'established_in_dossier', text: `Opérateur ${nodeKindText(node)} : ${what}`, source_id: source },
        { kind: 'established_in_dossier', text: 'Un opérateur n’a pas de note propre : il se lit par les éléments qu’il joint.', source_id: source },
      ],
    };
  }

  async function selectNode(id) {
    const nodeId = asId(id);
    state.selectedNodeId = nodeId;
    const node = findGraphNode(nodeId);
    const subject = node && node.entity_id ? node.entity_id : nodeId;
    try {
      await loadVelisse(subject);
    } catch {
      return;
    }
    renderGraph();
    renderGraphTable();
    renderVelisse();
    announceNote();
    if (!state.velisseOpen) {
      state.velisseOpen = true;
      renderChrome();
    }
  }

  function nodeIdUnder(event, container) {
    const target = event.target.closest('[data-node-id]');
    return target && container.contains(target) ? target.getAttribute('data-node-id') : null;
  }

  // Graph boxes and twin rows act as buttons: a click, or Enter or Space while focused.
  function bindNodeSelection(container) {
    container.addEventListener('click', (event) => {
      const id = nodeIdUnder(event, container);
      if (id !== null) selectNode(id);
    });
    container.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      const id = nodeIdUnder(event, container);
      if (id === null) return;
      event.preventDefault();
      selectNode(id);
    });
  }

  function bindDeps() {
    // The window's size and the dock change the workspace's width, and with it the table's place.
    new ResizeObserver(placeTwinTable).observe($('workspace'));
    const toolbar = $('deps-toolbar');
    toolbar.addEventListener('change', (event) => {
      if (event.target.id === 'sel-capability') {
        selectCapability(event.target.value).then((shown) => {
          if (shown) announceOutcome();
        });
      } else if (event.target.id === 'sel-rupture') {
        state.ruptureKind = event.target.value;
        reloadReading();
      }
    });
    toolbar.addEventListener('click', (event) => {
      const button = event.target.closest('[data-mode]');
      if (!button || !toolbar.contains(button)) return;
      state.scenarioMode = button.getAttribute('data-mode');
      reloadReading();
    });
    $('graph-reveal').addEventListener('click', (event) => {
      if (event.target.closest('#btn-reveal')) revealNextLevel();
    });
    bindNodeSelection($('graph-root'));
    bindNodeSelection($('graph-table'));
  }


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

  // What resuming an exercise, and taking up one in progress from the history, tell.
  const RESUMED = 'Exercice repris. Ce n’est pas un succès — les constats précédents restent.';
  const OPENED = 'Exercice en cours ouvert dans l’atelier.';
  const CHANGED_ELSEWHERE = 'Action impossible : l’exercice a changé dans une autre fenêtre.';
  const DEFAULT_RETRY_SITUATION = 'transmettre la méthode, pas seulement le premier cas';
  const SHEET_QUALITY_NOTE = 'La qualité de cette fiche se juge à l’utilité dans une nouvelle tentative, pas à son volume.';

  // The run that the new-attempt dialog is about, kept between its opening and its submit, and
  // where its refusal is shown (as for setRefusal).
  let pendingRetryId = null;
  let pendingRetryPlace = null;

  // The last native refusal of an exercise command, shown where its action is (`place`: a history
  // run's identifier, or null for the console) until the next exercise command.
  let exerciseRefusal = null;

  // The workshop's model of what is typed, in the page and not in the note field, which a redraw
  // replaces: the note typed and not yet sent, by run, with its caret; the run whose note the
  // drawn field holds; while a finding or an interruption travels, the words typed meanwhile, for
  // the run shown next; and the runs that a command is on its way for.
  const workshop = {
    notes: new Map(),
    fieldRun: null,
    typedWhileClosing: null,
    busy: new Set(),
  };

  // What the last exercise action did, as announced. The window's engine tells a screen reader
  // nothing of the live region, so the focus carries it too, as its description.
  let exerciseOutcome = '';

  function signalLabel(kind) {
    return Object.prototype.hasOwnProperty.call(SIGNAL_KIND, kind) ? SIGNAL_KIND[kind].label : '';
  }

  // The space is about the selected mission, as every other space and the dock are; while an
  // exercise is in progress only its workshop stays with the exercise's own mission.
  function exerciseMission() {
    return findCap(state.selectedCapabilityId) || state.capabilities[0]
      || { id: '', name: 'Mission', expected_result: '' };
  }

  // The run the space shows: the workshop's while it is in progress, else the one whose result
  // is shown. It is chosen by identifier, never by its place in a list.
  function shownRun() {
    return state.exercises.find((run) => run.run_id === state.runId) || null;
  }

  // Newest first: by start, then by identifier, which grows with time. Runs that never started
  // keep their order.
  function newerFirst(a, b) {
    return (b.started_at - a.started_at)
      || (a.started_at > 0 && a.run_id !== b.run_id ? (a.run_id < b.run_id ? 1 : -1) : 0);
  }

  function setExercises(runs) {
    state.exercises = [...runs].sort(newerFirst);
  }

  // The run that the console's result, resume and retry are about: the run shown when it is the
  // mission's, else the mission's newest.
  function consoleRunOf(mission) {
    const shown = shownRun();
    if (shown && sameId(shown.capability_id, mission.id)) return shown;
    return state.exercises.find((run) => sameId(run.capability_id, mission.id)) || null;
  }

  // The built-in publishing contract stands in once the built-in data exists.
  function builtInDemoContract() {
    return FIX ? FIX.contract : null;
  }

  function shownContract() {
    const run = shownRun();
    if (run && run.contract) return run.contract;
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
    // The role keeps a list drawn without markers a list for WebKitGTK's accessibility.
    return `<ul class="policy" role="list">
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
    // Each part is a heading over its paragraph or list, as the other spaces' texts are: a
    // screen reader reads a description list's terms and values with none of its keys.
    return `<section class="panel contract fiche" aria-labelledby="h-contract">
      <div class="panel-head"><h2 id="h-contract">Fiche de contrat</h2><p class="kicker">Reprise humaine</p></div>
      <h3 class="term">Objectif</h3><p class="contract-objective">${h(objective)}</p>
      ${environment ? `<h3 class="term">Environnement</h3><p>${h(environment)}</p>` : ''}
      <div class="contract-grid">
        <div><h3 class="term">Documents autorisés</h3>${bulletList(documents, (d) => h(d.name))}</div>
        <div class="criteria"><h3 class="term">Critères de succès</h3>${bulletList(criteria, criterionHtml)}</div>
      </div>
      <h3 class="term">Politique d’assistance</h3>${assistanceHtml(contract && contract.allowed_assistance)}
    </section>`;
  }

  // An empty slot is drawn too, so that a refusal can be shown without redrawing the space (and
  // losing the note being typed).
  function refusalHtml(place) {
    const shown = exerciseRefusal && exerciseRefusal.place === place;
    return `<p class="refusal" data-refusal-place="${h(place === null ? '' : place)}"${shown ? '' : ' hidden'}>`
      + `${shown ? h(exerciseRefusal.text) : ''}</p>`;
  }

  // Shows a refusal ({ text, place }) in its slot, or none (null), in the space as drawn.
  function setRefusal(refusal) {
    exerciseRefusal = refusal;
    const wanted = refusal && refusal.place !== null ? String(refusal.place) : '';
    for (const slot of document.querySelectorAll('#exercises-root .refusal')) {
      const mine = Boolean(refusal) && slot.getAttribute('data-refusal-place') === wanted;
      slot.textContent = mine ? refusal.text : '';
      slot.hidden = !mine;
      if (mine) revealInWorkspace(slot);
    }
  }

  // The least scroll position of the workspace that shows the element whole, and `below` pixels
  // under it.
  function workspaceScrollShowing(workspace, element, below = 0) {
    const rect = element.getBoundingClientRect();
    const start = rect.top - workspace.getBoundingClientRect().top + workspace.scrollTop;
    return nearestScroll(workspace.scrollTop, workspace.clientHeight, start, start + rect.height + below, 16);
  }

  // Scrolls the workspace the least that shows the element whole.
  function revealInWorkspace(element) {
    const workspace = $('workspace');
    if (!workspace || !element) return;
    scrollArea(workspace, workspace.scrollLeft, workspaceScrollShowing(workspace, element));
  }

  // The newest note is marked, so that the sheet's bounded box can keep it in view.
  function liveFicheFromRun(run) {
    const signals = run.participant_signals || [];
    const exceptions = signals.filter((s) => s.kind === 'cannot_find_info' || s.kind === 'procedure_mismatch');
    const decisions = signals.filter((s) => s.kind === 'must_ask_creator');
    if (!exceptions.length && !decisions.length) return '';
    const newest = signals[signals.length - 1];
    const note = (s) => `<span${s === newest ? ' class="fiche-newest"' : ''}>${h(s.note)}</span>`;
    const line = (title, list) => `<p><strong>${title}</strong> — ${list.map(note).join(' · ')}</p>`;
    return `<div id="live-fiche" class="live-fiche" role="region" aria-label="Fiche en formation" tabindex="0">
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
      // A list without markers, kept a list by its role (as the policy's).
      const body = items.length ? `<ol role="list">${items.join('')}</ol>` : '<p class="empty">Rien sur cette voie.</p>';
      return `<section class="lane lane-${lane.id}" aria-label="${lane.title}"><h3>${lane.title}</h3>${body}</section>`;
    });
    return `<div class="lanes">${lanes.join('')}</div>`;
  }

  // While another mission is chosen in the list, this line says which one the workshop runs.
  function workshopMissionHtml(run) {
    const cap = findCap(run.capability_id);
    const name = run.capability_name || (cap && cap.name);
    return name ? `<p class="workshop-mission">Mission : <strong>${h(name)}</strong></p>` : '';
  }

  function workshopHtml(run) {
    const signals = SIGNAL_BUTTONS.map((s) =>
      `<button class="btn btn-ghost" type="button" data-signal="${s.kind}" aria-keyshortcuts="${s.key}">`
      + `${signalLabel(s.kind)}<kbd class="kbd" aria-hidden="true">${s.key}</kbd></button>`);
    return `<section class="panel exercise-console" aria-labelledby="h-workshop">
      <div class="panel-head"><h2 id="h-workshop">Atelier de reprise</h2><p class="badge badge-tested">En cours</p></div>
      ${workshopMissionHtml(run)}
      <div class="field">
        <label for="signal-note">Note jointe au prochain signal</label>
        <input id="signal-note" type="text" placeholder="Précisez l’accès, la règle, le document…" data-run-id="${h(run.run_id)}" aria-describedby="exercise-outcome">
      </div>
      <div class="signal-row">${signals.join('')}</div>
      <div class="signal-row">
        <button id="btn-complete" class="btn btn-primary" type="button">Constater le résultat</button>
        <button id="btn-interrupt" class="btn btn-danger" type="button">Interrompre</button>
      </div>
      ${refusalHtml(null)}
      ${liveFicheFromRun(run)}
    </section>`;
  }

  function startPanelHtml(mission) {
    const latest = consoleRunOf(mission);
    const latestState = latest ? latest.run_state : '';
    return `<section class="panel exercise-console">
      <p>L’exercice humain est le cœur du produit — Linux et Windows. Pas de sandbox, pas d’exécution de projet.</p>
      <div class="signal-row start-actions">
        <button id="btn-start-ex" class="btn btn-primary" type="button">Commencer l’exercice de reprise</button>
        ${latestState === 'interrupted' ? '<button id="btn-resume-ex" class="btn" type="button">Reprendre l’exercice interrompu</button>' : ''}
        ${latestState === 'interrupted' || latestState === 'completed' ? '<button id="btn-retry-ex" class="btn btn-ghost" type="button">Nouvelle tentative (autre situation)</button>' : ''}
      </div>
      ${refusalHtml(null)}
    </section>`;
  }

  // The result of the run the space shows when it is the mission's, else of the dossier's newest
  // run when that one is the mission's.
  function resultCopyHtml(mission) {
    const shown = shownRun();
    const latest = shown && sameId(shown.capability_id, mission.id) ? shown : state.exercises[0];
    if (!latest || !sameId(latest.capability_id, mission.id) || !latest.summary) return '';
    // An article, not a paragraph: Orca's WebKitGTK script follows the focus onto it (it passes over
    // a focused paragraph), and so comes back to the window from the dialog that closed.
    return `<p class="result-copy" role="article" tabindex="-1">${h(latest.summary)}</p>`;
  }

  // The exercises space with the focus on its sheet card.
  function showSheetCard() {
    goSpace('exercises');
    const card = document.querySelector('#exercises-root .sheet-card');
    if (!card) return;
    card.focus({ preventScroll: true });
    revealInWorkspace(card);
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
    return `<article class="sheet-card" aria-labelledby="h-sheet" tabindex="-1">
      <div class="panel-head"><h2 id="h-sheet">${h(sheet.title || 'Fiche de mission')}</h2><p class="badge badge-declared">${badge}</p></div>
      ${sheet.run_state_label ? `<p class="muted">${h(sheet.run_state_label)}</p>` : ''}
      ${documents.length ? `<p class="kicker">Documents autorisés</p>${list(documents, '')}` : ''}
      <h3>Exceptions constatées</h3>${list(exceptions, 'Aucune exception signalée pendant cet exercice.')}
      <h3>Décisions demandées au créateur</h3>${list(decisions, 'Aucune décision demandée.')}
      ${!exceptions.length && !decisions.length && sheet.markdown ? `<pre class="sheet-md">${h(sheet.markdown)}</pre>` : ''}
      <p class="soft">${SHEET_QUALITY_NOTE}</p>
    </article>`;
  }

  // The texts beside a heading (badges, kickers) are paragraphs: WebKitGTK leaves a bare span
  // among flex items out of its accessibility tree.
  function historyBadge(run, id) {
    if (run.run_state === 'completed' && run.succeeded_mission) return `<p id="${id}" class="badge badge-maintained">Abouti</p>`;
    if (run.run_state === 'interrupted') return `<p id="${id}" class="badge badge-indeterminate">Interrompu</p>`;
    return `<p id="${id}" class="badge badge-blocked">Non abouti</p>`;
  }

  function historyHtml() {
    if (!state.exercises.length) return '<p class="empty">Aucun exercice enregistré.</p>';
    const panels = state.exercises.map((run) => {
      const id = h(run.run_id);
      // The buttons read alike from one entry to the next: each is described by what its entry
      // shows (mission, state, summary), so that it says which exercise it acts on.
      const entry = `run-${id}-title run-${id}-state run-${id}-summary`;
      // An exercise in progress beside the workshop's (an older dossier may hold several) is reached from here.
      const open = run.run_state === 'in_progress' && run.run_id !== state.runId
        ? `<button class="btn btn-small" type="button" data-open-run="${id}" aria-describedby="${entry}">Ouvrir dans l’atelier</button>` : '';
      const resume = run.run_state === 'interrupted'
        ? `<button class="btn btn-small" type="button" data-resume-run="${id}" aria-describedby="${entry}">Reprendre</button>` : '';
      const retry = run.run_state === 'interrupted' || run.run_state === 'completed'
        ? `<button class="btn btn-small btn-ghost" type="button" data-retry-run="${id}" aria-describedby="${entry}">Nouvelle tentative</button>` : '';
      return `<section class="panel">
        <div class="panel-head"><h3 id="run-${id}-title">${h(runDisplayName(run))}</h3>${historyBadge(run, `run-${id}-state`)}</div>
        <p id="run-${id}-summary">${h(run.summary)}</p>
        ${open || resume || retry ? `<div class="signal-row">${open}${resume}${retry}</div>` : ''}
        ${refusalHtml(run.run_id)}
      </section>`;
    });
    const chunks = chunked(panels).map((group) => `<div class="history-chunk">${group.join('')}</div>`);
    return `<div class="history">${chunks.join('')}</div>`;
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
    const run = shownRun();
    const inProgress = runInProgress();
    const sheet = state.sheet && asId(state.sheet.capability_id) === mission.id ? renderSheetCard(state.sheet) : '';
    keepNote();
    // When the focused control is gone, the note field takes the focus rather than the document:
    // the keyboard user stays in the workshop.
    let changed = false;
    keepingPlace(root.closest('section.space') || root, () => {
      changed = drawPieces(root, EXERCISES_LAYOUT, {
        mission: missionPickerHtml(mission),
        contract: contractHtml(shownContract(), mission),
        console: inProgress ? workshopHtml(run) : startPanelHtml(mission),
        lanes: inProgress ? renderLanes(run) : '',
        result: inProgress ? '' : resultCopyHtml(mission),
        sheet,
        history: historyHtml(),
      });
    }, () => $('signal-note'));
    if (changed) renewReaderDocument(root);
    $('exercise-outcome').textContent = exerciseOutcome;
    showNote();
    showNewestFicheNote();
  }

  // Where each piece of the exercises space stands.
  const EXERCISES_LAYOUT = '<p id="exercise-outcome" hidden></p><i data-piece="mission"></i>'
    + '<div class="atelier"><i data-piece="contract"></i><i data-piece="console"></i><i data-piece="lanes"></i></div>'
    + '<i data-piece="result"></i><i data-piece="sheet"></i><h2>Historique</h2><i data-piece="history"></i>';

  // A space drawn piece by piece (`pieces`: name → markup of one element, or '' for none, in the
  // places that `layout` gives them): only a piece whose markup changed is drawn again, so that a
  // screen reader is told of what changed alone and keeps its place in the rest. True when one was.
  function drawPieces(root, layout, pieces) {
    if (!root.querySelector('[data-piece]')) root.innerHTML = layout;
    const slotOf = (name) => root.querySelector(`[data-piece="${name}"]`);
    const stale = Object.entries(pieces).filter(([name, html]) => drawnFrom.get(slotOf(name)) !== html);
    for (const [name, html] of stale) {
      const slot = slotOf(name);
      // Drawn in place, not in a template: the engine links a description to its control only
      // for markup drawn in the page itself.
      slot.insertAdjacentHTML('beforebegin', html || '<i hidden></i>');
      const piece = slot.previousElementSibling;
      slot.remove();
      piece.dataset.piece = name;
      drawnFrom.set(piece, html);
    }
    return stale.length > 0;
  }

  // Orca lists a document's headings and lists once, for as long as that document lives, so a
  // space redrawn in part is given a new document: the reader's keys then find what it shows now.
  // A hidden space is a new document anyway when it is shown. What it holds is moved, not drawn.
  function renewReaderDocument(inside) {
    const body = inside.closest('.space-body');
    if (!body || body.closest('[hidden]')) return;
    keepingPlace(body.parentElement, () => {
      const renewed = body.cloneNode(false);
      body.replaceWith(renewed);
      renewed.append(...body.childNodes);
    });
  }

  function noteAt(text, start = text.length, end = start) {
    return { text, start, end };
  }

  // The drawn field's text and caret go into the model: the run's note, or, while a closing
  // travels, the words typed meanwhile.
  function keepNote() {
    const field = $('signal-note');
    if (!field || workshop.fieldRun === null) return;
    if (workshop.typedWhileClosing !== null) {
      workshop.typedWhileClosing = field.value;
    } else if (field.value) {
      workshop.notes.set(workshop.fieldRun, noteAt(field.value, field.selectionStart, field.selectionEnd));
    } else {
      workshop.notes.delete(workshop.fieldRun);
    }
  }

  // The drawn field shows what the model holds for the run shown, with its caret.
  function showNote() {
    const field = $('signal-note');
    workshop.fieldRun = field ? state.runId : null;
    if (!field) return;
    const closing = workshop.typedWhileClosing;
    const note = closing !== null ? noteAt(closing) : workshop.notes.get(state.runId) || noteAt('');
    if (field.value !== note.text) field.value = note.text;
    field.setSelectionRange(note.start, note.end);
  }

  // Words joined to a run's note: before it (a refused note given back) or after it (words typed
  // while a closing travelled), the caret at the end, where the typing goes on.
  function joinNote(runId, words, { before = false } = {}) {
    if (!words) return;
    const kept = workshop.notes.get(runId);
    const parts = kept ? (before ? [words, kept.text] : [kept.text, words]) : [words];
    workshop.notes.set(runId, noteAt(parts.join(' ')));
  }

  // What an exercise action did becomes the description of the note field and of `focused` (until
  // it loses the focus).
  function describeOutcome(text, focused = null) {
    exerciseOutcome = text;
    const outcome = $('exercise-outcome');
    if (outcome) outcome.textContent = text;
    // The result sentence that takes the focus says it itself: described by it, it is heard twice.
    if (!focused || focused.id === 'signal-note' || focused.textContent.trim() === text.trim()) return;
    focused.setAttribute('aria-describedby', 'exercise-outcome');
    focused.addEventListener('blur', () => focused.removeAttribute('aria-describedby'), { once: true });
  }

  function showNewestFicheNote() {
    const fiche = document.querySelector('#exercises-root .live-fiche');
    const newest = fiche && fiche.querySelector('.fiche-newest');
    if (!newest) return;
    const start = newest.getBoundingClientRect().top - fiche.getBoundingClientRect().top + fiche.scrollTop;
    fiche.scrollTop = nearestScroll(fiche.scrollTop, fiche.clientHeight, start, start + newest.getBoundingClientRect().height, 4);
  }

  // Where the next note is typed. After a signal's click the field is just above the pointer and
  // the workspace must not move under it; elsewhere the field is brought into view.
  function focusNoteField({ keepScroll = false } = {}) {
    const field = $('signal-note');
    if (!field) return;
    field.focus({ preventScroll: true });
    // The redraw may have focused it already, and a second focus does not scroll.
    if (!keepScroll) revealWorkshop(field);
  }

  // Shows the note field with its label, the buttons and the sheet taking shape, with the room
  // that the sheet can still grow to (the console's bottom scroll margin is that room at its
  // fullest), so that the signals sent next never push it out of view. The move is made at once:
  // WebKit brings a focused field's caret into view a moment later, which stops a smooth scroll.
  function revealWorkshop(field) {
    const workspace = $('workspace');
    const panel = field.closest('.exercise-console');
    const block = field.closest('.field') || field;
    if (!workspace || !panel) return;
    const style = getComputedStyle(panel);
    const fiche = panel.querySelector('.live-fiche');
    const taken = fiche ? fiche.getBoundingClientRect().height + parseFloat(style.rowGap || '0') : 0;
    const room = Math.max(0, parseFloat(style.scrollMarginBottom || '0') - taken);
    const below = panel.getBoundingClientRect().bottom - block.getBoundingClientRect().bottom + room;
    workspace.scrollTop = workspaceScrollShowing(workspace, block, below);
  }

  function applySession(raw) {
    if (!raw) return;
    const [run] = pageRunsOf([raw]);
    if (!run) return;
    if (raw.contract) {
      run.contract = decorateContract(raw.contract);
      state.contract = raw.contract;
    }
    showRun(run);
  }

  // The run becomes the one the space shows. The history lists it at once, brought up to date in
  // its place, or first when it is new, so that it never offers to resume or open the run that the
  // workshop shows and still offers every other one in progress.
  function showRun(run) {
    const entering = state.runId !== run.run_id;
    const listed = state.exercises.find((other) => other.run_id === run.run_id);
    if (listed && !run.started_at) run.started_at = listed.started_at;
    state.runId = run.run_id;
    setExercises([run, ...state.exercises.filter((other) => other !== listed)]);
    // The overview's banner follows the run.
    redrawSpace('overview');
    renderExercises();
    renderChrome();
    // A run of another mission entering the workshop (from the history) makes that mission the
    // selected one; a mission chosen later while it runs stays chosen.
    if (entering && runInProgress() && findCap(run.capability_id)
      && !sameId(run.capability_id, state.selectedCapabilityId)) {
      selectCapability(run.capability_id);
    }
  }

  const CLOSING_COMMANDS = new Set(['exercise_complete', 'exercise_interrupt']);

  // What a command is on its way for: its run, or the mission that it starts an exercise of.
  function commandSubject(args) {
    return args.run_id || `start ${args.capability_id}`;
  }

  function commandTravels(args) {
    return workshop.busy.has(commandSubject(args));
  }

  // Every exercise command goes through invoke, one at a time for each run: a press repeated while
  // its command travels is ignored (null). A refusal (an offline refusal, or a native failure that
  // invoke has already announced) ends the action; a native one is also shown beside the action
  // (`place`, as for setRefusal), over what the dossier stores. The pack's preview is read again
  // after every command, except a closing that is stored, which reloads the whole view.
  async function exerciseCommand(cmd, args, place = null) {
    if (commandTravels(args)) return null;
    const subject = commandSubject(args);
    workshop.busy.add(subject);
    setRefusal(null);
    const shownState = shownRunState(args.run_id);
    let reply = { ok: false };
    try {
      reply = { ok: true, value: await invoke(cmd, args) };
    } catch (err) {
      if (err && err.reason !== undefined) await showStoredAfterRefusal(err.message, args.run_id, shownState, place);
    } finally {
      workshop.busy.delete(subject);
    }
    if (!(reply.ok && CLOSING_COMMANDS.has(cmd))) refreshPack();
    return reply;
  }

  // The state in which the page shows a run.
  function shownRunState(runId) {
    const listed = state.exercises.find((run) => run.run_id === runId);
    return listed ? listed.run_state : '';
  }

  // The exercises as the dossier stores them, from the native side only (a built-in answer would
  // pass for them), or null when they cannot be read.
  async function storedExercises() {
    try {
      const list = unwrap(await window.orvantiTessel.invoke('exercise_list', {}));
      return Array.isArray(list) ? list : null;
    } catch {
      return null;
    }
  }

  // A refusal may come from the dossier having changed behind the window (another window acted
  // on the exercise): what is stored is shown, the run shown staying the one the space showed (in
  // its workshop while it is in progress as stored), and the refusal says so when the run acted on
  // is no longer as shown.
  async function showStoredAfterRefusal(text, runId, shownState, place) {
    const sessions = await storedExercises();
    if (!sessions) {
      setRefusal({ text, place });
      return;
    }
    setExercises(pageRunsOf(sessions));
    const stored = state.exercises.find((run) => run.run_id === runId);
    redrawSpace('overview');
    renderExercises();
    renderChrome();
    const changed = Boolean(runId) && (stored ? stored.run_state : '') !== shownState;
    setRefusal({ text: changed ? CHANGED_ELSEWHERE : text, place });
    if (!changed) return;
    if (document.activeElement === document.body) focusResult();
    describeOutcome(CHANGED_ELSEWHERE, document.activeElement === document.body ? null : document.activeElement);
    announce(CHANGED_ELSEWHERE);
  }

  async function startExercise() {
    const reply = await exerciseCommand('exercise_draft_start', {
      capability_id: state.selectedCapabilityId || 'cap_publish',
    });
    if (!reply || !reply.ok) return;
    describeOutcome('Exercice commencé.');
    applySession(reply.value);
    focusNoteField();
    announce('Exercice commencé.');
  }

  // The note is the note field's text. Whether the signal was sent by key or by a press, the field
  // is emptied as it leaves and takes the focus, so that what is typed next, while it travels too,
  // is the next note; a refusal puts the note back before it.
  async function sendSignal(kind, { keepScroll = false } = {}) {
    const run = shownRun();
    if (!runInProgress()) return;
    // A second press while the first signal travels sends nothing: the note field keeps the focus.
    if (commandTravels({ run_id: run.run_id })) {
      focusNoteField({ keepScroll });
      return;
    }
    const field = $('signal-note');
    const text = field ? field.value : '';
    if (field) field.value = '';
    // Told as the signal leaves, before the field takes the focus: it is heard with the note.
    describeOutcome(labelledNote(kind, text.trim()));
    focusNoteField({ keepScroll });
    const reply = await exerciseCommand('exercise_signal', { run_id: run.run_id, kind, note: text.trim() });
    if (!reply.ok) {
      keepNote();
      joinNote(run.run_id, text, { before: true });
      showNote();
      describeOutcome(exerciseRefusal ? exerciseRefusal.text : '');
      return;
    }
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

  async function resumeExercise(runId, place = null) {
    const reply = await exerciseCommand('exercise_resume', { run_id: runId || firstExerciseId() }, place);
    if (!reply || !reply.ok) return;
    describeOutcome(RESUMED);
    applySession(reply.value);
    focusNoteField();
    announce(RESUMED);
  }

  // A listed exercise in progress that the workshop does not show is taken into it as listed.
  function openInWorkshop(runId) {
    const run = state.exercises.find((listed) => listed.run_id === runId && listed.run_state === 'in_progress');
    if (!run) return;
    setRefusal(null);
    describeOutcome(OPENED);
    showRun(run);
    focusNoteField();
    announce(OPENED);
  }

  function askRetry(runId, place = null) {
    pendingRetryId = runId || firstExerciseId();
    pendingRetryPlace = place;
    const field = $('retry-situation');
    if (field) field.value = '';
    showDialog('dlg-retry');
  }

  async function retryExercise(runId, situation, place = null) {
    const reply = await exerciseCommand('exercise_retry', {
      run_id: runId || pendingRetryId || firstExerciseId(),
      situation: situation || DEFAULT_RETRY_SITUATION,
    }, place);
    if (!reply || !reply.ok) return;
    describeOutcome('Nouvelle tentative. Nouvelle autorisation, nouveau contrat.');
    applySession(reply.value);
    goSpace('exercises');
    focusNoteField();
    announce('Nouvelle tentative. Nouvelle autorisation, nouveau contrat.');
  }

  // A finding or an interruption: the native reply becomes the run's history entry.
  function finishedRun(reply) {
    const run = normalizeRun(reply);
    if (!run) return null;
    const cap = findCap(run.capability_id);
    run.capability_name = cap ? cap.name : '';
    return run;
  }

  // The words typed while a closing travelled join the note of the run that the workshop shows
  // now, else that of the run closed, which gives them back when it is resumed.
  function endClosing(closedRunId) {
    keepNote();
    const words = workshop.typedWhileClosing;
    workshop.typedWhileClosing = null;
    joinNote(runInProgress() ? state.runId : closedRunId, words);
    showNote();
  }

  // True once the native side has stored the end of the exercise.
  async function closeExercise(cmd, args, withActions) {
    if (!runInProgress() || commandTravels(args)) return false;
    // The run's note stays with it; what is typed until the reply is for the run shown next.
    keepNote();
    workshop.typedWhileClosing = '';
    showNote();
    const reply = await exerciseCommand(cmd, args);
    if (!reply.ok) {
      endClosing(args.run_id);
      // The workshop stays open: the next note is typed where it belongs.
      if (state.space === 'exercises' && runInProgress()) {
        describeOutcome(exerciseRefusal ? exerciseRefusal.text : '');
        focusNoteField();
      }
      return false;
    }
    const run = finishedRun(reply.value);
    if (run) {
      const listed = state.exercises.find((other) => other.run_id === run.run_id);
      run.started_at = listed ? listed.started_at : run.started_at;
      setExercises([run, ...state.exercises.filter((other) => other !== listed)]);
      if (withActions) {
        state.actions = state.actions.concat(run.corrective_actions.map((action) => ({
          id: asId(action.id),
          treatment: 'blockage',
          title: pick(action, ['description', 'title'], 'Correctif'),
          body: pick(action, ['origin', 'body'], 'Né de l’exercice'),
          subject_id: run.capability_id,
        })));
      }
      // The finding is shown on its own mission, whichever mission was chosen while it ran.
      if (findCap(run.capability_id) && !sameId(run.capability_id, state.selectedCapabilityId)) {
        state.selectedCapabilityId = asId(run.capability_id);
        state.selectedNodeId = state.selectedCapabilityId;
      }
    }
    await refreshAfterExercise();
    endClosing(args.run_id);
    goSpace('exercises');
    // A run still in progress, back in the workshop, takes the typing on; else the result is shown.
    if (runInProgress()) focusNoteField();
    else focusResult();
    // Said in the words the result shows, by whatever holds the focus.
    const closed = state.exercises.find((listed) => listed.run_id === args.run_id);
    if (closed) {
      describeOutcome(closed.summary, document.activeElement);
      announce(closed.summary);
    }
    return true;
  }

  // The result takes the focus from the space's heading, which it may scroll out of view.
  function focusResult() {
    const result = document.querySelector('#exercises-root .result-copy');
    if (!result) return;
    result.focus({ preventScroll: true });
    placeCaret(result);
    revealInWorkspace(result);
  }

  async function completeExercise(succeeded, verifierNote) {
    if (!runInProgress()) return;
    await closeExercise('exercise_complete', { run_id: state.runId, succeeded, verifier_note: verifierNote }, true);
  }

  // A reason stored is not offered again at the next interruption; a refused one stays in the
  // dialog, which opens again only when asked.
  async function interruptExercise(reason) {
    if (!runInProgress()) return;
    if (await closeExercise('exercise_interrupt', { run_id: state.runId, reason }, false)) {
      $('form-interrupt').reset();
    }
  }

  async function refreshAfterExercise() {
    try {
      await hydrate();
    } catch {
      // The page keeps the history entry and actions that it added itself.
    }
    renderAll();
  }

  // The exercise each dialog was last opened for.
  const dialogRuns = new Map();

  // A dialog's answer belongs to its exercise: kept from one opening to the next (a text taken up
  // where it ends), it starts anew for another exercise.
  function showDialog(id) {
    const dialog = $(id);
    if (!dialog || dialog.open) return;
    const runId = state.runId || '';
    if (dialogRuns.has(id) && dialogRuns.get(id) !== runId) dialog.querySelector('form').reset();
    dialogRuns.set(id, runId);
    dialog.showModal();
    const field = document.activeElement;
    if (field instanceof HTMLTextAreaElement && dialog.contains(field)) {
      field.setSelectionRange(field.value.length, field.value.length);
    }
  }

  function onExercisesClick(event) {
    const target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    const signal = target.closest('[data-signal]');
    if (signal) {
      // The field is just above the pointer: the workspace stays still under it.
      sendSignal(signal.getAttribute('data-signal'), { keepScroll: true });
      return;
    }
    const resumeRun = target.closest('[data-resume-run]');
    if (resumeRun) {
      const runId = resumeRun.getAttribute('data-resume-run');
      resumeExercise(runId, runId);
      return;
    }
    const openRun = target.closest('[data-open-run]');
    if (openRun) { openInWorkshop(openRun.getAttribute('data-open-run')); return; }
    const retryRun = target.closest('[data-retry-run]');
    if (retryRun) {
      const runId = retryRun.getAttribute('data-retry-run');
      askRetry(runId, runId);
      return;
    }
    const button = target.closest('button');
    if (!button) return;
    const latest = consoleRunOf(exerciseMission());
    switch (button.id) {
      case 'btn-start-ex': startExercise(); break;
      case 'btn-resume-ex': resumeExercise(latest ? latest.run_id : ''); break;
      case 'btn-retry-ex': askRetry(latest ? latest.run_id : ''); break;
      case 'btn-complete': showDialog('dlg-complete'); break;
      case 'btn-interrupt': showDialog('dlg-interrupt'); break;
      default: break;
    }
  }

  // A closed dialog hands the focus back to its opener, often a workshop button where the keys
  // typed next would be signals: with the workshop open the note field takes it before they come.
  function closeDialog(dialog, { keepScroll = false } = {}) {
    dialog.close();
    if (state.space === 'exercises' && runInProgress()) focusNoteField({ keepScroll });
  }

  function bindExercises() {
    const root = $('exercises-root');
    if (root) {
      root.addEventListener('click', onExercisesClick);
      // The list is on the space already: it keeps the focus, so that the arrows walk it.
      root.addEventListener('change', (event) => {
        if (event.target && event.target.id === 'sel-ex-cap') selectCapability(event.target.value);
      });
    }
    document.addEventListener('click', (event) => {
      const closer = event.target instanceof Element ? event.target.closest('[data-close-dlg]') : null;
      if (!closer) return;
      const dialog = $(closer.getAttribute('data-close-dlg'));
      if (dialog && dialog.open) closeDialog(dialog);
    });
    // A submitted dialog is closed by the page too; its action then decides where the focus goes
    // once the reply is in, and the workspace moves only then.
    const onSubmit = (formId, action) => {
      const form = $(formId);
      if (!form) return;
      form.addEventListener('submit', (event) => {
        event.preventDefault();
        closeDialog(form.closest('dialog'), { keepScroll: true });
        action();
      });
    };
    onSubmit('form-complete', () => {
      const chosen = document.querySelector('#form-complete input[name="succeeded"]:checked');
      completeExercise(Boolean(chosen) && chosen.value === 'true', $('verifier-note').value.trim());
    });
    onSubmit('form-interrupt', () => interruptExercise($('interrupt-reason').value.trim()));
    onSubmit('form-retry', () => retryExercise(pendingRetryId, $('retry-situation').value.trim(), pendingRetryPlace));
  }


  // ─── Transmission space ───────────────────────────────────────────────────────────────

  function packRecipient(pack) {
    const r = pack.recipient;
    const isText = typeof r === 'string';
    const record = r && typeof r === 'object' ? r : {};
    return {
      label: pick(pack, ['recipient_label'], '') || (isText ? r : '') || pick(record, ['name'], '') || 'mainteneur',
      kind: pick(pack, ['recipient_kind'], '') || (isText ? 'mainteneur' : pick(record, ['kind'], '')) || 'mainteneur',
    };
  }

  function checkList(items, ticked, headingId) {
    const box = `<span class="box ${ticked ? 'on' : 'off'}" aria-hidden="true"></span>`;
    const list = Array.isArray(items) ? items : [];
    return chunkedList('check-list', list.map((item) => ({ text: item, markup: `${box}${h(item)}` })), headingId);
  }

  // The notice describes the button: a screen reader that hears no live region hears the result
  // on the focus, which the redraw keeps on the button.
  function exportControlMarkup(pack) {
    if (pack.export_available === false) {
      return '<button class="btn btn-primary" type="button" disabled>Exporter le pack</button> <span class="soon">bientôt</span>';
    }
    const described = state.exportNotice ? ' aria-describedby="export-notice"' : '';
    return `<button id="btn-export-pack" class="btn btn-primary" type="button"${described}>Exporter le pack Markdown</button>`;
  }

  function renderTransmission() {
    const root = $('transmission-root');
    if (!root) return;
    const pack = state.pack || {};
    const recipient = packRecipient(pack);
    const secrets = Array.isArray(pack.secrets_out_of_band)
      ? pack.secrets_out_of_band.map((s) => `<p>${h(s)}</p>`).join('')
      : '<p>Les secrets restent hors du dossier documentaire. Leur transfert est une procédure séparée.</p>';
    const recall = pack.recall_warning
      || 'Impossible de rappeler à distance une copie déjà donnée. La confidentialité s’organise avant l’export.';
    const readable = pack.readable_without_tessel === true ? 'Le destinataire pourra lire l’essentiel sans Tessel.' : '';
    const notice = state.exportNotice ? exportNoticeHtml() : '';
    // The paper comes in two parts, its head and its lists, with the export between them: a pack
    // of thousands of lines then keeps the action, the secrets and the warning on the first
    // screen in one column as in two (styles.css), and the reading order is the visual one.
    fillKeepingFocus(root, '<div class="pack-layout">'
      + '<div class="panel pack-paper pack-head"><p class="pack-stamp">Remise locale · non rappelable</p>'
      + '<h2>Revue avant remise</h2>'
      + `<p>Destinataire <strong>${h(recipient.label)}</strong> — ${h(recipient.kind)}</p></div>`
      + '<div class="pack-side"><section class="panel"><div class="panel-head"><h3>Secrets hors bande</h3></div>'
      + `${secrets}</section><p class="warning-plain">${h(recall)}</p><p class="muted">${h(readable)}</p>`
      + `${exportControlMarkup(pack)}${notice}</div>`
      + '<div class="panel pack-paper pack-lists">'
      + `<h3 id="h-pack-included" class="pack-h">Inclus</h3>${checkList(pack.included, true, 'h-pack-included')}`
      + `<h3 id="h-pack-excluded" class="pack-h">Exclus</h3>${checkList(pack.excluded, false, 'h-pack-excluded')}</div></div>`);
  }

  // The file stays as it was written: once the preview shows another pack, the notice says that
  // the file is the older one.
  function exportNoticeHtml() {
    const { exported } = state;
    if (!exported || JSON.stringify(state.pack) === exported.pack) {
      const noticeClass = state.exportRefused ? 'export-path is-refused' : 'export-path';
      return `<p id="export-notice" class="${noticeClass}">${h(state.exportNotice)}</p>`;
    }
    const file = exported.path ? `Pack écrit : ${exported.path}` : 'Pack exporté';
    return `<p id="export-notice" class="export-path is-outdated">${h(file)} — ce fichier est plus ancien que l’aperçu : le dossier a changé depuis l’export.</p>`;
  }

  // The dossier's pack as it stands; when it cannot be read, the preview shown stays. True when read.
  async function readPack() {
    try {
      state.pack = await invoke('transmission_preview');
      return true;
    } catch {
      return false;
    }
  }

  // The space shows the dossier's pack as it stands: read again after every exercise command, so
  // that the notice tells a file older than what the preview now shows.
  async function refreshPack() {
    if (await readPack()) redrawSpace('transmission');
  }

  async function exportPack() {
    try {
      const reply = await invoke('transmission_export');
      const path = reply && reply.path;
      // The preview read again is the pack just written, even when another window changed the
      // dossier since this one last read it.
      await readPack();
      state.exported = { path: path || '', pack: JSON.stringify(state.pack) };
      state.exportNotice = path ? `Pack écrit : ${path} — lisible sans Tessel, secrets exclus.` : 'Pack exporté.';
      state.exportRefused = false;
      renderTransmission();
      announce(state.exportNotice);
    } catch (err) {
      const reason = err && err.reason !== undefined ? err.reason : errorText(err);
      state.exportNotice = `Export impossible : ${reason}`;
      state.exportRefused = true;
      state.exported = null;
      renderTransmission();
    }
  }


  // ─── Velisse dock ─────────────────────────────────────────────────────────────────────

  const DOCK_ACTS = [
    { act: 'explain', label: 'Expliquer une fragilité' },
    { act: 'compare', label: 'Comparer deux états' },
    { act: 'interview', label: 'Préparer un entretien' },
    { act: 'propose', label: 'Proposer un exercice' },
  ];

  function toggleDock() {
    state.velisseOpen = !state.velisseOpen;
    renderChrome();
  }

  function claimKindMeta(kind) {
    const word = asEnum(kind);
    if (word === 'established_in_dossier' || word === 'established') return { cls: 'established', label: 'Établi dans le dossier' };
    if (word === 'assumed') return { cls: 'assumed', label: 'Supposé' };
    return { cls: 'verify', label: 'À vérifier' };
  }

  // The selected mission's latest sheet when `id` names it: the notes cite it as a source.
  function citedSheet(id) {
    return state.sheet && sameId(state.sheet.id, id) ? state.sheet : null;
  }

  // The exercise that `id` names: the notes cite a run in progress.
  function citedRun(id) {
    return state.exercises.find((run) => sameId(run.run_id, id)) || null;
  }

  function sourceName(sourceId) {
    const sheet = citedSheet(sourceId);
    if (sheet) return `Fiche de mission « ${sheet.title} » v${sheet.version}`;
    const run = citedRun(sourceId);
    if (run) return `Exercice de reprise « ${runDisplayName(run)} »`;
    const found = findEntity(sourceId) || findCap(sourceId);
    return (found && (found.name || found.display_name || found.label)) || sourceId;
  }

  function sourceMarkup(sourceId) {
    if (!sourceId) return '<span class="source-id">sans source — non établi</span>';
    const name = sourceName(sourceId);
    return `<button class="source-id source-btn" type="button" data-source-id="${h(sourceId)}">${h(name)}</button>`;
  }

  function renderVelisse() {
    const acts = $('velisse-acts');
    if (acts) {
      fillKeepingFocus(acts, DOCK_ACTS.map(({ act, label }) => `<button class="act-btn" type="button" data-velisse-act="${act}" `
        + `aria-pressed="${state.velisseAct === act ? 'true' : 'false'}">${h(label)}</button>`).join(''));
    }
    const root = $('velisse-root');
    if (!root) return;
    const claims = (state.velisse && state.velisse.claims) || [];
    // A list of items, each its kind, its text and its source, read in that order (the role is
    // said, as WebKit takes a list without markers for no list). Each note is a document of its own
    // for the screen reader, which lists a document's items once and keeps the list while it lives.
    fillKeepingFocus(root, claims.length
      ? `<div role="document"><ul class="claim-list" role="list">${claims.map((claim, i) => {
        const meta = claimKindMeta(claim.kind);
        return `<li class="claim ${meta.cls}"><p id="claim-kind-${i}" class="kind">${h(meta.label)}</p>`
          + `<p id="claim-text-${i}">${h(claim.text)}</p>${sourceMarkup(asId(claim.source_id))}</li>`;
      }).join('')}</ul></div>`
      : '<p class="empty">Sélectionnez une mission ou un nœud pour une lecture sourcée.</p>');
    // Tab reaches only the sources: each is described by its claim, so that the claim is heard there.
    root.querySelectorAll('.claim').forEach((item, i) => {
      const source = item.querySelector('.source-btn');
      if (source) source.setAttribute('aria-describedby', `claim-kind-${i} claim-text-${i}`);
    });
  }

  // A new note is told where the focus stays, briefly: how long it is, and its first claim with
  // its kind; the dock's list holds them all.
  function announceNote() {
    const claims = (state.velisse && state.velisse.claims) || [];
    if (!claims.length) return;
    const [first] = claims;
    const length = claims.length > 1 ? `${claims.length} phrases` : '1 phrase';
    announce(`Note de Velisse, ${length}. ${claimKindMeta(first.kind).label} : ${first.text}`);
  }

  // The pressed act moves only once its note is loaded; a failed load leaves the dock, and
  // the act that later notes use, as they were.
  async function chooseVelisseAct(act) {
    const previous = state.velisseAct;
    state.velisseAct = act;
    try {
      await loadVelisse();
    } catch (_err) {
      if (state.velisseAct === act) state.velisseAct = previous;
      return;
    }
    renderVelisse();
    announceNote();
  }

  function openSource(id) {
    if (citedSheet(id)) {
      showSheetCard();
      return;
    }
    const run = citedRun(id);
    if (run) {
      goSpace('exercises');
      if (runInProgress() && sameId(state.runId, run.run_id)) focusNoteField();
      return;
    }
    if (findCap(id)) {
      selectCapability(id, { space: 'deps' });
      return;
    }
    goSpace('assets');
    selectNode(id);
  }

  // The transmission space’s one button is bound here with the dock’s.
  function bindTransmissionVelisse() {
    const transmission = $('transmission-root');
    if (transmission) {
      transmission.addEventListener('click', (event) => {
        if (nearest(event.target, transmission, '#btn-export-pack')) exportPack();
      });
    }
    const acts = $('velisse-acts');
    if (acts) {
      acts.addEventListener('click', (event) => {
        const button = nearest(event.target, acts, '[data-velisse-act]');
        if (button) chooseVelisseAct(button.dataset.velisseAct);
      });
    }
    const claims = $('velisse-root');
    if (claims) {
      claims.addEventListener('click', (event) => {
        const button = nearest(event.target, claims, '[data-source-id]');
        if (button) openSource(button.dataset.sourceId);
      });
    }
  }


  // ─── Keys ─────────────────────────────────────────────────────────────────────────────

  const DIALOG_IDS = ['dlg-complete', 'dlg-interrupt', 'dlg-retry'];

  const SIGNAL_KEYS = { i: 'cannot_find_info', p: 'procedure_mismatch', a: 'must_ask_creator' };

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

  // The workshop's own buttons, where the operator brings the focus with Tab or a press to act by key.
  const WORKSHOP_BUTTONS = '.exercise-console [data-signal], #btn-complete, #btn-interrupt';

  const CONTROLS = 'button, a[href], input, select, textarea, label, summary';

  // Keys that a text field takes as typing besides the characters.
  const EDITING_KEYS = new Set(['Backspace', 'Delete', 'Dead']);

  // How the focus came where it is, renewed at every focus and every pointer press: by the
  // keyboard, or by a press with the pointer on `pressed`. A focus that the page gives comes the way
  // of the input that led to it. Focus rings follow it (styles.css), so that a ring shows exactly
  // where Space and Enter press.
  const focusWay = { lastInput: 'keyboard', by: 'keyboard', pressed: null };

  function noteFocusWay(by, pressed = focusWay.pressed) {
    focusWay.by = by;
    focusWay.pressed = by === 'pointer' ? pressed : null;
    // Written only when it changes: each write restyles the whole document.
    const root = document.documentElement;
    if (root.dataset.input !== by) root.dataset.input = by;
  }

  function bindFocusWay() {
    document.addEventListener('keydown', () => { focusWay.lastInput = 'keyboard'; }, true);
    document.addEventListener('pointerdown', (event) => {
      focusWay.lastInput = 'pointer';
      noteFocusWay('pointer', event.target instanceof Element ? event.target : null);
    }, true);
    document.addEventListener('focusin', () => noteFocusWay(focusWay.lastInput), true);
  }

  // Space and Enter press a control that the keyboard reached, as on any web page; after a press
  // with the pointer, a space is typing.
  function pressesFocusedControl() {
    const focused = document.activeElement;
    return focusWay.by === 'keyboard' && Boolean(focused) && Boolean(focused.closest(CONTROLS));
  }

  function isTyping(event) {
    const { key } = event;
    if (event.ctrlKey || event.metaKey) return key === 'v' || key === 'V';
    if (event.shiftKey && key === 'Insert') return true;
    if (event.altKey && !event.getModifierState('AltGraph')) return false;
    if (key === ' ') return !pressesFocusedControl();
    return key.length === 1 || EDITING_KEYS.has(key);
  }

  // While an exercise runs on its space, a key that can only be typing is the next note's: the
  // note field takes the focus as the key goes down and the engine types the key there as the
  // field takes it (a dead key's accent, an AltGr character, a paste, Backspace). Anywhere off the
  // text fields: a heading, the document, the dock, a control pressed with the pointer, a dialog
  // just closed. The Page keys and the arrows still scroll.
  function typedIntoNote(event) {
    if (state.space !== 'exercises' || !runInProgress() || !isTyping(event)) return;
    const field = $('signal-note');
    if (!field) return;
    field.focus({ preventScroll: true });
    revealWorkshop(field);
  }

  function scrollerOf(element) {
    for (let el = element; el; el = el.parentElement) {
      if (el.scrollHeight > el.clientHeight && /auto|scroll/.test(getComputedStyle(el).overflowY)) return el;
    }
    return document.scrollingElement;
  }

  // After a press outside the controls (the heading, the contract, the journal, the dock's text)
  // during a run on its space, the note field takes the focus at once: an input method composes a
  // dead key's accent only in a field that has the focus before the key goes down. Text selected
  // to be copied keeps the selection; a scroll region keeps the focus for its keys.
  function onPressOutsideControls(event) {
    const target = event.target instanceof Element ? event.target : null;
    if (state.space !== 'exercises' || !runInProgress() || !target || event.button !== 0) return;
    if (target.closest(`${CONTROLS}, [tabindex="0"], dialog`) || !document.getSelection().isCollapsed) return;
    const field = $('signal-note');
    if (field) field.focus({ preventScroll: true });
  }

  // In a one-line text field that a press gave the focus to, the Page keys scroll what was pressed.
  function scrolledAfterPress(event) {
    const sign = { PageUp: -1, PageDown: 1 }[event.key];
    if (!sign || focusWay.by !== 'pointer' || !focusWay.pressed || !(event.target instanceof HTMLInputElement)) return;
    event.preventDefault();
    const scroller = scrollerOf(focusWay.pressed);
    scroller.scrollBy({ top: sign * scroller.clientHeight * 0.875 });
  }

  // The space keys and the dock's act off the text fields, during an exercise as at any other time.
  function navigatedByKey(event) {
    const key = event.key;
    if (!workspaceShown() || key.length !== 1) return false;
    const position = '123456'.indexOf(key);
    const current = SPACES.findIndex((s) => s.id === state.space);
    if (position >= 0) {
      event.preventDefault();
      goSpace(SPACES[position].id);
    } else if (key === '[') {
      goSpace(SPACES[(current - 1 + SPACES.length) % SPACES.length].id);
    } else if (key === ']') {
      goSpace(SPACES[(current + 1) % SPACES.length].id);
    } else if ((key === 'c' || key === 'C') && !event.ctrlKey && !event.metaKey) {
      toggleDock();
    } else {
      return false;
    }
    return true;
  }

  // A signal is sent by key only from a workshop button: a signal cannot be taken back.
  function signalledByKey(event) {
    const signal = SIGNAL_KEYS[event.key.toLowerCase()];
    if (!signal || state.space !== 'exercises' || !runInProgress()
        || event.ctrlKey || event.metaKey || event.altKey) return false;
    const focused = document.activeElement;
    if (!focused || !focused.matches(WORKSHOP_BUTTONS)) return false;
    event.preventDefault();
    sendSignal(signal);
    return true;
  }

  function closeByEscape() {
    const dialog = openDialog();
    if (dialog) {
      closeDialog(dialog);
    } else if (state.velisseOpen) {
      state.velisseOpen = false;
      renderChrome();
    }
  }

  // A text field takes every key as a text field does, however it got the focus; Escape acts
  // from it too (after a dialog the note field has the focus, and the next Escape closes the
  // dock), and the Page keys scroll what was pressed. Behind an open dialog nothing else acts.
  function onKeyDown(event) {
    if (event.key === 'Escape') {
      if (openDialog()) event.preventDefault();
      closeByEscape();
      return;
    }
    if (openDialog()) return;
    if (isTypingTarget(event.target)) {
      scrolledAfterPress(event);
      return;
    }
    if (navigatedByKey(event) || signalledByKey(event)) return;
    typedIntoNote(event);
  }


  // ─── Built-in demo data and offline answers ───────────────────────────────────────────

  // The demo world answers every command when the native side is missing (review in a
  // browser) or fails on a reading command. Built at the first fall-back, changed by offline
  // exercises, gone with the page.
  let FIX = null;

  const ASK_DEFAULTS = ['un accès absent', 'une règle de décision non documentée'];

  const OPERATOR_LABELS = { and: 'Toutes les conditions', or: 'Un des relais' };

  const ASSISTANCE_POLICY = {
    creator_help_allowed: false,
    ai_critique_docs_allowed: true,
    ai_may_judge_success: false,
  };

  function clone(obj) {
    return obj === undefined ? undefined : JSON.parse(JSON.stringify(obj));
  }

  function fixtureCapability(id, name, expectedResult, proofStatus, takeover, summary) {
    return { id, name, expected_result: expectedResult, proof_status: proofStatus, takeover, summary };
  }

  function graphNode(id, kind, label, proofStatus, depth, required = true) {
    return { id, kind, label, proof_status: proofStatus, depth, required };
  }

  function operatorNode(id, op, depth) {
    return { id, kind: 'operator', op, label: OPERATOR_LABELS[op], depth, required: true };
  }

  function graphEdges(from, targets, op) {
    return targets.map((to) => ({ from, to, op }));
  }

  function fixtureGraphs() {
    const oriel = (depth) => graphNode('role_oriel', 'role', 'Oriel', 'observed', depth);
    const ysane = (depth) => graphNode('role_ysane', 'role', 'Ysane', 'declared', depth);
    const github = (depth) => graphNode('dep_github', 'technical_dependency', 'Compte GitHub personnel', 'observed', depth);
    const release = (depth) => graphNode('doc_release', 'document', 'RELEASE.md', 'observed', depth);
    const sources = (depth) => graphNode('da_src', 'digital_asset', 'Sources 0.4.2', 'observed', depth);
    const machine = (depth, required) =>
      graphNode('dep_machine', 'technical_dependency', 'Poste de construction', 'declared', depth, required);
    const sharedAccount = [
      ...graphEdges('or_roles', ['role_oriel', 'role_ysane'], 'or'),
      ...graphEdges('role_oriel', ['dep_github'], 'depends'),
      ...graphEdges('role_ysane', ['dep_github'], 'depends'),
    ];
    return {
      cap_publish: {
        nodes: [
          graphNode('cap_publish', 'capability', 'Publier une version', 'declared', 0),
          operatorNode('and_main', 'and', 1),
          release(2),
          graphNode('kh_release', 'know_how', 'Méthode de publication', 'declared', 2),
          sources(2),
          operatorNode('or_roles', 'or', 2),
          machine(2, false),
          oriel(3),
          ysane(3),
          github(4),
        ],
        edges: [
          ...graphEdges('cap_publish', ['and_main'], 'and'),
          ...graphEdges('and_main', ['doc_release', 'kh_release', 'da_src', 'or_roles', 'dep_machine'], 'and'),
          ...sharedAccount,
        ],
      },
      cap_docs: {
        nodes: [
          graphNode('cap_docs', 'capability', 'Restaurer la documentation', 'tested', 0),
          operatorNode('and_docs', 'and', 1),
          graphNode('doc_readme', 'document', 'README.md', 'observed', 2),
          release(2),
          graphNode('kh_restore', 'know_how', 'Restauration de la doc', 'tested', 2),
        ],
        edges: [
          ...graphEdges('cap_docs', ['and_docs'], 'and'),
          ...graphEdges('and_docs', ['doc_readme', 'doc_release', 'kh_restore'], 'and'),
        ],
      },
      cap_maintain: {
        nodes: [
          graphNode('cap_maintain', 'capability', 'Faire reprendre la maintenance', 'observed', 0),
          operatorNode('and_m', 'and', 1),
          operatorNode('or_roles', 'or', 2),
          oriel(3),
          ysane(3),
          github(4),
          release(2),
        ],
        edges: [
          ...graphEdges('cap_maintain', ['and_m'], 'and'),
          ...graphEdges('and_m', ['or_roles', 'doc_release'], 'and'),
          ...sharedAccount,
        ],
      },
      cap_build: {
        nodes: [
          graphNode('cap_build', 'capability', 'Construire le binaire', 'observed', 0),
          operatorNode('and_b', 'and', 1),
          sources(2),
          machine(2, true),
        ],
        edges: [
          ...graphEdges('cap_build', ['and_b'], 'and'),
          ...graphEdges('and_b', ['da_src', 'dep_machine'], 'and'),
        ],
      },
      cap_check: {
        nodes: [graphNode('cap_check', 'capability', 'Exécuter corvel check', 'tested', 0), sources(1)],
        edges: graphEdges('cap_check', ['da_src'], 'and'),
      },
      cap_relay: {
        nodes: [
          graphNode('cap_relay', 'capability', 'Accueillir un relais', 'declared', 0),
          operatorNode('and_r', 'and', 1),
          ysane(2),
          graphNode('dep_org_github', 'technical_dependency', 'Compte d’organisation', 'declared', 2),
          github(3),
        ],
        edges: [
          ...graphEdges('cap_relay', ['and_r'], 'and'),
          ...graphEdges('and_r', ['role_ysane', 'dep_org_github'], 'and'),
          ...graphEdges('role_ysane', ['dep_github'], 'depends'),
        ],
      },
    };
  }

  function fixtureEntities() {
    const entity = (id, kind, name, proofStatus, fields) => ({ id, kind, name, proof_status: proofStatus, ...fields });
    return [
      entity('role_oriel', 'role', 'Oriel', 'observed', {
        display_name: 'Oriel',
        responsibility: 'Publier les versions, arbitrer le tag, détenir les accès historiques.',
        identified_relay: 'role_ysane',
        identified_relay_name: 'Ysane',
        required_access: ['dep_github'],
      }),
      entity('role_ysane', 'role', 'Ysane', 'declared', {
        display_name: 'Ysane',
        responsibility: 'Relais de maintenance et de publication, sans pouvoir de tag autonome aujourd’hui.',
        identified_relay: null,
        required_access: ['dep_github'],
      }),
      entity('kh_release', 'know_how', 'Méthode de publication', 'declared', {
        summary: 'Vérifier corvel --version, lancer corvel check, taguer, joindre la checklist.',
      }),
      entity('kh_restore', 'know_how', 'Restauration de la documentation', 'tested', {
        summary: 'Lire testdata/corvel/README.md puis RELEASE.md, sans exécuter le Markdown.',
      }),
      entity('doc_readme', 'document', 'README.md', 'observed', {
        locator: 'testdata/corvel/README.md',
        summary: 'Décrit la mission de reprise et le piège volontaire du compte GitHub personnel.',
      }),
      entity('doc_release', 'document', 'RELEASE.md', 'observed', {
        locator: 'testdata/corvel/RELEASE.md',
        summary: 'Procédure 0.4.2. Omet le jeton du compte GitHub personnel.',
      }),
      entity('da_src', 'digital_asset', 'Sources corvel-cli 0.4.2', 'observed', {
        locator: 'testdata/corvel/',
        summary: 'Jeu de démo, zéro dossier client.',
      }),
      entity('dep_github', 'technical_dependency', 'Compte GitHub personnel', 'observed', {
        summary: 'Jeton de publication unique, détenu par Oriel, aussi utilisé par Ysane.',
      }),
      entity('dep_machine', 'technical_dependency', 'Poste de construction', 'declared', {
        summary: 'Le poste de l’atelier construit corvel-cli avec la chaîne Rust locale (cargo).',
      }),
      entity('dep_org_github', 'technical_dependency', 'Compte GitHub d’organisation (projeté)', 'declared', {
        summary: 'Accès partagé, hors bande, pas encore en place.',
      }),
    ];
  }

  function fixtureActions() {
    const action = (id, treatment, title, body, subjectId) => ({ id, treatment, title, body, subject_id: subjectId });
    return [
      action('act_github_org', 'blockage', 'Séparer le compte GitHub personnel',
        'Ouvrir un compte d’organisation. Oriel et Ysane n’y partagent plus un jeton personnel. Hors bande pour le secret.',
        'dep_github'),
      action('act_tag_rule', 'blockage', 'Documenter la règle d’arbitrage du tag',
        'Qui a le droit de taguer, et selon quel critère. Aujourd’hui la règle n’est pas dans RELEASE.md.', 'kh_release'),
      action('act_unknown_token', 'unknown', 'Qui détient le jeton si Oriel est absent ?',
        'Feuille inconnue : le relais identifié dépend du même secret. L’inconnu doit rester visible.', 'dep_github'),
      action('act_renew_docs', 'renewal', 'Renouveler l’exercice « Restaurer la documentation »',
        'Après toute modification de RELEASE.md. Une preuve testée de l’ancienne version ne qualifie pas la suivante.',
        'cap_docs'),
      action('act_sheet', 'secondary', 'Clarifier les exceptions dans la fiche de mission',
        'Noter que le Markdown n’est jamais exécuté, et que l’étape 3 de RELEASE.md est incomplète.', 'kh_release'),
    ];
  }

  function fixturePack() {
    return {
      recipient: { name: 'Ysane', kind: 'mainteneur' },
      recipient_kind: 'mainteneur',
      recipient_label: 'Ysane — développeuse de maintenance',
      included: [
        'Fiches de mission versionnées (publication, restauration, check)',
        'README.md et RELEASE.md',
        'Graphe de la capacité « Publier une version »',
        'Rapports d’exercices (restauration, check, maintenance interrompue)',
        'Liste des inconnus et fausses alternatives',
      ],
      excluded: ['Jetons et comptes GitHub', 'Passphrase du dossier', 'Artefacts chiffrés', 'Clé de recovery'],
      secrets_out_of_band: ['Transfert éventuel d’un secret : procédure séparée, hors pack documentaire.'],
      recall_warning:
        'Impossible de rappeler à distance une copie déjà donnée. La confidentialité s’organise avant l’export.',
      readable_without_tessel: true,
      export_available: true,
    };
  }

  function publishingContract() {
    const criterion = (id, description, expectedEvidence) => ({ id, description, expected_evidence: expectedEvidence });
    return {
      id: 'ctr_publish',
      capability_id: 'cap_publish',
      kind: 'human_takeover',
      objective:
        'Une autre personne publie corvel-cli 0.4.2 à partir des seuls documents préparés, sans aide cachée du créateur.',
      environment: {
        description: 'Poste relais, sources testdata/corvel, pas de coffre personnel de Oriel.',
        locality: 'local',
      },
      allowed_documents: ['doc_readme', 'doc_release'],
      success_criteria: [
        criterion('sc_version', 'corvel --version affiche 0.4.2', 'sortie version = 0.4.2'),
        criterion('sc_check', 'corvel check termine sans erreur', 'journal corvel check, code 0'),
        criterion('sc_tag', 'tag git v0.4.2 posé selon la procédure', 'réf. tag v0.4.2'),
      ],
      allowed_assistance: { ...ASSISTANCE_POLICY },
    };
  }

  function contractFor(capabilityId) {
    if (capabilityId === 'cap_publish') return clone(FIX.contract);
    const cap = FIX.capabilities.find((c) => c.id === capabilityId);
    return {
      id: 'ctr_' + capabilityId,
      capability_id: capabilityId,
      kind: 'human_takeover',
      objective: cap ? cap.expected_result : 'Reprendre la mission avec les seuls moyens préparés.',
      environment: {
        description: 'Poste relais, dossier Atelier Corvel, sans coffre personnel du créateur.',
        locality: 'local',
      },
      allowed_documents: ['doc_readme', 'doc_release'],
      success_criteria: [{
        id: 'sc_result',
        description: cap ? cap.expected_result : 'Résultat attendu constaté',
        expected_evidence: 'constat du vérificateur humain',
      }],
      allowed_assistance: { ...ASSISTANCE_POLICY },
    };
  }

  function recordedExercise(runId, capabilityId, capabilityName, runState, succeeded, further) {
    return {
      run_id: runId,
      capability_id: capabilityId,
      capability_name: capabilityName,
      run_state: runState,
      succeeded_mission: succeeded,
      creator_interventions: [],
      participant_signals: [],
      ...further,
    };
  }

  function buildFixture() {
    return {
      organization: { id: 'org_atelier_corvel', name: 'Atelier Corvel' },
      capabilities: [
        fixtureCapability('cap_publish', 'Publier une version de corvel-cli',
          'La version 0.4.2 est taguée, le binaire est construit, corvel check est vert.', 'declared', 'unproven',
          'Reprise non encore démontrée.'),
        fixtureCapability('cap_docs', 'Restaurer la documentation',
          'README.md et RELEASE.md sont retrouvés et lus dans le périmètre.', 'tested', 'succeeded',
          'Exercice réussi, résultat à jour.'),
        fixtureCapability('cap_maintain', 'Faire reprendre la maintenance',
          'Un relais mène une opération de maintenance définie (corvel check + checklist).', 'observed', 'blocked',
          'Blocage sur un accès (compte GitHub personnel).'),
        fixtureCapability('cap_build', 'Construire le binaire corvel-cli',
          'Un artefact corvel pour 0.4.2 existe dans le périmètre.', 'observed', 'untested',
          'Observé dans le dépôt, reconstruction isolée non éprouvée.'),
        fixtureCapability('cap_check', 'Exécuter corvel check', 'corvel check termine sans erreur sur 0.4.2.',
          'observed', 'untested', 'Observé dans RELEASE.md, non éprouvé.'),
        fixtureCapability('cap_relay', 'Accueillir un relais de publication',
          'Ysane publie sans le compte GitHub personnel de Oriel.', 'declared', 'untested', 'Déclaré, jamais éprouvé.'),
      ],
      entities: fixtureEntities(),
      graphs: fixtureGraphs(),
      actions: fixtureActions(),
      pack: fixturePack(),
      contract: publishingContract(),
      exercises: [
        recordedExercise('run_docs_ok', 'cap_docs', 'Restaurer la documentation', 'completed', true, {}),
        recordedExercise('run_check_ok', 'cap_check', 'Exécuter corvel check', 'completed', true, {}),
        recordedExercise('run_maintain_interrupt', 'cap_maintain', 'Faire reprendre la maintenance', 'interrupted',
          false, {
            reason: 'Le relais n’a pas d’accès distinct du compte GitHub personnel.',
            creator_interventions: [{ reason: 'un accès absent', by_role_id: 'role_oriel' }],
            participant_signals: [{ kind: 'must_ask_creator', note: 'un accès absent' }],
          }),
      ],
      run: null,
      events: [],
      sheets: {},
      askCount: 0,
    };
  }

  function falseAlt() {
    return {
      or_node_path: 'or_roles',
      shared_leaf: 'dep_github',
      message: 'Deux personnes dépendent du même compte GitHub personnel. L’alternative n’en est pas une.',
    };
  }

  const EVAL_PATHS = {
    P1: [['dep_github', 'Compte GitHub personnel', 'coupe commune des deux relais ; la mission tient encore par Oriel']],
    P2: [
      ['role_oriel', 'Oriel', 'rôle rendu indisponible'],
      ['dep_github', 'Compte GitHub personnel', 'accès unique, partagé, hors document'],
    ],
    P3: [['dep_machine', 'Poste de construction', 'machine perdue ; la publication se dégrade']],
    P4: [['dep_github', 'Compte GitHub personnel', 'prestataire / forge indisponible']],
    P5: [['doc_release', 'RELEASE.md', 'procédure absente ; la mission n’est plus reproductible']],
    P6: [['dep_org_github', 'Compte GitHub d’organisation', 'accès séparé, plus de coupe commune']],
    P7: [['dep_machine', 'Poste de construction', 'machine perdue']],
    P8: [['doc_release', 'RELEASE.md', 'document rendu indisponible']],
  };

  // Outcome and path by scenario, for each family of capabilities of the world.
  const EVAL_TABLE = {
    current: { docs: ['maintained'], build: ['maintained'], publish: ['degraded', 'P1'], shared: ['degraded', 'P1'], other: ['maintained'] },
    missing_role: { docs: ['maintained'], build: ['degraded'], publish: ['blocked', 'P2'], shared: ['blocked', 'P2'], other: ['blocked', 'P2'] },
    lost_machine: { docs: ['maintained'], build: ['blocked', 'P7'], publish: ['degraded', 'P3'], shared: ['blocked', 'P3'], other: ['blocked', 'P3'] },
    vendor_down: { docs: ['maintained'], build: ['degraded'], publish: ['blocked', 'P4'], shared: ['blocked', 'P4'], other: ['blocked', 'P4'] },
    missing_document: { docs: ['blocked', 'P8'], build: ['degraded'], publish: ['degraded', 'P5'], shared: ['degraded', 'P5'], other: ['degraded', 'P5'] },
    projected: { docs: ['maintained'], build: ['degraded'], publish: ['maintained', 'P6'], shared: ['maintained', 'P6'], other: ['maintained', 'P6'] },
  };
  EVAL_TABLE.projected_after_correction = EVAL_TABLE.projected;
  const EVAL_UNKNOWN_SCENARIO = { docs: ['maintained'], build: ['degraded'], publish: ['indeterminate'], shared: ['indeterminate'], other: ['indeterminate'] };

  function evalFamily(id) {
    if (id === 'cap_docs' || id === 'cap_check') return 'docs';
    if (id === 'cap_build') return 'build';
    if (id === 'cap_publish') return 'publish';
    if (id === 'cap_maintain' || id === 'cap_relay') return 'shared';
    return 'other';
  }

  function fixtureEval(id, scenario) {
    const capabilityId = asId(id) || 'cap_publish';
    const scenarioName = asEnum(scenario) || 'current';
    const row = Object.prototype.hasOwnProperty.call(EVAL_TABLE, scenarioName)
      ? EVAL_TABLE[scenarioName] : EVAL_UNKNOWN_SCENARIO;
    const [outcome, pathName] = row[evalFamily(capabilityId)];
    const projected = scenarioName === 'projected' || scenarioName === 'projected_after_correction';
    const sharesAccount = ['cap_publish', 'cap_maintain', 'cap_relay'].includes(capabilityId);
    return {
      capability_id: capabilityId,
      scenario: scenarioName,
      outcome,
      explaining_path: (EVAL_PATHS[pathName] || []).map(([entityId, label, reason]) => ({ entity_id: entityId, label, reason })),
      false_alternatives: sharesAccount && !projected ? [falseAlt()] : [],
      unknown_leaves: capabilityId === 'cap_relay' && !projected ? ['dep_org_github'] : [],
      exploration_limit_hit: false,
    };
  }

  const VELISSE_NOTES = {
    cap_publish: [
      ['established', 'RELEASE.md décrit quatre étapes pour publier 0.4.2 et n’indique pas le jeton de tag.', 'doc_release'],
      ['established', 'Oriel et Ysane dépendent du même compte GitHub personnel — fausse alternative.', 'dep_github'],
      ['assumed', 'Ysane pourrait construire le binaire si le poste de Oriel reste disponible.', 'dep_machine'],
      ['verify', 'Un compte d’organisation GitHub lèverait-il la coupe commune sans autre secret personnel ?', 'dep_org_github'],
    ],
    cap_maintain: [
      ['established', 'L’exercice de reprise de la maintenance a été interrompu ; ce n’est pas un succès.', 'run_maintain_interrupt'],
      ['established', 'Le relais identifié utilise le compte GitHub personnel du créateur.', 'dep_github'],
      ['verify', 'La checklist de maintenance est-elle praticable sans ce compte ?', 'doc_release'],
    ],
    dep_github: [
      ['established', 'README.md nomme le piège : Oriel et Ysane partagent le compte GitHub personnel.', 'doc_readme'],
      ['established', 'RELEASE.md omet cette dépendance.', 'doc_release'],
      ['assumed', 'Le jeton n’est pas dans le dossier documentaire — et ne doit pas y entrer.', 'dep_github'],
    ],
    cap_docs: [
      ['established', 'Un exercice de reprise a réussi ; le résultat est encore actuel pour 0.4.2.', 'run_docs_ok'],
      ['established', 'Les documents sont des données : le README n’a pas été exécuté.', 'doc_readme'],
    ],
  };

  const VELISSE_ACTS = {
    compare: [
      ['established', 'État actuel : la publication tient encore, avec une fausse alternative sur le compte GitHub personnel.', 'dep_github'],
      ['established', 'Scénario « rôle manquant » : mission bloquée.', 'role_oriel'],
      ['assumed', 'Lecture projetée après correction : mission maintenue si le compte d’organisation existe vraiment. C’est un modèle, pas une prédiction.', 'dep_org_github'],
    ],
    interview: [
      ['verify', 'Qui détient réellement le compte GitHub personnel si le créateur est absent une semaine ?', 'dep_github'],
      ['verify', 'Qui a le droit de taguer, et selon quel critère ?', 'kh_release'],
      ['verify', 'Que se passe-t-il si Ysane est seule et que RELEASE.md omet le jeton ?', 'doc_release'],
    ],
  };

  // The claims of a subject, as [kind, text, source] triples.
  function velisseFixture(subjectId, act) {
    const subject = asId(subjectId) || asId(state.selectedCapabilityId) || 'cap_publish';
    if (act === 'compare' || act === 'interview') return VELISSE_ACTS[act];
    if (act === 'propose') {
      const source = asId(subjectId) || 'cap_publish';
      return [
        ['assumed', 'Exercice proposé : reprise humaine de la mission sélectionnée, avec les seuls documents préparés.', source],
        ['established', 'L’IA peut critiquer les documents. Elle ne juge pas le succès.', source],
      ];
    }
    if (Object.prototype.hasOwnProperty.call(VELISSE_NOTES, subject)) return VELISSE_NOTES[subject];
    const known = FIX.entities.find((e) => e.id === subject) || FIX.capabilities.find((c) => c.id === subject);
    const first = known
      ? (known.name || known.display_name) + ' figure dans le dossier Atelier Corvel.'
      : 'L’élément ' + subject + ' est cité dans le dossier.';
    return [
      ['established', first, subject],
      ['verify', 'Ce que cet élément permet réellement de reprendre n’est établi que par un exercice.',
        asId(state.selectedCapabilityId) || 'cap_publish'],
    ];
  }

  function formatOutcomeCopy(outcome) {
    if (!outcome || (isRecord(outcome) && Object.keys(outcome).length === 0)) return '';
    const runState = asEnum(pick(outcome, ['run_state'], '') || pick(outcome, ['state'], ''));
    const succeeded = (outcome.succeeded_mission ?? outcome.succeeded) === true;
    const interventions = Array.isArray(outcome.creator_interventions) ? outcome.creator_interventions : [];
    if (runState === 'interrupted' || runState === 'aborted') {
      const reason = pick(outcome, ['reason', 'interrupt_reason'], '');
      return 'L’exercice a été interrompu' + (reason ? ' : ' + reason : '') + '. Un exercice interrompu n’est pas un succès.';
    }
    // No verifier has spoken yet: a run under way has no verdict.
    if (runState === 'in_progress') return 'L’exercice est en cours ; aucun constat n’a encore été enregistré.';
    if (!succeeded) {
      const note = pick(outcome, ['verifier_note', 'verifierNote'], '');
      return ('La mission n’a pas abouti. ' + note).trim();
    }
    const reasonOf = (iv, fallback) => pick(iv, ['reason'], '') || fallback;
    const n = interventions.length;
    if (n === 0) return 'La mission a abouti, sans intervention du créateur.';
    if (n === 1) {
      return 'La mission a abouti, avec une intervention du créateur. Elle concernait '
        + reasonOf(interventions[0], 'un point non documenté') + '.';
    }
    if (n === 2) {
      return 'La mission a abouti, avec deux interventions du créateur. L’une concernait '
        + reasonOf(interventions[0], 'un premier point') + ' ; l’autre '
        + reasonOf(interventions[1], 'un second point') + '.';
    }
    return 'La mission a abouti, avec ' + frenchCount(n) + ' interventions du créateur. '
      + interventions.map((iv, i) => (i + 1) + '. ' + reasonOf(iv, 'point')).join(' ');
  }

  // ── Offline exercises ──

  function nowSeconds() {
    return Math.floor(Date.now() / 1000);
  }

  function startOfflineRun(capabilityId) {
    const startedAt = nowSeconds();
    const id = 'run_' + capabilityId + '_' + Date.now().toString(36);
    FIX.run = {
      id,
      capability_id: capabilityId,
      state: 'in_progress',
      started_at: startedAt,
      signals: [],
      interventions: [],
      succeeded: false,
    };
    FIX.askCount = 0;
    FIX.events = [{
      id: 'ev_start_' + id,
      run_id: id,
      lane: 'technical',
      at: startedAt,
      payload: { message: 'exercice démarré' },
    }];
  }

  function offlineSession() {
    const run = FIX.run;
    return {
      contract: contractFor(run.capability_id),
      run: {
        id: run.id,
        state: run.state,
        started_at: run.started_at,
        outcome: {
          exercise_id: run.id,
          run_state: run.state,
          succeeded_mission: run.succeeded,
          creator_interventions: clone(run.interventions),
          participant_signals: clone(run.signals),
        },
      },
      events: clone(FIX.events),
    };
  }

  function requireRun() {
    if (!FIX.run) throw new Error('Aucun exercice en cours');
    return FIX.run;
  }

  function textArg(args, name) {
    const value = args[name];
    return value === null || value === undefined ? '' : String(value);
  }

  function offlineSignal(args) {
    const run = requireRun();
    const kind = asEnum(args.kind) || 'cannot_find_info';
    let note = textArg(args, 'note').trim();
    if (note === '' && kind === 'must_ask_creator') {
      note = FIX.askCount < ASK_DEFAULTS.length ? ASK_DEFAULTS[FIX.askCount] : SIGNAL_KIND.must_ask_creator.fallback;
      FIX.askCount += 1;
    } else if (note === '' && Object.prototype.hasOwnProperty.call(SIGNAL_KIND, kind)) {
      note = SIGNAL_KIND[kind].fallback;
    }
    const at = nowSeconds();
    run.signals.push({ kind, note, at });
    if (kind === 'must_ask_creator') run.interventions.push({ reason: note, at, by_role_id: 'role_oriel' });
    FIX.events.push({ id: 'ev_sig_' + at, run_id: run.id, lane: 'participant', at, payload: { kind, note } });
    return offlineSession();
  }

  const SHEET_STATE_LABELS = {
    succeeded: 'Exercice abouti (constat humain, pas un jugement d’IA).',
    failed: 'Exercice terminé, mission non aboutie.',
    interrupted: 'Exercice interrompu — ce n’est pas un succès.',
  };

  function recordOfflineSheet(run, outcome) {
    const cap = FIX.capabilities.find((c) => c.id === run.capability_id);
    const notesOf = (kinds) => run.signals.filter((s) => kinds.includes(s.kind)).map((s) => s.note);
    let label = SHEET_STATE_LABELS.interrupted;
    if (outcome.run_state === 'completed') label = outcome.succeeded_mission ? SHEET_STATE_LABELS.succeeded : SHEET_STATE_LABELS.failed;
    FIX.sheets[run.capability_id] = {
      capability_id: run.capability_id,
      version: 1,
      title: cap ? cap.name : 'Mission',
      exceptions: notesOf(['cannot_find_info', 'procedure_mismatch']),
      decisions: notesOf(['must_ask_creator']),
      markdown: '',
      run_state_label: label,
      succeeded: outcome.succeeded_mission,
    };
  }

  // Ends the offline run: its outcome is recorded first, its sheet written, the run dropped.
  function finishOfflineRun(run, outcome) {
    outcome.summary = formatOutcomeCopy(outcome);
    FIX.exercises.unshift(outcome);
    recordOfflineSheet(run, outcome);
    FIX.run = null;
    FIX.events = [];
    return clone(outcome);
  }

  function offlineComplete(args) {
    const run = requireRun();
    const succeeded = args.succeeded === true || args.succeeded === 'true';
    const at = nowSeconds();
    return finishOfflineRun(run, {
      exercise_id: run.id,
      run_state: 'completed',
      succeeded_mission: succeeded,
      creator_interventions: clone(run.interventions),
      participant_signals: clone(run.signals),
      verifier_findings: [{ at, criterion_id: null, note: textArg(args, 'verifier_note') }],
      corrective_actions: run.interventions.map((iv, i) => ({
        id: 'act_from_run_' + i,
        description: iv.reason,
        origin: 'exercice',
      })),
      capability_id: run.capability_id,
      started_at: run.started_at,
    });
  }

  function offlineInterrupt(args) {
    const run = requireRun();
    return finishOfflineRun(run, {
      exercise_id: run.id,
      run_state: 'interrupted',
      succeeded_mission: false,
      creator_interventions: clone(run.interventions),
      participant_signals: clone(run.signals),
      verifier_findings: [],
      corrective_actions: [],
      reason: textArg(args, 'reason'),
      capability_id: run.capability_id,
      started_at: run.started_at,
    });
  }

  function offlineDraftStart(args) {
    const capabilityId = asId(args.capability_id) || 'cap_publish';
    const run = FIX.run;
    if (!run || run.capability_id !== capabilityId || run.state !== 'in_progress') startOfflineRun(capabilityId);
    return offlineSession();
  }

  function offlineResume() {
    const newest = FIX.exercises[0];
    if (!newest || asEnum(newest.run_state) !== 'interrupted') throw new Error('Aucun exercice interrompu à reprendre');
    FIX.run = {
      id: newest.exercise_id || newest.run_id,
      capability_id: newest.capability_id,
      state: 'in_progress',
      started_at: newest.started_at || nowSeconds(),
      signals: clone(newest.participant_signals || []),
      interventions: clone(newest.creator_interventions || []),
      succeeded: false,
    };
    FIX.exercises.shift();
    return offlineSession();
  }

  function offlineRetry(args) {
    const previous = FIX.exercises[0] || FIX.run;
    if (!previous) throw new Error('Aucun exercice à retenter');
    FIX.run = null;
    startOfflineRun(previous.capability_id || 'cap_publish');
    const session = offlineSession();
    const contract = session.contract;
    contract.plan_version = (contract.plan_version || 1) + 1;
    contract.objective += ' Nouvelle situation : '
      + (textArg(args, 'situation') || 'transmettre la méthode, pas seulement le premier cas') + '.';
    return session;
  }

  function offlineExerciseList() {
    const sessions = FIX.exercises.map((record) => ({
      contract: contractFor(record.capability_id),
      run: { id: record.run_id || record.exercise_id, state: record.run_state, outcome: clone(record) },
      events: clone(record.events || []),
    }));
    if (FIX.run) sessions.push(offlineSession());
    return sessions;
  }

  // ── Offline reading answers ──

  function entitiesByKind() {
    const ofKind = (kind) => clone(FIX.entities.filter((e) => e.kind === kind));
    return {
      roles: ofKind('role'),
      know_hows: ofKind('know_how'),
      digital_assets: ofKind('digital_asset'),
      documents: ofKind('document'),
      technical_dependencies: ofKind('technical_dependency'),
    };
  }

  const OVERVIEW_OUTCOMES = { succeeded: 'maintained', blocked: 'blocked', unproven: 'degraded' };

  function repriseLabel(summary) {
    const text = summary.replace(/\.$/, '');
    return text.charAt(0).toLowerCase() + text.slice(1);
  }

  function offlineOverview() {
    const capabilities = FIX.capabilities.map((cap) => ({
      id: cap.id,
      name: cap.name,
      outcome: OVERVIEW_OUTCOMES[cap.takeover] || 'indeterminate',
      best_proof: cap.proof_status,
      reprise_label: repriseLabel(cap.summary),
      taken_over: cap.takeover === 'succeeded',
    }));
    const takenOver = capabilities.filter((c) => c.taken_over).length;
    return {
      organization_name: FIX.organization.name,
      capabilities,
      taken_over_n: takenOver,
      taken_over_m: capabilities.length,
      taken_over_label: takenOverLabel(takenOver, capabilities.length),
      unverified_critical: [{
        entity_id: 'dep_github',
        name: 'Compte GitHub personnel',
        detail: 'feuille requise encore au statut Declared seulement',
      }],
      to_renew: [],
      open_blocks: [{
        entity_id: 'cap_maintain',
        name: 'Faire reprendre la maintenance',
        detail: 'Deux personnes dépendent du même compte GitHub personnel. L’alternative n’en est pas une.',
      }],
      actions: clone(FIX.actions),
      transmission: clone(FIX.pack),
      exercises: clone(FIX.exercises),
      ...entitiesByKind(),
    };
  }

  function offlineGraph(args) {
    const wanted = asId(args.id) || 'cap_publish';
    const capabilityId = Object.prototype.hasOwnProperty.call(FIX.graphs, wanted) ? wanted : 'cap_publish';
    const graph = FIX.graphs[capabilityId];
    return {
      capability_id: capabilityId,
      id: capabilityId,
      nodes: graph.nodes.map((node) => {
        const operator = node.kind === 'operator';
        return {
          id: node.id,
          entity_id: operator ? null : node.id,
          kind: operator ? node.op || 'and' : node.kind,
          name: node.label,
          label: node.label,
          required: node.required,
          proof_status: operator ? null : node.proof_status,
          depth: node.depth,
        };
      }),
      edges: graph.edges.map((edge) => ({ from: edge.from, to: edge.to })),
    };
  }

  function offlineNote(args) {
    return {
      subject_id: asId(args.subject_id),
      claims: velisseFixture(args.subject_id, asEnum(args.act)).map(([kind, text, source]) => ({
        text,
        tag: { kind, pointing_to: source || null },
      })),
    };
  }

  function packMarkdown() {
    const pack = FIX.pack;
    const list = (items) => items.map((item) => '- ' + item).join('\n');
    return [
      '# Pack de transmission — ' + FIX.organization.name,
      'Destinataire : ' + pack.recipient_label,
      '## Inclus\n\n' + list(pack.included),
      '## Exclu\n\n' + list(pack.excluded),
      '## Secrets\n\n' + list(pack.secrets_out_of_band),
      pack.recall_warning,
    ].join('\n\n') + '\n';
  }

  function fixtureInvoke(cmd, args) {
    const a = isRecord(args) ? args : {};
    switch (cmd) {
      case 'transmission_preview': return clone(FIX.pack);
      case 'transmission_export':
        return { path: '(relecture navigateur) transmission-pack.md', markdown: packMarkdown() };
      case 'mission_sheet': {
        const sheet = FIX.sheets[asId(a.capability_id)];
        return sheet ? clone(sheet) : null;
      }
      case 'demo_open': return { organization: clone(FIX.organization), ...entitiesByKind() };
      case 'overview': return offlineOverview();
      case 'capability_list': return clone(FIX.capabilities);
      case 'graph_for_capability': return offlineGraph(a);
      case 'eval_capability': return fixtureEval(a.id, a.scenario);
      case 'velisse_explain': return offlineNote(a);
      case 'exercise_draft_start': return offlineDraftStart(a);
      case 'exercise_signal': return offlineSignal(a);
      case 'exercise_complete': return offlineComplete(a);
      case 'exercise_interrupt': return offlineInterrupt(a);
      case 'exercise_resume': return offlineResume();
      case 'exercise_retry': return offlineRetry(a);
      case 'exercise_list': return offlineExerciseList();
      default: throw new Error('Commande inconnue: ' + cmd);
    }
  }


  // ─── Start ────────────────────────────────────────────────────────────────────────────

  async function boot() {
    bindChrome();
    bindOverviewAssetsActions();
    bindDeps();
    bindExercises();
    bindTransmissionVelisse();
    await readDossierStatus();
    showWelcome();
    warmUpWorkspace();
  }

  // The engine's first layout of each kind of box looks up its fonts, which made the first
  // drawing of the workspace several times slower than any later one (about 150 ms on the demo,
  // for a layout of 4 ms once warm). While the welcome page waits, each space is drawn once as it
  // stands before any dossier, laid out unseen and emptied again, one space per task, so that a
  // press on the welcome button waits for one space at most; opening stops what remains.
  let warmingUp = false;

  function warmUpWorkspace() {
    const waiting = SPACES.map((space) => space.id);
    const next = () => {
      if (!warmingUp || workspaceShown() || !waiting.length) {
        warmingUp = false;
        return;
      }
      layOutUnseen(waiting.shift());
      setTimeout(next, 0);
    };
    warmingUp = true;
    setTimeout(next, 0);
  }

  function stopWarmingUp() {
    warmingUp = false;
  }

  // Nothing of it is painted: the workspace is shown, laid out and hidden again in one task.
  function layOutUnseen(id) {
    const app = $('app');
    const section = document.querySelector(`section.space[data-space="${id}"]`);
    const emptyBefore = [...app.querySelectorAll('[id]')].filter((el) => !el.firstChild);
    const sectionHidden = section ? section.hidden : true;
    app.classList.add('is-warming');
    app.hidden = false;
    if (section) section.hidden = false;
    try {
      SPACE_DRAWINGS[id]();
      renderVelisse();
      void app.offsetHeight;
    } finally {
      // Undone with the record of it, so that the space is drawn when it is entered.
      for (const el of emptyBefore) {
        el.replaceChildren();
        drawnFrom.delete(el);
      }
      if (section) section.hidden = sectionHidden;
      app.hidden = true;
      app.classList.remove('is-warming');
    }
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', boot);
  else boot();

})();
