-- Sync requests of an account space. The installer sets the user version.

CREATE TABLE sync_requests (
    id TEXT NOT NULL PRIMARY KEY,
    body_json TEXT NOT NULL,
    body_sha256 TEXT NOT NULL,
    state TEXT NOT NULL,
    created_at_ms INTEGER NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    last_attempt_at_ms INTEGER DEFAULT NULL
);

-- Applied requests are deleted; their items go with them.
CREATE TABLE sync_request_items (
    request_id TEXT NOT NULL REFERENCES sync_requests (id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    record_id TEXT NOT NULL,
    local_version INTEGER NOT NULL
);

CREATE INDEX sync_request_items_by_request ON sync_request_items (request_id);
