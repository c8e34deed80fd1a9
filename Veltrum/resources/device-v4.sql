-- Device database, version 4: cached account profiles, one per service origin and account. Written
-- positionally: keep the column order.
CREATE TABLE account_profile_cache (
    backend_origin TEXT NOT NULL,
    account_id TEXT NOT NULL,
    display_name TEXT,
    profile_revision TEXT NOT NULL,
    profile_updated_at_ms INTEGER,
    fetched_at_ms INTEGER NOT NULL,
    PRIMARY KEY (backend_origin, account_id)
);
