-- The space database: business tables, per-record sync bookkeeping and the space's identity.
-- Shipped files never change (their checksums are checked on every opening); later changes go into a
-- new version file. Every text column is declared TEXT: with any other affinity SQLite would turn
-- digit-only texts such as revisions or "00000000" into numbers.

CREATE TABLE schema_migrations (
    version INTEGER PRIMARY KEY,
    checksum TEXT NOT NULL,
    applied_at_ms INTEGER NOT NULL
);

CREATE TABLE space_info (
    singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
    space_id TEXT NOT NULL,
    space_kind TEXT NOT NULL,
    account_id TEXT,
    backend_origin TEXT,
    schema_version INTEGER NOT NULL,
    created_at_ms INTEGER NOT NULL
);

-- Business rows are soft-deleted (deleted_at_ms), never removed, so a parent a child refers to always
-- exists. Only children point at their parent: the writer marks rows that left the data before it
-- writes the others, and every reference but child to parent may name a row that is not live.

CREATE TABLE projects (
    id TEXT NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    name_key TEXT NOT NULL,
    color TEXT NOT NULL,
    position INTEGER NOT NULL,
    updated_at_ms INTEGER NOT NULL,
    deleted_at_ms INTEGER,
    owner_account_id TEXT
);

CREATE TABLE tags (
    id TEXT NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    name_key TEXT NOT NULL,
    color TEXT NOT NULL,
    position INTEGER NOT NULL,
    updated_at_ms INTEGER NOT NULL,
    deleted_at_ms INTEGER,
    owner_account_id TEXT
);

CREATE TABLE tag_values (
    tag_id TEXT NOT NULL REFERENCES tags (id),
    id TEXT NOT NULL,
    name TEXT NOT NULL,
    name_key TEXT NOT NULL,
    position INTEGER NOT NULL,
    updated_at_ms INTEGER NOT NULL,
    deleted_at_ms INTEGER,
    owner_account_id TEXT,
    PRIMARY KEY (tag_id, id)
);

CREATE TABLE tasks (
    id TEXT NOT NULL PRIMARY KEY,
    title TEXT NOT NULL,
    notes TEXT NOT NULL,
    project_id TEXT,
    due_date TEXT,
    due_time TEXT,
    reminder_at_ms INTEGER,
    priority TEXT NOT NULL,
    done INTEGER NOT NULL,
    completed_at_ms INTEGER,
    created_at_ms INTEGER NOT NULL,
    updated_at_ms INTEGER NOT NULL,
    deleted_at_ms INTEGER,
    owner_account_id TEXT
);

CREATE TABLE subtasks (
    task_id TEXT NOT NULL REFERENCES tasks (id),
    id TEXT NOT NULL,
    title TEXT NOT NULL,
    done INTEGER NOT NULL,
    position INTEGER NOT NULL,
    updated_at_ms INTEGER NOT NULL,
    deleted_at_ms INTEGER,
    owner_account_id TEXT,
    PRIMARY KEY (task_id, id)
);

-- One row per task and tag: a task holds at most one value of a tag.
CREATE TABLE task_tag_values (
    task_id TEXT NOT NULL REFERENCES tasks (id),
    tag_id TEXT NOT NULL,
    value_id TEXT NOT NULL,
    position INTEGER NOT NULL,
    updated_at_ms INTEGER NOT NULL,
    deleted_at_ms INTEGER,
    owner_account_id TEXT,
    PRIMARY KEY (task_id, tag_id)
);

-- What the typed rows cannot hold of each sync record, so the record reads back exactly.
CREATE TABLE aggregate_metadata (
    kind TEXT NOT NULL,
    id TEXT NOT NULL,
    local_version INTEGER NOT NULL DEFAULT 0,
    edited_json TEXT NOT NULL DEFAULT '{}',
    child_edited_json TEXT NOT NULL DEFAULT '{}',
    extensions_json TEXT NOT NULL DEFAULT '{}',
    tombstone INTEGER NOT NULL DEFAULT 0,
    merge_pending INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (kind, id)
);

CREATE TABLE sync_outbox (
    kind TEXT NOT NULL,
    id TEXT NOT NULL,
    local_version INTEGER NOT NULL,
    queued_at_ms INTEGER NOT NULL,
    PRIMARY KEY (kind, id)
);

-- The last server version of each record; replaced as a whole at every write.
CREATE TABLE sync_base (
    kind TEXT NOT NULL,
    id TEXT NOT NULL,
    server_revision TEXT NOT NULL,
    deleted INTEGER NOT NULL,
    payload_json TEXT
);

CREATE TABLE sync_cursor (
    singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
    server_revision TEXT NOT NULL,
    clock_offset_ms REAL NOT NULL,
    last_server_time_ms INTEGER,
    last_synced_at_ms INTEGER,
    envelope_json TEXT NOT NULL
);

-- Rows of other reasons may reuse the position ids of the rejected changes.
CREATE TABLE recovery_items (
    id TEXT NOT NULL,
    kind TEXT NOT NULL,
    entity_id TEXT NOT NULL,
    reason TEXT NOT NULL,
    payload_json TEXT NOT NULL,
    created_at_ms INTEGER NOT NULL,
    resolved_at_ms INTEGER DEFAULT NULL,
    PRIMARY KEY (reason, id)
);

-- One row per legacy source path: a repeated absence record for the same path is ignored.
CREATE TABLE legacy_imports (
    source_sha256 TEXT NOT NULL,
    source_format TEXT NOT NULL,
    source_label TEXT NOT NULL UNIQUE,
    imported_at_ms INTEGER NOT NULL,
    counts_json TEXT NOT NULL,
    source_text TEXT NOT NULL
);

PRAGMA user_version = 1;
