ALTER TABLE space_items ADD COLUMN title TEXT;
