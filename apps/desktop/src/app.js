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

  // A table whose rows carry their element's identifier and answer the pointer and the
  // keyboard (Enter, Space) alike; an empty family gets one sentence instead.
  function rowTable(className, headers, rows) {
    if (!rows.length) return `<p class="empty">${h(EMPTY_FAMILY)}</p>`;
    const head = headers.map((title) => `<th scope="col">${h(title)}</th>`).join('');
    const body = rows
      .map((row) => `<tr data-id="${h(row.id)}" tabindex="0">${row.cells.map((c) => `<td>${c}</td>`).join('')}</tr>`)
      .join('');
    return `<table class="${className}"><thead><tr>${head}</tr></thead><tbody>${body}</tbody></table>`;
  }

  function overviewHeadline(ov) {
    if (ov && ov.taken_over_label) return ov.taken_over_label;
    if (ov && typeof ov.taken_over === 'number' && typeof ov.selected === 'number') {
      return takenOverLabel(ov.taken_over, ov.selected);
    }
    return 'Missions sélectionnées — aucun pourcentage de façade';
  }

  function liveBannerMarkup(ov) {
    let name = null;
    if (ov && ov.in_progress) {
      name = ov.in_progress.capability_name || 'Mission';
    } else if (state.run && asEnum(state.run.run_state) === 'in_progress') {
      const cap = findCap(state.run.capability_id);
      name = state.run.capability_name || (cap && cap.name) || 'Mission';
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
    }));
    const table = rows.length ? rowTable('mission-list', ['Mission', 'Résultat attendu', 'Preuve', 'Reprise'], rows) : '';
    const untested = ov && ov.untested && ov.untested.length
      ? '<p class="muted">Missions non éprouvées : elles restent listées. Aucun pourcentage ne les masque.</p>'
      : '';
    return panel(title, table + untested);
  }

  function itemListPanel(title, items) {
    if (!items || !items.length) return '';
    const list = items.map((item) => `<li><strong>${h(item.name)}</strong> — ${h(item.detail)}</li>`).join('');
    return panel(title, `<ul class="item-list">${list}</ul>`);
  }

  function renderOverview() {
    const root = $('overview-root');
    if (!root) return;
    const ov = state.overview;
    root.innerHTML = liveBannerMarkup(ov)
      + indicatorMarkup(ov)
      + `<div class="decision-grid">${decisionCards(ov).map(decisionMarkup).join('')}</div>`
      + missionsPanelMarkup(ov)
      + itemListPanel('Blocages ouverts', ov && ov.open_blocks)
      + itemListPanel('Dépendances critiques non vérifiées', ov && ov.unverified_critical)
      + itemListPanel('Exercices à renouveler', ov && ov.to_renew)
      + '<p class="note-method">Les badges Déclaré, Observé, Testé et Relu ne sont pas interchangeables. '
      + 'Une relecture d’une ancienne version ne qualifie pas la version courante.</p>';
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
    return entities.map((e) => ({ id: e.id, cells: [h(e.name), h(detailOf(e)), proofBadge(e.proof_status)] }));
  }

  function renderAssets() {
    const root = $('assets-root');
    if (!root) return;
    const caps = state.capabilities.map((cap) => ({
      id: cap.id,
      cells: [h(cap.name), h(cap.expected_result), proofBadge(cap.proof_status)],
    }));
    const roles = entitiesOfKind('role');
    const roleCards = roles.length
      ? roles.map(roleCardMarkup).join('')
      : '<p class="empty">Aucun rôle dans le dossier.</p>';
    root.innerHTML = panel('Capacités', rowTable('entity-table', ['Mission', 'Résultat attendu', 'Preuve'], caps))
      + `<section class="roles"><h2>Rôles</h2><p class="soft">Pas de note, pas de criticité chiffrée.</p>${roleCards}</section>`
      + panel('Savoir-faire', rowTable('entity-table', ['Nom', 'Contenu', 'Preuve'],
        entityRows(entitiesOfKind('know_how'), (e) => e.summary)))
      + panel('Actifs numériques et documents', rowTable('entity-table', ['Nom', 'Emplacement', 'Preuve'],
        entityRows(entitiesOfKind('digital_asset', 'document'), (e) => e.locator || e.summary)))
      + panel('Dépendances techniques', rowTable('entity-table', ['Nom', 'Limite', 'Preuve'],
        entityRows(entitiesOfKind('technical_dependency'), (e) => e.summary)));
  }

  function renderActions() {
    const root = $('actions-root');
    if (!root) return;
    const groups = TREATMENTS.map(({ treatment, title }) => {
      const items = state.actions.filter((a) => asEnum(a.treatment) === treatment);
      if (!items.length) return '';
      const cards = items.map((a) => `<div class="action-item ${treatment}" data-id="${h(a.subject_id || a.id)}" tabindex="0" role="button">`
        + `<span class="prio">${h(title)}</span><div><p><strong>${h(a.title)}</strong></p><p class="muted">${h(a.body)}</p></div></div>`).join('');
      return `<section class="action-group"><h2>${h(title)}</h2>${cards}</section>`;
    }).join('');
    root.innerHTML = groups || '<p class="empty">Aucune action corrective pour l’instant. Elles naissent des exercices.</p>';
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

  function renderDeps() {}
  async function selectCapability(_id, _opts) {}
  async function selectNode(_id) {}
  function bindDeps() {}



  // ─── Exercises space ──────────────────────────────────────────────────────────────────

  function renderExercises() {}
  async function sendSignal(_kind, _note) {}
  function bindExercises() {}



  // ─── Transmission space and Velisse dock ──────────────────────────────────────────────

  const VELISSE_ACTS = [
    { act: 'explain', label: 'Expliquer une fragilité' },
    { act: 'compare', label: 'Comparer deux états' },
    { act: 'interview', label: 'Préparer un entretien' },
    { act: 'propose', label: 'Proposer un exercice' },
  ];

  function claimKindMeta(kind) {
    const word = asEnum(kind);
    if (word === 'established_in_dossier' || word === 'established') return { cls: 'established', label: 'Établi dans le dossier' };
    if (word === 'assumed') return { cls: 'assumed', label: 'Supposé' };
    return { cls: 'verify', label: 'À vérifier' };
  }

  function packRecipient(pack) {
    const r = pack.recipient;
    const isText = typeof r === 'string';
    const record = r && typeof r === 'object' ? r : {};
    return {
      label: pick(pack, ['recipient_label'], '') || (isText ? r : '') || pick(record, ['name'], '') || 'mainteneur',
      kind: pick(pack, ['recipient_kind'], '') || (isText ? 'mainteneur' : pick(record, ['kind'], '')) || 'mainteneur',
    };
  }

  function checkList(items, ticked) {
    const box = `<span class="box ${ticked ? 'on' : 'off'}" aria-hidden="true"></span>`;
    const list = Array.isArray(items) ? items : [];
    return `<ul class="check-list">${list.map((item) => `<li>${box}${h(item)}</li>`).join('')}</ul>`;
  }

  function exportControlMarkup(pack) {
    if (pack.export_available === false) {
      return '<button class="btn btn-primary" type="button" disabled>Exporter le pack</button> <span class="soon">bientôt</span>';
    }
    return '<button id="btn-export-pack" class="btn btn-primary" type="button">Exporter le pack Markdown</button>';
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
    const notice = state.exportNotice ? `<p class="export-path">${h(state.exportNotice)}</p>` : '';
    root.innerHTML = '<div class="pack-layout">'
      + '<section class="panel pack-paper"><p class="pack-stamp">Remise locale · non rappelable</p>'
      + '<h2>Revue avant remise</h2>'
      + `<p>Destinataire <strong>${h(recipient.label)}</strong> — ${h(recipient.kind)}</p>`
      + `<h3 class="pack-h">Inclus</h3>${checkList(pack.included, true)}`
      + `<h3 class="pack-h">Exclus</h3>${checkList(pack.excluded, false)}</section>`
      + `<div class="pack-side">${panel('Secrets hors bande', secrets)}`
      + `<p class="warning-plain">${h(recall)}</p><p class="muted">${h(readable)}</p>`
      + `${exportControlMarkup(pack)}${notice}</div></div>`;
  }

  async function exportPack() {
    try {
      const reply = await invoke('transmission_export');
      const path = reply && reply.path;
      state.exportNotice = path ? `Pack écrit : ${path} — lisible sans Tessel, secrets exclus.` : 'Pack exporté.';
      renderTransmission();
      announce(state.exportNotice);
    } catch (err) {
      state.exportNotice = `Export impossible : ${err && err.message ? err.message : String(err)}`;
      renderTransmission();
    }
  }

  function sourceMarkup(sourceId) {
    if (!sourceId) return '<span class="source-id">sans source — non établi</span>';
    const found = findEntity(sourceId) || findCap(sourceId);
    const name = (found && (found.name || found.display_name || found.label)) || sourceId;
    return `<button class="source-id source-btn" type="button" data-source-id="${h(sourceId)}">${h(name)}</button>`;
  }

  function renderVelisse() {
    const acts = $('velisse-acts');
    if (acts) {
      acts.innerHTML = VELISSE_ACTS.map(({ act, label }) => `<button class="act-btn" type="button" data-velisse-act="${act}" `
        + `aria-pressed="${state.velisseAct === act ? 'true' : 'false'}">${h(label)}</button>`).join('');
    }
    const root = $('velisse-root');
    if (!root) return;
    const claims = (state.velisse && state.velisse.claims) || [];
    root.innerHTML = claims.length
      ? claims.map((claim) => {
        const meta = claimKindMeta(claim.kind);
        return `<article class="claim ${meta.cls}"><p class="kind">${h(meta.label)}</p><p>${h(claim.text)}</p>`
          + `${sourceMarkup(asId(claim.source_id))}</article>`;
      }).join('')
      : '<p class="empty">Sélectionnez une mission ou un nœud pour une lecture sourcée.</p>';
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
  }

  function openSource(id) {
    if (findCap(id)) {
      selectCapability(id, { space: 'deps' });
      return;
    }
    goSpace('assets');
    selectNode(id);
  }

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



  // ─── Start ────────────────────────────────────────────────────────────────────────────

})();
