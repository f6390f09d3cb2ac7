-- Schema version 1: every table of the dossier.
-- Identifiers are ULID texts; time stamps are Unix seconds; *_json columns hold JSON texts.

CREATE TABLE organizations (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  schema_epoch INTEGER NOT NULL DEFAULT 1
);

-- One row per entity of every kind; payload_json is the whole record, the only form read back.
CREATE TABLE entities (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('capability', 'know_how', 'digital_asset', 'role',
                                     'technical_dependency', 'proof', 'source', 'document')),
  name TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE INDEX idx_entities_org_kind ON entities(organization_id, kind);

CREATE TABLE capabilities (
  id TEXT PRIMARY KEY REFERENCES entities(id) ON DELETE CASCADE,
  organization_id TEXT NOT NULL,
  expected_result TEXT NOT NULL,
  quality_level TEXT NOT NULL,
  max_delay_secs INTEGER,
  validation_owner_role_id TEXT,
  dependency_json TEXT NOT NULL,
  selected INTEGER NOT NULL DEFAULT 1 CHECK (selected IN (0, 1))
);

CREATE TABLE roles (
  id TEXT PRIMARY KEY REFERENCES entities(id) ON DELETE CASCADE,
  organization_id TEXT NOT NULL,
  responsibility TEXT NOT NULL,
  identified_relay_id TEXT,
  -- No score, criticality or ranking column: a role is described, never rated.
  CHECK (id NOT NULL)
);

CREATE TABLE links (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  src_id TEXT NOT NULL,
  dst_id TEXT NOT NULL,
  rel_type TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('proposal', 'established', 'rejected')),
  note TEXT,
  created_at INTEGER NOT NULL,
  UNIQUE (organization_id, src_id, dst_id, rel_type)
);

CREATE TABLE proofs (
  id TEXT PRIMARY KEY REFERENCES entities(id) ON DELETE CASCADE,
  organization_id TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('declared', 'observed', 'tested', 'reviewed')),
  subject_id TEXT NOT NULL,
  source_id TEXT,
  exercise_id TEXT,
  reviewer_role_id TEXT,
  content_hash TEXT,
  observed_at INTEGER NOT NULL,
  limits TEXT NOT NULL DEFAULT ''
);

CREATE TABLE sources (
  id TEXT PRIMARY KEY REFERENCES entities(id) ON DELETE CASCADE,
  organization_id TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('dir', 'git', 'file', 'twin_import', 'pi_import', 'scanner_import')),
  locator TEXT NOT NULL,
  last_seen_hash TEXT,
  authorized INTEGER NOT NULL DEFAULT 0,
  watch INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE scan_jobs (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  source_id TEXT NOT NULL,
  state TEXT NOT NULL,
  preview_json TEXT,
  started_at INTEGER,
  finished_at INTEGER
);

CREATE TABLE exercise_contracts (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  capability_id TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('human_takeover', 'technical_reconstruction', 'substitution')),
  body_json TEXT NOT NULL,
  plan_version INTEGER NOT NULL,
  parameters_hash TEXT NOT NULL,
  authorization_json TEXT,
  created_at INTEGER NOT NULL
);

-- No ON DELETE action: a contract that runs still reference cannot be deleted.
CREATE TABLE exercise_runs (
  id TEXT PRIMARY KEY,
  contract_id TEXT NOT NULL REFERENCES exercise_contracts(id),
  organization_id TEXT NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('draft', 'authorized', 'in_progress', 'interrupted',
                                       'completed', 'aborted')),
  outcome_json TEXT,
  started_at INTEGER,
  ended_at INTEGER
);

CREATE TABLE exercise_events (
  id TEXT PRIMARY KEY,
  run_id TEXT NOT NULL REFERENCES exercise_runs(id) ON DELETE CASCADE,
  lane TEXT NOT NULL CHECK (lane IN ('technical', 'participant', 'verifier')),
  at INTEGER NOT NULL,
  payload_json TEXT NOT NULL
);

CREATE TABLE mission_sheets (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  capability_id TEXT NOT NULL,
  version INTEGER NOT NULL,
  body_markdown TEXT NOT NULL,
  content_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  UNIQUE (capability_id, version)
);

CREATE TABLE passports (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  asset_id TEXT NOT NULL,
  version INTEGER NOT NULL,
  body_json TEXT NOT NULL,
  manifest_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  UNIQUE (asset_id, version)
);

CREATE TABLE imported_scores (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  subject_id TEXT,
  method TEXT NOT NULL,
  methodology_version TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  imported_at INTEGER NOT NULL
);

CREATE TABLE validity_events (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  source_id TEXT NOT NULL,
  affected_capability_ids TEXT NOT NULL,
  affected_proof_ids TEXT NOT NULL,
  summary TEXT NOT NULL,
  at INTEGER NOT NULL
);

CREATE TABLE exploitation_hypotheses (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  subject_id TEXT NOT NULL,
  body_json TEXT NOT NULL,
  created_at INTEGER NOT NULL
);

CREATE TABLE packs (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  recipient_kind TEXT NOT NULL,
  manifest_hash TEXT NOT NULL,
  included_json TEXT NOT NULL,
  excluded_json TEXT NOT NULL,
  created_at INTEGER NOT NULL
);

CREATE TABLE audit_events (
  id TEXT PRIMARY KEY,
  organization_id TEXT,
  at INTEGER NOT NULL,
  actor TEXT NOT NULL,
  action TEXT NOT NULL,
  scope_json TEXT NOT NULL,
  prev_hash TEXT,
  hash TEXT NOT NULL
);

-- One row per applied migration; its presence is what marks script 001 as applied.
CREATE TABLE schema_migrations (
  version INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  applied_at INTEGER NOT NULL
);
