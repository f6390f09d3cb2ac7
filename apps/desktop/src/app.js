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

  function renderExercises() {}
  async function sendSignal(_kind, _note) {}
  function bindExercises() {}



  // ─── Transmission space and Velisse dock ──────────────────────────────────────────────

  function renderTransmission() {}
  function renderVelisse() {}
  function bindTransmissionVelisse() {}



  // ─── Start ────────────────────────────────────────────────────────────────────────────

})();
