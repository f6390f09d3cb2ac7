-- Schema version 2: the mission sheet keeps its title and its two lists.
-- Rows written before get the defaults.

ALTER TABLE mission_sheets ADD COLUMN title TEXT NOT NULL DEFAULT '';
ALTER TABLE mission_sheets ADD COLUMN exceptions_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE mission_sheets ADD COLUMN decisions_json TEXT NOT NULL DEFAULT '[]';
