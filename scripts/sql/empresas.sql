-- The company register EMPRESAS of the admin database as the accounting system makes it,
-- before krvbackup's first pass adds the schedule columns (empresas-schedule.sql).
-- SQL dialect 1. Used by the sample installation, the benchmarks, the by-hand tests and
-- the test suite (which reads it at build time).
CREATE TABLE EMPRESAS (EMPRESAID INTEGER NOT NULL PRIMARY KEY, CODIGO VARCHAR(10),
 NOMBRE VARCHAR(60), NIT VARCHAR(20), ANOFIS VARCHAR(4), ULTPERIODO VARCHAR(10),
 ARCHIVO VARCHAR(255), CONSOLIDA CHAR(1), RUTALOGO VARCHAR(255));
COMMIT;
