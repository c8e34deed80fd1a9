CREATE TABLE second_table (id INTEGER PRIMARY KEY, first_id INTEGER REFERENCES first_table(id));
