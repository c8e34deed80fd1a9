CREATE TABLE schema_migrations (
    version INTEGER PRIMARY KEY,
    checksum TEXT NOT NULL,
    applied_at_ms INTEGER NOT NULL
);
CREATE TABLE first_table (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
PRAGMA user_version = 1;
