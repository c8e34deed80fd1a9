ALTER TABLE first_table ADD COLUMN note TEXT;
CREATE INDEX first_table_name ON first_table(name);
