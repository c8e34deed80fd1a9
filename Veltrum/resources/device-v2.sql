-- Device database, version 2: the account context, at most one row.
-- A row made by a first-binding snapshot names only singleton and the two binding columns, so every other
-- column needs a usable default; the revision must start at 0, not NULL, or the selection's "+1" would
-- keep it NULL for good.
CREATE TABLE account_context (
    singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
    active_account_id TEXT,
    active_backend_origin TEXT,
    first_bound_space_key TEXT,
    binding_space_key TEXT,
    binding_source_json TEXT,
    account_status TEXT,
    context_revision INTEGER NOT NULL DEFAULT 0
);
