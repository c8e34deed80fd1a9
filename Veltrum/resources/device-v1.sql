-- Device database, version 1: migration bookkeeping, the device's identity, the registry of spaces and the
-- runs of the legacy import. Shipped files never change: their checksums are compared on every opening.
CREATE TABLE schema_migrations (
    version INTEGER PRIMARY KEY,
    checksum TEXT NOT NULL,
    applied_at_ms INTEGER NOT NULL
);

CREATE TABLE device_identity (
    singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
    device_id TEXT NOT NULL,
    created_at_ms INTEGER NOT NULL
);

-- Written positionally: keep the column order.
CREATE TABLE space_registry (
    space_key TEXT NOT NULL PRIMARY KEY,
    space_id TEXT NOT NULL,
    kind TEXT NOT NULL,
    account_id TEXT,
    backend_origin TEXT,
    database_path TEXT NOT NULL,
    active INTEGER NOT NULL DEFAULT 0,
    ready_schema_version INTEGER NOT NULL DEFAULT 0,
    updated_at_ms INTEGER NOT NULL
);

CREATE TABLE migration_runs (
    id TEXT NOT NULL PRIMARY KEY,
    source_sha256 TEXT NOT NULL,
    target_space_key TEXT NOT NULL,
    state TEXT NOT NULL,
    counts_json TEXT NOT NULL,
    warnings_json TEXT NOT NULL,
    started_at_ms INTEGER NOT NULL,
    finished_at_ms INTEGER NOT NULL
);

PRAGMA user_version = 1;
