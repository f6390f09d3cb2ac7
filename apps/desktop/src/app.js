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

  function graphNode(id) {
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

  function cutLabel(label) {
    const chars = Array.from(String(label));
    if (chars.length <= GRAPH_LAYOUT.labelWhole) return chars.join('');
    return chars.slice(0, GRAPH_LAYOUT.labelCut).join('') + '…';
  }

  function boxHeight(node) {
    if (isOperator(node)) return GRAPH_LAYOUT.operatorHeight;
    return node.proof_status ? GRAPH_LAYOUT.proofHeight : GRAPH_LAYOUT.plainHeight;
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

  function edgeHtml(from, to, falseAltLeaves) {
    const x1 = from.x + GRAPH_LAYOUT.boxWidth;
    const y1 = from.y + from.height / 2;
    const x2 = to.x;
    const y2 = to.y + to.height / 2;
    const m = (x1 + x2) / 2;
    const falseAlt = falseAltLeaves[from.node.id] || falseAltLeaves[to.node.id];
    const d = `M${x1} ${y1} C ${m} ${y1}, ${m} ${y2}, ${x2} ${y2}`;
    return `<path class="edge${falseAlt ? ' false-alt' : ''}" d="${d}"></path>`;
  }

  function boxHtml(box, onPath, unavailable) {
    const { node, x, y, height } = box;
    const shape = ['node-shape', isOperator(node) ? 'operator' : node.kind];
    if (sameId(node.id, state.selectedNodeId)) shape.push('is-selected');
    if (onPath[node.id]) shape.push('is-path');
    if (unavailable[node.id]) shape.push('is-unavailable');
    const navy = node.kind === 'capability' ? ' on-navy' : '';
    const labelY = y + (isOperator(node) ? 32 : 36);
    const proof =
      !isOperator(node) && node.proof_status
        ? `<text class="node-kind${navy}" x="${x + 10}" y="${y + 52}">${h(proofLabel(node.proof_status))}</text>`
        : '';
    return (
      `<g class="node" data-node-id="${h(node.id)}" role="button" tabindex="0" aria-label="${h(node.label)}">` +
      `<rect class="${h(shape.join(' '))}" x="${x}" y="${y}" width="${GRAPH_LAYOUT.boxWidth}" height="${height}"` +
      ` rx="${GRAPH_LAYOUT.radius}" ry="${GRAPH_LAYOUT.radius}"></rect>` +
      `<text class="node-kind${navy}" x="${x + 10}" y="${y + 16}">${h(nodeKindText(node))}</text>` +
      `<text class="node-label${navy}" x="${x + 10}" y="${labelY}">${h(cutLabel(node.label))}</text>` +
      proof +
      '</g>'
    );
  }

  function legendHtml() {
    const items = GRAPH_LEGEND.map(
      ([label, look]) => `<span><span class="swatch" style="${look}"></span>${h(label)}</span>`,
    );
    return `<div class="legend">${items.join('')}</div>`;
  }

  // A redraw replaces the focused control; its successor takes the focus back so that the keyboard
  // user stays where they were.
  function fillKeepingFocus(container, html) {
    const active = document.activeElement;
    const key = active && active !== container && container.contains(active) ? focusSelector(active) : null;
    container.innerHTML = html;
    if (!key) return;
    const again = container.querySelector(key);
    if (again && !again.disabled) again.focus();
  }

  function focusSelector(element) {
    if (element.id) return `#${CSS.escape(element.id)}`;
    for (const attr of ['data-node-id', 'data-mode']) {
      if (element.hasAttribute(attr)) return `[${attr}="${CSS.escape(element.getAttribute(attr))}"]`;
    }
    return null;
  }

  function renderGraph() {
    const root = $('graph-root');
    if (!root) return;
    if (graphNodes().length === 0) {
      fillKeepingFocus(root, '<p class="empty">Pas de graphe pour cette mission.</p>');
      return;
    }
    const { boxes, width, height } = layoutGraph(visibleNodes());
    const boxOf = new Map(boxes.map((box) => [box.node.id, box]));
    const falseAltLeaves = {};
    for (const alt of (state.evaluation && state.evaluation.false_alternatives) || []) {
      if (alt.shared_leaf) falseAltLeaves[alt.shared_leaf] = true;
    }
    const edges = ((state.graph && state.graph.edges) || [])
      .filter((edge) => boxOf.has(edge.from) && boxOf.has(edge.to))
      .map((edge) => edgeHtml(boxOf.get(edge.from), boxOf.get(edge.to), falseAltLeaves));
    const onPath = pathIds();
    const unavailable = unavailableIds();
    const svg =
      `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${width} ${height}" width="${width}" height="${height}" role="presentation">` +
      `<g class="edges">${edges.join('')}</g>` +
      boxes.map((box) => boxHtml(box, onPath, unavailable)).join('') +
      '</svg>';
    fillKeepingFocus(root, svg + legendHtml());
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
      return (
        `<tr data-node-id="${h(node.id)}" tabindex="0"${selected}>` +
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
      `<div class="field"><span>Lecture</span><div class="seg" role="group" aria-label="Scénario">${modes}</div></div>` +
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

  function revealHtml() {
    const atDeepest = state.graphDepth >= state.graphMaxDepth ? ' disabled' : '';
    return (
      `<div class="reveal-ctrl"><button id="btn-reveal" class="btn btn-ghost btn-small" type="button"${atDeepest}>` +
      `Révéler le niveau suivant</button><span>Niveau ${h(state.graphDepth)} / ${h(state.graphMaxDepth)}</span></div>`
    );
  }

  function renderDeps() {
    const toolbar = $('deps-toolbar');
    const outcome = $('deps-outcome');
    const reveal = $('graph-reveal');
    if (toolbar) fillKeepingFocus(toolbar, toolbarHtml());
    if (outcome) outcome.innerHTML = outcomeHtml();
    if (reveal) fillKeepingFocus(reveal, revealHtml());
    renderGraph();
    renderGraphTable();
  }

  function revealNextLevel() {
    if (state.graphDepth >= state.graphMaxDepth) return;
    state.graphDepth += 1;
    renderDeps();
    announce(`Niveau ${state.graphDepth} révélé.`);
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
  }

  async function selectCapability(id, opts) {
    const capabilityId = asId(id);
    state.selectedCapabilityId = capabilityId;
    state.selectedNodeId = capabilityId;
    state.graphDepth = 2;
    try {
      await loadGraphAndEval();
      await loadVelisse(capabilityId);
    } catch {
      return;
    }
    try {
      state.sheet = (await invoke('mission_sheet', { capability_id: capabilityId })) || null;
    } catch {
      state.sheet = null;
    }
    renderAll();
    if (opts && opts.space) goSpace(opts.space);
  }

  async function selectNode(id) {
    const nodeId = asId(id);
    state.selectedNodeId = nodeId;
    const node = graphNode(nodeId);
    const subject = node && node.entity_id ? node.entity_id : nodeId;
    try {
      await loadVelisse(subject);
    } catch {
      return;
    }
    renderGraph();
    renderGraphTable();
    renderVelisse();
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
    const toolbar = $('deps-toolbar');
    toolbar.addEventListener('change', (event) => {
      if (event.target.id === 'sel-capability') {
        selectCapability(event.target.value);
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

  function renderExercises() {}
  async function sendSignal(_kind, _note) {}
  function bindExercises() {}



  // ─── Transmission space and Velisse dock ──────────────────────────────────────────────

  function renderTransmission() {}
  function renderVelisse() {}
  function bindTransmissionVelisse() {}



  // ─── Start ────────────────────────────────────────────────────────────────────────────

})();
